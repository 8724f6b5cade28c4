/*
 * Works out whether a locale names UTF-8 as its codeset. The name comes from the first non-empty
 * value of three and is compared in lower case, while the caller gets it back as spelled; the
 * environment is read only under Wine.
 */
#include "HostLocale.h"

#include "WinDLL.h"

namespace {

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::optional<std::string> NonUtf8Locale(const std::optional<std::string>& lcAll,
                                         const std::optional<std::string>& lcCtype,
                                         const std::optional<std::string>& lang) {
    // An empty variable counts as unset, as the C library reads them.
    std::string locale = "C";
    for (const auto* value : {&lcAll, &lcCtype, &lang}) {
        if (*value && !(*value)->empty()) {
            locale = **value;
            break;
        }
    }
    // The codeset follows the "."; before any "@" modifier.
    const std::string lower = AsciiLower(locale);
    const std::size_t dot = lower.find('.');
    if (dot != std::string::npos) {
        // For "ja_JP.UTF-8@x" the dot is at 5 and the "@" at 11, so five characters remain:
        // "utf-8". Without "@" the length runs past the end and substr stops there.
        const std::string codeset = lower.substr(dot + 1, lower.find('@', dot) - dot - 1);
        if (codeset == "utf-8" || codeset == "utf8") return std::nullopt;
    }
    return locale;
}

std::optional<std::string> LocaleWineCannotReadNamesIn() {
    if (!WinDLL::RunsUnderWine()) return std::nullopt;
    return NonUtf8Locale(WinDLL::EnvironmentVariable("LC_ALL"),
                         WinDLL::EnvironmentVariable("LC_CTYPE"),
                         WinDLL::EnvironmentVariable("LANG"));
}
