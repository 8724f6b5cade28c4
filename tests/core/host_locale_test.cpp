// The host's locale as Wine reads file names in it: LC_ALL, else LC_CTYPE,
// else LANG, and only a UTF-8 codeset reads "＠" names as they are.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "HostLocale.h"

namespace {

TEST(NonUtf8Locale, TheFirstSetOfLcAllLcCtypeAndLangDecides) {
    using Value = std::optional<std::string>;
    const Value unset;
    struct Case {
        Value lcAll, lcCtype, lang;
        Value told;  // nullopt: UTF-8
    };
    const Case cases[] = {
        {unset, unset, "ja_JP.UTF-8", unset},
        {unset, unset, "C.UTF-8", unset},
        {unset, unset, "en_US.utf8", unset},
        {unset, unset, "de_DE.UTF-8@euro", unset},
        {unset, unset, "C", "C"},
        {unset, unset, "POSIX", "POSIX"},
        {unset, unset, unset, "C"},
        {"", "", "", "C"},  // empty counts as unset
        {unset, unset, "en_US", "en_US"},
        {unset, unset, "ja_JP.eucJP", "ja_JP.eucJP"},
        {unset, unset, "de_DE.ISO-8859-1@euro", "de_DE.ISO-8859-1@euro"},
        {"C", unset, "ja_JP.UTF-8", "C"},
        {"", "C", "ja_JP.UTF-8", "C"},
        {unset, "C.UTF-8", "C", unset},
        {"ja_JP.UTF-8", "C", "C", unset},
        {unset, unset, "UTF-8", "UTF-8"},  // no codeset after a "."
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lcAll.value_or("(unset)") + " " + c.lcCtype.value_or("(unset)") + " " +
                     c.lang.value_or("(unset)"));
        EXPECT_EQ(NonUtf8Locale(c.lcAll, c.lcCtype, c.lang), c.told);
    }
}

}  // namespace
