// ParseCopyRecord on any text: what it accepts, written again, reads back
// the same and ends whole; the same pair added to its text as a part and
// then cut anywhere reads as that record, whole only with the part whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CopyRecord.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ParseCopyRecord(text);
    if (!record) return 0;
    const std::string written = FormatCopyRecord(*record);
    const auto again = ParseCopyRecord(written);
    fuzz::Require(again && again->pairs == record->pairs, "reads back what it wrote");
    fuzz::Require(again->endsWhole, "writes a record that ends whole");
    // Its first pair added again as a part, cut at every length: never
    // anything but the record.
    if (!record->pairs.empty()) {
        const std::string part =
            written.substr(written.find('\n') + 1,
                           written.find('\n', written.find('\n') + 1) - written.find('\n')) +
            "end 1\n";
        for (std::size_t cut = 0; cut <= part.size(); ++cut) {
            const auto added = ParseCopyRecord(written + part.substr(0, cut));
            fuzz::Require(added && added->pairs == record->pairs,
                          "a part cut short changes nothing");
            fuzz::Require(added->endsWhole == (cut == 0 || cut == part.size()),
                          "ends whole only with the part whole");
        }
    }
    return 0;
}
