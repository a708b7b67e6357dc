/*
 * Checks LocalizeText and LocalizeTextW, which map a Japanese key to narrow and wide text chosen
 * by g_UiLanguage. In the cases below, language 0 returns the key's own text and language 1 the
 * English. Any other language, an unknown key, an empty key or a null key gives "<ERROR STRING>".
 * Later tests hold a returned pointer across further lookups, a language change or another
 * thread's calls, and check it still reads the same text. The last test runs four threads over the
 * message table at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "localisation/localize.h"
#include "localisation/message_table.h"
#include "os/code_page.h"

namespace {

class LocalizeTest : public ::testing::Test {
protected:
    // Puts the language back to 1 after each test, because tests that never set it, such as the
    // one that holds a result across another thread's lookups, expect the English.
    void TearDown() override { g_UiLanguage = 1; }
};

TEST_F(LocalizeTest, LooksUpByExactKeyInTheCurrentLanguage) {
    const struct {
        int language;
        const char* key;
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {
        {0, "エラー", "エラー", L"エラー"},
        {1, "エラー", "Error", L"Error"},
        {2, "エラー", "<ERROR STRING>", L"<ERROR STRING>"},
        {-1, "エラー", "<ERROR STRING>", L"<ERROR STRING>"},
        {1, "%s が見つかりません", "Cannot find  %s", L"Cannot find  %s"},
        {1, "■ ", "/", L"/"},
        {1, " ｺﾓﾝ", "Common", L"Common"},
        {1, " コモン", " Common", L" Common"},
        {0, "←", "←", L"←"},
        {1, "←", "←", L"←"},
        {0, "Meiryo", "Meiryo", L"Meiryo"},
        {1, "Meiryo", "MS Gothic", L"MS Gothic"},
        {1, "行 %d 】", "Live %d] ", L"Live %d] "},
        {1, "エラー：\\cの「]」が見つかりません", "ERROR: Cannot find \\?c of ]", L"ERROR: Cannot find \\?c of ]"},
        {1, "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください",
         "Failed to read database file. Shutting down.Check for file \n\r\n\r%s\r\n",
         L"Failed to read database file. Shutting down.Check for file \n\r\n\r%s\r\n"},
        // A translation of ours, with the text another part of the program gives for it.
        {1, "音声ファイル読み込みエラー  BGSにMIDIが設定されています", "Sound File Read Error  SE set as BGS",
         L"Sound File Read Error  SE set as BGS"},
        // Near misses: a trailing space, LF for CR LF, a half-width form for a full-width one.
        {1, "エラー ", "<ERROR STRING>", L"<ERROR STRING>"},
        {1, "Game.iniに書き込めませんでした。\nアクセス権限などをご確認下さい。", "<ERROR STRING>", L"<ERROR STRING>"},
        {1, "エラー:ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", "<ERROR STRING>",
         L"<ERROR STRING>"},
        {1, "", "<ERROR STRING>", L"<ERROR STRING>"},
        {1, nullptr, "<ERROR STRING>", L"<ERROR STRING>"},
    };
    for (const auto& c : cases) {
        // A null key is printed as "(null)" because streaming a null char pointer is not allowed.
        SCOPED_TRACE(testing::Message() << "language " << c.language << ", key " << (c.key ? c.key : "(null)"));
        g_UiLanguage = c.language;
        EXPECT_STREQ(LocalizeText(c.key), c.narrow);
        EXPECT_STREQ(LocalizeTextW(c.key), c.wide);
    }
}

// Takes one hit for each of the first 30 table entries, with a miss after each, and compares them
// only afterwards, so the first result must survive 29 later hits and all 30 misses.
TEST_F(LocalizeTest, ResultSurvivesTwentyNineFurtherHitsAndAnyMisses) {
    const auto table = GetMessageTable();
    std::vector<const char*> results;
    for (size_t i = 0; i < 30; ++i) {
        results.push_back(LocalizeText(table[i].key));
        EXPECT_STREQ(LocalizeText("no such message"), "<ERROR STRING>");
    }
    for (size_t i = 0; i < 30; ++i) EXPECT_STREQ(results[i], table[i].english) << table[i].key;
}

TEST_F(LocalizeTest, LanguageChangeLeavesEarlierResultsValid) {
    g_UiLanguage = 0;
    const char* japanese = LocalizeText("読み込みエラー");
    g_UiLanguage = 1;
    EXPECT_STREQ(LocalizeText("読み込みエラー"), "Read Error");
    EXPECT_STREQ(japanese, "読み込みエラー");
}

TEST_F(LocalizeTest, WideResultsStayValidAcrossLanguageChanges) {
    g_UiLanguage = 1;
    const wchar_t* wide = LocalizeTextW("エラー");
    g_UiLanguage = 0;
    EXPECT_STREQ(LocalizeText("エラー"), "エラー");
    EXPECT_STREQ(LocalizeTextW("エラー"), L"エラー");
    EXPECT_STREQ(wide, L"Error");
}

TEST_F(LocalizeTest, OtherThreadsLookupsLeaveAResultValid) {
    const char* mine = LocalizeText("エラー");
    std::thread other([] {
        for (int i = 0; i < 100; ++i) LocalizeText(i % 2 ? "読み込みエラー" : "書き込みエラー");
    });
    other.join();
    EXPECT_STREQ(mine, "Error");
}

TEST_F(LocalizeTest, ThreadsSearchTheTablesTogether) {
    // Does one narrow and one wide lookup in language 1 before switching to 0, so the threads'
    // language-0 lookups follow earlier English ones; in language 0 each thread expects every key
    // back unchanged.
    g_UiLanguage = 1;
    LocalizeText("エラー");
    LocalizeTextW("エラー");
    g_UiLanguage = 0;

    const auto table = GetMessageTable();
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The latch holds each thread until all four have arrived, so their lookups overlap.
            start.arrive_and_wait();
            for (size_t i = 0; i < 2000; ++i) {
                // Each thread walks the table in steps of 7 from its own offset, wrapping at the
                // table's size; thread 1, for example, reads entries 101, 108, 115 and so on.
                const MessageTableEntry& entry = table[(i * 7 + t * 101) % table.size()];
                if (std::string(LocalizeText(entry.key)) != entry.key) ++wrong;
                // Only thread 0 also checks the wide result, against the key converted from UTF-8.
                if (t == 0 && LocalizeTextW(entry.key) != Utf8BytesToWide(entry.key)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
