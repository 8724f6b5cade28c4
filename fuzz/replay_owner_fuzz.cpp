// ParseReplayOwner on any note: what it accepts names an acceptable set, and
// writing it again gives a note that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "mains.h"
#include "recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto owner = ParseReplayOwner(text);
    if (!owner) return 0;
    fuzz::Require(IsAcceptableSetName(owner->setName), "names an acceptable set");
    const auto again = ParseReplayOwner(FormatReplayOwner(*owner));
    fuzz::Require(again && again->setName == owner->setName && again->keep == owner->keep,
                  "reads back what it wrote");
    return 0;
}
