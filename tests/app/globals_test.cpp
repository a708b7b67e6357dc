// The program-wide objects as static construction leaves them. Each record that reads another while
// it is built must find that one built already, whatever order the linker put the files in.
#include <gtest/gtest.h>

#include "data/files/basic_data.h"
#include "data/files/common_event.h"
#include "interpreter/variables/variable_store.h"
#include "state/system_state.h"

namespace {

struct ReaderValues {
    int choiceMarginX = 0;
    int choiceMarginY = 0;
    size_t commonEventRows = 0;
    const SystemState* variablesState = nullptr;
};

ReaderValues g_atStart;  // the live records before any test touched them
ReaderValues g_fresh;    // the same records built anew once every global exists
int g_startDataVersion = 0;

// Runs after static construction and before the first test.
class TakeStartValues : public ::testing::Environment {
public:
    void SetUp() override {
        g_atStart = {g_SystemState.choiceMarginX, g_SystemState.choiceMarginY, g_Variables.commonSelfValues.size(),
                     g_Variables.systemState};
        const SystemState state;
        const VariableStore variables;
        g_fresh = {state.choiceMarginX, state.choiceMarginY, variables.commonSelfValues.size(),
                   variables.systemState};
        g_startDataVersion = g_BasicData.settingShorts.at(kBasicDataVersion);
    }
};

[[maybe_unused]] ::testing::Environment* const g_takeStartValues =
    ::testing::AddGlobalTestEnvironment(new TakeStartValues);

TEST(GlobalsTest, RecordsBuiltAtStartReadTheDataTheyDependOn) {
    // Game.dat's defaults are current data, whose choice windows have a 14-pixel margin; a system
    // state built before them would hold -999.
    ASSERT_GE(g_startDataVersion, 230);
    EXPECT_EQ(g_fresh.choiceMarginX, 14);
    EXPECT_EQ(g_atStart.choiceMarginX, g_fresh.choiceMarginX);
    EXPECT_EQ(g_atStart.choiceMarginY, g_fresh.choiceMarginY);
    // The variables hold one row per common event (the empty list has one) and read the live state.
    EXPECT_EQ(g_atStart.commonEventRows, 1u);
    EXPECT_EQ(g_atStart.commonEventRows, g_fresh.commonEventRows);
    EXPECT_EQ(g_atStart.variablesState, &g_SystemState);
}

}  // namespace
