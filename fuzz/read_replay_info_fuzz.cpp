// ReadReplayInfo on any file: no crash, no read outside the file, and only
// files with the replay tag give details.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "GetState.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = fuzz::ScratchFolder() / "th08_01.rpy";
    fuzz::WriteFile(file, bytes);

    const std::string details = ReadReplayInfo(file);
    fuzz::Require(details.empty() || bytes.starts_with("T8RP"), "details only for tagged files");
    fuzz::Require(details.find('\0') == details.npos, "no NUL in the details");
    auto pieces = SplitDetails(details);
    fuzz::Require(details.empty() == pieces.empty(), "pieces only for details");
    return 0;
}
