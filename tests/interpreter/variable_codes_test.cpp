/*
 * Tests how VariableStore reads and writes by numeric code. The codes cover literals, random
 * numbers, map event self variables with a one-shot map override, variable sets, common event self
 * values and strings, string variables and database cells. They also cover the error texts written
 * to lastErrorText. The fixture builds small databases in which each type has an integer field 0
 * and a text field 1. It makes map 2 current and gives five common events, then restores the
 * databases afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/database/database_loading.h"
#include "data/files/common_event.h"
#include "interpreter/variables/variable_store.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "state/game_state.h"
#include "support/database_builder.h"

namespace {

// Field kinds for AddDbType; field 0 takes numbers and field 1 takes text, so a write of the wrong
// kind can be shown to be reported.
constexpr int32_t kInt = 1000;
constexpr int32_t kText = 2000;

class VariableCodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedUserDb_ = g_UserDb;
        savedVariantDb_ = g_VariantDb;
        savedSystemDb_ = g_SystemDb;
        savedLanguage_ = g_UiLanguage;
        g_UiLanguage = 0;
        g_UserDb = Database();
        g_VariantDb = Database();
        g_SystemDb = Database();
        // Twenty-four system types, while the user and variable databases get one type each.
        for (int32_t t = 0; t < 24; ++t) dunro_test::AddDbType(g_SystemDb, {{kInt, kText}, 10});
        dunro_test::AddDbType(g_UserDb, {{kInt, kText}, 2});
        dunro_test::AddDbType(g_VariantDb, {{kInt, kText}, 2});
        g_CommonEvents = CommonEventList();
        g_CommonEvents.Resize(5);
        g_Map.mapId = 2;
        g_GameState = GameState{};
        g_GameState.mainLoopState = 1;
        store_ = VariableStore();
    }
    void TearDown() override {
        g_UserDb = std::move(savedUserDb_);
        g_VariantDb = std::move(savedVariantDb_);
        g_SystemDb = std::move(savedSystemDb_);
        g_UiLanguage = savedLanguage_;
        g_CommonEvents = CommonEventList();
        g_Map.mapId = -1;
        g_GameState = GameState{};
    }
    // The last report's text, cleared for the next check.
    static std::string TakeReport() {
        std::string text = g_GameState.lastErrorText;
        g_GameState.lastErrorText.clear();
        return text;
    }

    VariableStore store_;
    Database savedUserDb_, savedVariantDb_, savedSystemDb_;
    int savedLanguage_ = 0;
};

TEST_F(VariableCodesTest, LiteralsRandomAndEmptyRanges) {
    // Codes below the special ranges read as themselves, negative ones too.
    EXPECT_EQ(store_.GetValue(999999), 999999);
    EXPECT_EQ(store_.GetValue(-7), -7);
    for (int i = 0; i < 20; ++i) {
        // 8000000 + n gives a random number from 0 to n, so n = 0 always gives 0; twenty draws
        // check the range.
        EXPECT_EQ(store_.GetValue(8000000), 0);
        const int32_t r = store_.GetValue(8000005);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 5);
    }
    EXPECT_EQ(store_.GetValue(1700000), 0);
    EXPECT_EQ(store_.GetValue(1250000000), 0);
    EXPECT_EQ(TakeReport(), "");
    // A number set code and a plain literal read as text give "<<ERROR>>" without a report.
    EXPECT_EQ(store_.GetString(2000000), "<<ERROR>>");
    EXPECT_EQ(store_.GetString(5), "<<ERROR>>");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(VariableCodesTest, MapEventSelfVariablesUseTheOverrideOnce) {
    store_.SetValue(1000123, 41);  // current map 2, event 12, slot 3
    store_.mapOverride = 4;
    // The override sends this one write to map 4 and is then reset to -1, so the read below sees
    // map 2's 41 again.
    store_.SetValue(1000123, 44);
    EXPECT_EQ(store_.mapOverride, -1);
    EXPECT_EQ(store_.GetValue(1000123), 41);
    EXPECT_EQ(store_.GetValue(1100123), 41);  // same cell at this level
    store_.mapOverride = 4;
    EXPECT_EQ(store_.GetValue(1000123), 44);
    EXPECT_EQ(store_.mapOverride, -1);
    // Writing on map 4 grew the per-map list to five entries, and slot 3 needs four values for
    // event 12.
    ASSERT_EQ(store_.selfVariables.size(), 5u);
    EXPECT_EQ(store_.selfVariables[2].Values(12).size(), 4u);

    // Database codes leave the override for the next access.
    store_.mapOverride = 4;
    // A database code neither uses nor clears a pending override.
    store_.GetValue(1000000000);
    EXPECT_EQ(store_.mapOverride, 4);

    // No current map: reads 0, writes ignored.
    g_Map.mapId = -1;
    store_.mapOverride = -1;
    store_.SetValue(1000001, 9);
    EXPECT_EQ(store_.GetValue(1000001), 0);
    EXPECT_EQ(store_.selfVariables.size(), 5u);
}

TEST_F(VariableCodesTest, SetsAndCommonSelfValues) {
    store_.variableSets[0].resize(10);
    // Index 9 fits the set of ten, but index 10 is refused without growing it, and the report asks
    // for size 11.
    store_.SetValue(2000009, 5);
    EXPECT_EQ(store_.GetValue(2000009), 5);
    store_.SetValue(2000010, 5);
    EXPECT_EQ(store_.variableSets[0].size(), 10u);
    const std::string report = TakeReport();
    EXPECT_NE(report.find("通常変数のサイズを11個"), std::string::npos) << report;
    // Code 2300020 is index 20 of set 3, so the report asks for size 21.
    store_.SetValue(2300020, 1);
    EXPECT_NE(TakeReport().find("予備変数3のサイズを21個"), std::string::npos);

    // 15000304 is common event 3, value 4; slots from 5 on are for text, so 15000305 is refused
    // and reads 0.
    store_.SetValue(15000304, 77);
    EXPECT_EQ(store_.commonSelfValues[3][4], 77);
    EXPECT_EQ(store_.GetValue(15000304), 77);
    store_.SetValue(15000305, 1);
    EXPECT_NE(TakeReport().find("コモンセルフの文字列域"), std::string::npos);
    EXPECT_EQ(store_.GetValue(15000305), 0);
    store_.SetValue(15000904, 1);  // no row 9: nothing happens
    EXPECT_EQ(TakeReport(), "");

    // Reading these codes as numbers is reported; 3000001 also gives -1.
    EXPECT_EQ(store_.GetValue(1500000), 0);
    EXPECT_NE(TakeReport().find("読込先ID"), std::string::npos);
    EXPECT_EQ(store_.GetValue(3000001), -1);
    EXPECT_NE(TakeReport().find("ID 3000001"), std::string::npos);
}

TEST_F(VariableCodesTest, Strings) {
    // Text slot 9 of common event 3 is stored at index 4 of its strings; slot 10 is reported as a
    // number slot.
    store_.SetString(15000309, nullptr, "x");
    EXPECT_EQ(store_.commonSelfStrings[3][4], "x");
    EXPECT_EQ(store_.GetString(15000309), "x");
    store_.SetString(15000310, nullptr, "x");
    EXPECT_NE(TakeReport().find("コモンセルフの整数域"), std::string::npos);
    store_.SetString(15004009, nullptr, "far");  // grows the rows
    EXPECT_EQ(store_.GetString(15004009), "far");

    // String variables grow to hold index 4, and an index never written reads empty.
    store_.SetString(3000004, nullptr, "four");
    EXPECT_EQ(store_.stringVariables.size(), 5u);
    EXPECT_EQ(store_.GetString(3000004), "four");
    EXPECT_EQ(store_.GetString(3000009), "");

    store_.SetString(2000000, nullptr, "bad");
    EXPECT_NE(TakeReport().find("代入値「bad」"), std::string::npos);
    store_.SetString(1500001, nullptr, "old");
    EXPECT_NE(TakeReport().find("格納先ID"), std::string::npos);
    EXPECT_EQ(store_.GetString(1500001), "<<ERROR>>");
    EXPECT_NE(TakeReport().find("読込先ID"), std::string::npos);

    // Reading a string variable keeps the override; writing one clears it.
    store_.mapOverride = 3;
    store_.GetString(3000004);
    EXPECT_EQ(store_.mapOverride, 3);
    store_.SetString(3000004, nullptr, "y");
    EXPECT_EQ(store_.mapOverride, -1);
}

TEST_F(VariableCodesTest, DatabaseCells) {
    store_.SetValue(1000000100, 12);  // user type 0, data 1, field 0
    EXPECT_EQ(store_.GetValue(1000000100), 12);
    // Field 1 holds text, so a number written there is reported, while text is accepted.
    store_.SetValue(1000000101, 12);
    EXPECT_NE(TakeReport().find("ユーザDB"), std::string::npos);
    store_.SetString(1000000101, nullptr, "name");
    EXPECT_EQ(store_.GetString(1000000101), "name");
    // Field 0 of the system database holds numbers, so text written there is reported.
    store_.SetString(1300000100, nullptr, "n");
    EXPECT_NE(TakeReport().find("システムDB"), std::string::npos);

    // Variable-database reads grow the type; a given instance is read as it is.
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 2);
    // Reading data 5 grows variable type 0 from 2 to 6 entries.
    EXPECT_EQ(store_.GetValue(1100000500), 0);
    EXPECT_EQ(g_VariantDb.GetDataCount(0), 6);
    Database copy = g_VariantDb;
    // The instance passed in is written and read; the global database still reads 0.
    store_.SetValue(1100000500, 3, &copy);
    EXPECT_EQ(store_.GetValue(1100000500, 0, &copy), 3);
    EXPECT_EQ(store_.GetValue(1100000500), 0);

    // A type or field that is not there is reported like a field of the other kind.
    const struct {
        int32_t code;
        bool text;
        const char* report;
    } missing[] = {
        {1005000100, false, "ユーザDBの「変数」"},      // user type 5
        {1100000105, false, "可変DBの「変数」"},        // variable type 0, field 5
        {1300000105, true, "システムDBの「変数」を格納すべき場所に「文字列」"},
        {1105000100, true, "可変DBの「変数」を格納すべき場所に「文字列」"},
    };
    // Each report must name both the database kind and the full code.
    for (const auto& m : missing) {
        if (m.text) {
            store_.SetString(m.code, nullptr, "x");
        } else {
            store_.SetValue(m.code, 4);
        }
        const std::string report = TakeReport();
        EXPECT_NE(report.find(m.report), std::string::npos) << m.code << ": " << report;
        EXPECT_NE(report.find(std::to_string(m.code)), std::string::npos) << m.code;
    }

    // Codes 1200000000 and 2000000000 are both refused, each with its own report text.
    store_.SetValue(1200000000, 4);
    EXPECT_NE(TakeReport().find("格納先 1200000000 代入値 4"), std::string::npos);
    store_.SetValue(2000000000, 4);
    EXPECT_NE(TakeReport().find("代入できません"), std::string::npos);
}

}  // namespace
