// FieldsOfDetails on any details text, and on the details of any file: no
// crash, no field holds a line end, and only a text ending in one has fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "GetState.h"
#include "ReplayFields.h"
#include "fuzz_support.h"

namespace {

void Check(std::string_view details) {
    const ReplayFields fields = FieldsOfDetails(details);
    fuzz::Require(fields.text == details, "the whole text kept");
    bool any = false;
    for (const std::string& value : fields.values) {
        fuzz::Require(value.find_first_of("\r\n") == value.npos, "no line end in a field");
        any = any || !value.empty();
    }
    fuzz::Require(!any || details.ends_with("\r\n"), "fields only for a text ending in a line end");
    if (auto score = ScoreValue(fields))
        fuzz::Require(std::to_string(*score) == fields[ReplayField::Score] ||
                          fields[ReplayField::Score].starts_with('0'),
                      "the score value is its digits");
    (void)PlayTimeValue(fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes);
    const auto file = fuzz::ScratchFolder() / "th08_01.rpy";
    fuzz::WriteFile(file, bytes);
    Check(ReadReplayInfo(file));
    return 0;
}
