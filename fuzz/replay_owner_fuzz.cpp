// ParseLaunchNote on any text: what it accepts names an acceptable set with a
// well-formed token, and writing it again gives a note that reads back the
// same and is written the same way once more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mains.h"
#include "recovery.h"

namespace {

bool SameNote(const LaunchNote& a, const LaunchNote& b) {
    if (a.token != b.token || a.setName != b.setName || !(a.setIdentity == b.setIdentity) ||
        !(a.replayIdentity == b.replayIdentity) || a.files.size() != b.files.size())
        return false;
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const NotedFile &x = a.files[i], &y = b.files[i];
        if (x.name != y.name || !(x.setStamp == y.setStamp) || x.placed != y.placed ||
            !(x.placedStamp == y.placedStamp))
            return false;
    }
    return true;
}

bool IsToken(const std::string& token) {
    if (token.size() != 32) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto note = ParseLaunchNote(text);
    if (!note) return 0;
    fuzz::Require(IsAcceptableSetName(note->setName), "names an acceptable set");
    fuzz::Require(IsToken(note->token), "carries a token of 32 hex digits");
    for (const auto& f : note->files) fuzz::Require(!f.name.empty(), "names every file");
    const std::string written = FormatLaunchNote(*note);
    const auto again = ParseLaunchNote(written);
    fuzz::Require(again && SameNote(*again, *note), "reads back what it wrote");
    fuzz::Require(FormatLaunchNote(*again) == written, "writes a note one way");
    return 0;
}
