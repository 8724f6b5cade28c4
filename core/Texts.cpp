/*
 * Picks the program's language from the system's language name and looks up texts by using
 * enumerators directly as array indexes, which the header's static_asserts on row order make valid
 * for all but Count.
 */
#include "Texts.h"

#include "AsciiText.h"
#include "WinDLL.h"

Language LanguageOfName(std::string_view name) {
    // The language part ends where the region, code set or modifier begins.
    std::string language;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        language += AsciiLower(c);
    }
    // The whole code must match: "zh-TW" was cut to "zh" and gives Chinese, while an empty name
    // gets the fallback.
    for (const LanguageInfo& info : kLanguageList)
        if (language == info.code) return info.id;
    return kFallbackLanguage;
}

Language ProgramLanguage() {
    static const Language language = LanguageOfName(WinDLL::UserLanguageName());
    return language;
}

const char* TextOf(TextId id, Language language) {
    return kTexts[static_cast<std::size_t>(id)].text[static_cast<std::size_t>(language)];
}

const MessageRow& MessageOf(MessageId id) { return kMessages[static_cast<std::size_t>(id)]; }

const char* MessageTextOf(MessageId id, Language language) {
    return MessageOf(id).text[static_cast<std::size_t>(language)];
}

std::string FillText(std::string_view text, const std::vector<std::string>& values) {
    std::string filled;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // '1' maps to index 0; values.size() means no value, so "%0" or a final % stays. One digit
        // counts: "%12" is value 1, then "2".
        const std::size_t index = next >= '1' && next <= '9' ? next - '1' : values.size();
        if (text[i] == '%' && index < values.size()) {
            // Inserted values are not scanned again, so a "%2" inside a file name survives.
            filled += values[index];
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

std::string MessageText(MessageId id, const std::vector<std::string>& values, Language language) {
    return FillText(MessageTextOf(id, language), values);
}
