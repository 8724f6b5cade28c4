// The values of a replay's info lines, in the game's order, for the tests of
// the readers that take them apart: one real run and its variations.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ReplayFields.h"

namespace testsupport {

using Values = std::vector<std::string>;

inline const Values kRun = {"kelvin",
                            "2018/05/25 21:47:26",
                            "妖夢＆幽々子",
                            "123456780",
                            "Lunatic",
                            "Final B",
                            "3",
                            "7",
                            "0.12%",
                            "52.34%",
                            "1.00d"};

inline Values With(Values values, ReplayField field, std::string value) {
    values[static_cast<std::size_t>(field)] = std::move(value);
    return values;
}

// The first `count` values: the lines of a short block.
inline Values Take(const Values& values, std::size_t count) {
    return Values(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
}

// The first `count` values, the rest blank: the fields of a short block.
inline Values FirstOf(const Values& values, std::size_t count) {
    Values out(kReplayFieldCount);
    for (std::size_t i = 0; i < count; ++i) out[i] = values[i];
    return out;
}

}  // namespace testsupport
