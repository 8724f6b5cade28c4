// ConvertReplayName on any name and user tag: a converted name stays a name
// inside the folder and is in the form asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReplayName.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says where the name ends and the user tag begins.
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    const std::string_view name = rest.substr(0, split), tag = rest.substr(split);

    for (ReplayNameForm to : {ReplayNameForm::UserData, ReplayNameForm::StandardData}) {
        const NameConversion c = ConvertReplayName(name, to, tag);
        if (c.outcome != NameConversionOutcome::Converted) {
            fuzz::Require(c.newName.empty(), "no new name for a refusal");
            continue;
        }
        fuzz::Require(c.newName.find_first_of("\\/:") == c.newName.npos, "stays in its folder");
        const bool isUserData = IsUserDataName(c.newName);
        if (to == ReplayNameForm::UserData) {
            fuzz::Require(!IsUserDataName(name), "only standard data becomes user data");
            fuzz::Require(isUserData, "becomes user data");
        } else {
            fuzz::Require(IsUserDataName(name), "only user data becomes standard data");
        }
    }
    return 0;
}
