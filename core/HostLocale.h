// Whether Wine can read the names of files in the locale of its host: it
// reads them in the character set the host's locale gives (LC_ALL, else
// LC_CTYPE, else LANG, which Wine passes on to the Windows environment), and
// only UTF-8 reads "＠" names as the host's files hold them.
#pragma once

#include <optional>
#include <string>

// The locale, as named (or "C" when none is set), when it is not UTF-8;
// nullopt when it is.
std::optional<std::string> NonUtf8Locale(const std::optional<std::string>& lcAll,
                                         const std::optional<std::string>& lcCtype,
                                         const std::optional<std::string>& lang);

// Under Wine: the host's locale when Wine cannot read set names in it;
// nullopt elsewhere (Windows itself, the native build, which reads names
// as bytes).
std::optional<std::string> LocaleWineCannotReadNamesIn();
