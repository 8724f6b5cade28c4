// ReadZipReplays on any bytes: no crash, no read past the archive, and what
// it gives as a replay is one it may give: a leaf ending in ".rpy" whose path
// stays in its folder, within the limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "AsciiText.h"
#include "ZipReader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Small limits, so that the fuzzer meets them often.
    ZipLimits limits;
    limits.entry = 4096;
    limits.entries = 6000;
    const ZipReplays zip = ReadZipReplays(bytes, limits);
    fuzz::Require(zip.problem == ZipProblem::None || zip.entries.empty(),
                  "an archive left out has no entries");
    fuzz::Require(zip.problem != ZipProblem::None || !zip.entries.empty(),
                  "an archive read has entries");
    std::uint64_t total = 0;
    for (const ZipEntry& entry : zip.entries) {
        if (entry.problem != ZipProblem::None) {
            fuzz::Require(entry.bytes.empty(), "an entry left out has no bytes");
            continue;
        }
        fuzz::Require(AsciiLower(entry.name).ends_with(".rpy") && entry.name.size() > 4,
                      "a replay's name ends in .rpy");
        fuzz::Require(entry.name.find_first_of("/\\:") == std::string::npos,
                      "a replay's name is a leaf");
        const std::string path = "/" + entry.path + "/";
        fuzz::Require(path.find("/../") == std::string::npos &&
                          path.find("\\..\\") == std::string::npos &&
                          path.find("/..\\") == std::string::npos &&
                          path.find("\\../") == std::string::npos && !path.starts_with("//") &&
                          !path.starts_with("/\\"),
                      "a replay's path stays in its folder");
        fuzz::Require(entry.bytes.size() <= limits.entry, "an entry within its limit");
        total += entry.bytes.size();
    }
    fuzz::Require(total <= limits.entries, "all entries within the archive's limit");
    return 0;
}
