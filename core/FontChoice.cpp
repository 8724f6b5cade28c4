#include "FontChoice.h"

#include <iterator>

namespace {

// Windows' Japanese UI fonts, newest first; the Chinese ones also hold kana.
constexpr const char* kJapaneseFirst[] = {
    "Yu Gothic UI",
    "Meiryo UI",
    "MS UI Gothic",
    "Microsoft YaHei UI",
    "SimSun",
    "IPAPGothic",
    "IPAGothic",
    "Noto Sans CJK JP",
    "WenQuanYi Micro Hei",
    "Noto Sans CJK SC",
    "Droid Sans Fallback",
};

// Simplified Chinese texts need a Chinese font: a Japanese one lacks
// characters such as 换 and 户.
constexpr const char* kChineseFirst[] = {
    "Microsoft YaHei UI",  "SimSun",       "WenQuanYi Micro Hei", "Noto Sans CJK SC",
    "Droid Sans Fallback", "Yu Gothic UI", "Meiryo UI",           "MS UI Gothic",
    "Noto Sans CJK JP",    "IPAPGothic",   "IPAGothic",
};

// What set names and replay details hold beyond the program's texts: the
// set names of the examples, kana of both kinds, the game's characters,
// difficulties and stages as a replay's text writes them.
constexpr char kJapaneseSample[] =
    "＠慧音タソ＠Lunatic練習＠退避 2026-12-31 18.40.07"
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲンー"
    "博麗霊夢霧雨魔理沙十六夜咲夜魂魄妖夢八雲紫西行寺幽々子レミリア・スカーレット"
    "永夜抄幻想郷結界組詠唱組紅魔組幽冥組禁呪組人間妖怪最終面体験版"
    "難易度残機点数処理落ち率日付時刻名前番号　、。・：（）「」【】！？～";

}  // namespace

std::span<const char* const> FontCandidates(Language language) {
    if (language == Language::Chinese) return kChineseFirst;
    return kJapaneseFirst;
}

std::string TextsToShow(Language language) {
    std::string texts = kJapaneseSample;
    for (const Language each : {language, Language::Japanese}) {
        for (const TextRow& row : kTexts) texts += row.text[static_cast<std::size_t>(each)];
        for (const MessageRow& row : kMessages) texts += row.text[static_cast<std::size_t>(each)];
    }
    return texts;
}

std::string ChooseFontFace(Language language, const MissingGlyphCount& missing) {
    const std::optional<std::size_t> system = missing("");
    if (system == std::size_t{0}) return {};
    std::string fewest;
    std::size_t fewestMissing = system.value_or(static_cast<std::size_t>(-1));
    for (const char* face : FontCandidates(language)) {
        const std::optional<std::size_t> lacks = missing(face);
        if (!lacks) continue;
        if (*lacks == 0) return face;
        if (*lacks < fewestMissing) {
            fewest = face;
            fewestMissing = *lacks;
        }
    }
    return fewest;
}
