// The program's texts: which language a system's language name gives, that
// every translation keeps what the program fills in and what is data, and
// what a launch tells in a language other than Japanese.
#include "Texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LaunchMessages.h"
#include "WinDLL.h"

namespace {

const char* Name(Language language) { return InfoOf(language).name; }

struct NameCase {
    const char* name;
    Language language;
};

TEST(TextsTest, LanguageOfTheSystemsName) {
    const NameCase cases[] = {
        {"ja", Language::Japanese},
        {"ja-JP", Language::Japanese},
        {"ja_JP.UTF-8", Language::Japanese},
        {"JA_jp.eucJP", Language::Japanese},
        {"ja@cjknarrow", Language::Japanese},
        {"zh", Language::Chinese},
        {"zh-CN", Language::Chinese},
        {"zh_CN.UTF-8", Language::Chinese},
        {"zh_TW.Big5", Language::Chinese},
        {"zh-Hant-HK", Language::Chinese},
        {"en_US.UTF-8", Language::English},
        {"en", Language::English},
        {"de_DE.UTF-8", Language::English},
        {"ko", Language::English},
        {"C", Language::English},
        {"C.UTF-8", Language::English},
        {"POSIX", Language::English},
        {"", Language::English},
        // Other languages whose names only begin alike.
        {"jam", Language::English},
        {"zha_CN", Language::English},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Name(LanguageOfName(c.name)), std::string(Name(c.language))) << c.name;
}

#ifndef _WIN32
// The locale messages follow: LC_ALL, else LC_MESSAGES, else LANG; an empty
// variable counts as unset.
TEST(TextsTest, NativeBuildTakesTheLocaleOfMessages) {
    struct Case {
        const char* lcAll;  // nullptr: unset
        const char* lcMessages;
        const char* lang;
        const char* name;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", "ja_JP.UTF-8"},
        {"en_US.UTF-8", nullptr, "ja_JP.UTF-8", "en_US.UTF-8"},
        {nullptr, "zh_CN.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8"},
        {"C", "zh_CN.UTF-8", "ja_JP.UTF-8", "C"},
        {"", "", "zh_CN.UTF-8", "zh_CN.UTF-8"},
        {nullptr, nullptr, nullptr, ""},
    };
    const char* const variables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved;
    for (const char* v : variables) {
        const char* value = std::getenv(v);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        const char* const values[] = {c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(variables[i], values[i], 1);
            else
                unsetenv(variables[i]);
        }
        EXPECT_EQ(WinDLL::UserLanguageName(), c.name)
            << "LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
            << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
            << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(variables[i], saved[i]->c_str(), 1);
        else
            unsetenv(variables[i]);
    }
}
#endif

// The %1, %2, … a text is filled with.
std::multiset<std::string> Placeholders(const std::string& text) {
    std::multiset<std::string> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            found.insert(text.substr(i, 2));
    return found;
}

// Every row of both tables with its three texts, for the checks below.
struct AnyRow {
    std::string what;
    Translations text;
};
std::vector<AnyRow> AllRows() {
    std::vector<AnyRow> rows;
    for (const auto& row : kTexts)
        rows.push_back({"text " + std::to_string(static_cast<int>(row.id)), row.text});
    for (const auto& row : kMessages)
        rows.push_back({"message " + std::to_string(static_cast<int>(row.id)), row.text});
    return rows;
}

// The Japanese texts the design gives, word for word: every other test takes
// the program's texts from the table by their ids, so this is the one place
// that holds them.
TEST(TextsTest, JapaneseTextsAreTheDesignsOwn) {
    const std::pair<TextId, std::string_view> texts[] = {
        {TextId::FL1Heading, "リプレイフォルダ"},
        {TextId::Label1, "ヘルプ↓ヘルプ"},
        {TextId::Check1, "一緒に終了する"},
        {TextId::Label2, "起動ファイル"},
        {TextId::Label3, "Usr用文字列"},
        {TextId::Command1, "WM起動"},
        {TextId::Command3, "FS起動"},
        {TextId::OthersMenu, "色々"},
        {TextId::NDataItem, "標準データに切り替え"},
        {TextId::CUserItem, "ユーザーデータに切り替え"},
        {TextId::AboutCaption, "使い方"},
        {TextId::AboutAuthor, "作った人：Pindrel"},
        {TextId::UsageText,
         "１．リプレイフォルダにしたいフォルダの名前の前に”＠”[全角]をつけて、\r\n"
         "東方フォルダの中に入れます。\r\n"
         " \r\n"
         "２．起動ファイル名に実行ファイルの名前を入力し（th08tr.exeの様に）フォ\r\n"
         "ルダ一覧が表示されるので、切り替えたいフォルダを選んでゲーム起動ボタンを押してください\r"
         "\n"
         " \r\n"
         "その他の機能．\r\n"
         "ファイルリストで右クリックをすることで、ユーザーデータ<->標準データ\r\n"
         "の相互変換が可能です。\r\n"
         " \r\n"
         "永夜抄に限り、リプレイデータの詳細な情報が表示されます。\r\n"
         " \r\n"
         "レジストリなどは弄ってないので、実行ファイルとkel.cfgファイルを消すこと\r\n"
         "で完全にアンインストできます。\r\n"
         " \r\n"
         "コマンドラインからパラメータとして対象のリプレイフォルダ名を付け加える\r\n"
         "ことでGUI無しに切り替えて起動することも可能です。\r\n"
         "パラメータ等のデフォな説明は割愛\r\n"
         " \r\n"
         "例) C:\\game\\th8\\kel.exe ＠慧音タソ\r\n"},
    };
    for (const auto& [id, japanese] : texts)
        EXPECT_EQ(TextOf(id, Language::Japanese), japanese) << static_cast<int>(id);
    const std::pair<MessageId, std::string_view> messages[] = {
        {MessageId::NoSets, "まずフォルダを作ろう（例：＠慧音タソ）"},
        {MessageId::NoLauncher, "起動ファイル名を指定して（例：th08tr.exe）"},
        {MessageId::NoFileSelected, "ファイルを選んでください"},
        {MessageId::IsUserData, "これはユーザーデータです"},
        {MessageId::IsStandardData, "これは標準のデータです"},
        {MessageId::RenameFailed, "同名のファイルがあるよん"},
    };
    for (const auto& [id, japanese] : messages)
        EXPECT_EQ(MessageTextOf(id, Language::Japanese), japanese) << static_cast<int>(id);
}

TEST(TextsTest, TranslationsFillInWhatTheJapaneseFillsIn) {
    for (const auto& row : AllRows()) {
        const auto japanese = Placeholders(row.text[0]);
        for (std::size_t language = 1; language < kLanguages; ++language)
            EXPECT_EQ(Placeholders(row.text[language]), japanese)
                << row.what << " in " << kLanguageList[language].name;
    }
}

// A row that merely repeats the Japanese in another language's place would
// pass the table's own checks; only names read the same in every language.
TEST(TextsTest, EveryTextIsTranslated) {
    const std::set<std::string> names = {"Pindrel", "Err", "OK"};
    for (const auto& row : AllRows()) {
        if (names.count(row.text[0])) continue;
        for (std::size_t language = 1; language < kLanguages; ++language)
            EXPECT_STRNE(row.text[language], row.text[0])
                << row.what << " in " << kLanguageList[language].name;
    }
}

// Edit boxes show a line feed without its carriage return as a box.
TEST(TextsTest, MultiLineTextsEndTheirLinesInCrLf) {
    for (const auto& row : kTexts)
        for (std::size_t language = 0; language < kLanguages; ++language) {
            const std::string text = row.text[language];
            for (std::size_t i = text.find('\n'); i != std::string::npos;
                 i = text.find('\n', i + 1))
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r')
                    << "text " << static_cast<int>(row.id) << " in language " << language;
        }
}

// What is data stays as it is in every language: the set name "＠…", file
// names, the example command line; and the rescue message says what the
// "＠退避" of the new set's name means. The Japanese keeps the trial's
// th08tr.exe of its examples; the others name the player's th08.exe.
TEST(TextsTest, DataStaysAsItIsInEveryLanguage) {
    enum class In { Every, Japanese, Others };
    struct Kept {
        const char* what;
        Translations text;
        const char* data;
        In in;
    };
    const auto text = [](TextId id) { return kTexts[static_cast<std::size_t>(id)].text; };
    const auto message = [](MessageId id) { return MessageOf(id).text; };
    const Kept kept[] = {
        {"NoSets", message(MessageId::NoSets), "＠慧音タソ", In::Every},
        {"NoLauncher", message(MessageId::NoLauncher), "th08tr.exe", In::Japanese},
        {"NoLauncher", message(MessageId::NoLauncher), "th08.exe", In::Others},
        {"UsageText", text(TextId::UsageText), "＠", In::Every},
        {"UsageText", text(TextId::UsageText), "th08tr.exe", In::Japanese},
        {"UsageText", text(TextId::UsageText), "th08.exe", In::Others},
        {"UsageText", text(TextId::UsageText), "kel.cfg", In::Every},
        {"UsageText", text(TextId::UsageText), "C:\\game\\th8\\kel.exe ＠慧音タソ", In::Every},
        {"UsageText", text(TextId::UsageText), "永夜抄", In::Every},
        {"ReplayFolderIsLink", message(MessageId::ReplayFolderIsLink), "replay", In::Every},
        {"Rescued", message(MessageId::Rescued), "退避", In::Others},
    };
    for (const auto& k : kept)
        for (std::size_t language = 0; language < kLanguages; ++language) {
            const bool japanese = language == static_cast<std::size_t>(Language::Japanese);
            if ((k.in == In::Japanese && !japanese) || (k.in == In::Others && japanese)) continue;
            EXPECT_NE(std::string(k.text[language]).find(k.data), std::string::npos)
                << k.what << " in language " << language << " lacks " << k.data;
        }
}

// The Japanese middle dot is no bullet in English or Chinese.
TEST(TextsTest, NoJapaneseBulletInEnglishOrChinese) {
    for (const auto& row : AllRows())
        for (const Language language : {Language::English, Language::Chinese})
            EXPECT_EQ(std::string(row.text[static_cast<std::size_t>(language)]).find("・"),
                      std::string::npos)
                << row.what << " in " << Name(language);
}

TEST(TextsTest, FillTextPutsTheValuesInTheirPlaces) {
    struct Case {
        const char* text;
        std::vector<std::string> values;
        const char* filled;
    };
    const Case cases[] = {
        {"%2 of %1", {"a", "b"}, "b of a"},  {"%1%1", {"x"}, "xx"}, {"%3 stays", {"a"}, "%3 stays"},
        {"100% and %", {"a"}, "100% and %"}, {"%1", {"%2"}, "%2"},  // a value is not filled in
                                                                    // again
    };
    for (const auto& c : cases) EXPECT_EQ(FillText(c.text, c.values), c.filled) << c.text;
}

// The Japanese of every launch message is checked where the windows show it;
// here what an English and a Chinese player read, filled in and in order.
TEST(TextsTest, LaunchMessagesInEnglishAndChinese) {
    LaunchReport report;
    report.refused = LaunchRefusal::CannotSaveReplays;
    report.rescue.setName = "＠退避 2026-01-02 03.04.05";
    report.rescue.names = {"th08_01.rpy", "th08_02.rpy", "th08_05.rpy"};
    report.rescue.onlyInReplayFolder = 2;
    report.rescue.setHadAnother = 1;
    for (int slot = 25; slot >= 14; --slot)
        report.notSaved.push_back("th08_" + std::to_string(slot) + ".rpy");

    // One line each: what was rescued, then why, after the new set's name.
    for (const Language language : {Language::English, Language::Chinese}) {
        SCOPED_TRACE(Name(language));
        const std::vector<Message> messages = LaunchMessages(report, language);
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].text, MessageTextOf(MessageId::CannotSaveReplays, language));
        EXPECT_EQ(messages[0].kind, MessageKind::Exclamation);
        EXPECT_EQ(messages[1].text,
                  MessageText(MessageId::Rescued, {report.rescue.setName, "3"}, language) + "\n" +
                      MessageText(MessageId::RescuedOnlyInReplay, {"2"}, language) + "\n" +
                      MessageText(MessageId::RescuedSetHadAnother, {"1"}, language));
        EXPECT_EQ(messages[1].kind, MessageKind::Information);
        std::string notSaved = MessageText(MessageId::NotSaved, {"12"}, language);
        for (int slot = 14; slot <= 23; ++slot)
            notSaved += "\nth08_" + std::to_string(slot) + ".rpy";
        EXPECT_EQ(messages[2].text,
                  notSaved + "\n" + MessageText(MessageId::NotSavedMore, {"2"}, language));
    }
}

}  // namespace
