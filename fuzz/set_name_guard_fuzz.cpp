// IsAcceptableSetName on any text: an accepted name is one folder directly in
// the program folder and never the replay folder.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mains.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    if (!IsAcceptableSetName(name)) return 0;

    fuzz::Require(name.find_first_of("\\/:*?") == name.npos, "no separator or wildcard");
    std::string trimmed(name);
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
    fuzz::Require(!trimmed.empty() && trimmed != "." && trimmed != "..", "names a folder");
    for (char& c : trimmed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fuzz::Require(trimmed != "replay", "not the replay folder");
    return 0;
}
