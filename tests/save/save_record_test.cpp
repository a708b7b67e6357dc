#include "save/save_record.h"

#include <gtest/gtest.h>

#include "interpreter/variables/system_values.h"

namespace {

// However a record is made or overwritten, its store reads its own system state and copies only the
// cells; the live store keeps reading the live state.
TEST(SaveRecordTest, EveryRecordsVariablesReadItsOwnSystemState) {
    SaveRecord source;
    source.systemState.messageSpeed = 41;
    source.variables.variableSets = {{7}};

    SaveRecord copy = source;
    SaveRecord assigned;
    assigned = source;
    SaveRecord snapshot;
    snapshot.variables = source.variables;  // as a save takes the live store
    snapshot.systemState.messageSpeed = 42;
    SaveRecord replaced = source;
    replaced = SaveRecord();
    replaced.systemState.messageSpeed = 43;

    struct Case { const char* name; SaveRecord& record; int32_t speed; size_t sets; };
    for (const Case& c : {Case{"copy", copy, 41, 1}, Case{"assigned", assigned, 41, 1},
                          Case{"snapshot", snapshot, 42, 1}, Case{"replaced", replaced, 43, 10}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record.variables.systemState, &c.record.systemState);
        EXPECT_EQ(GetSystemValue(c.record.variables, 9), c.speed);
        EXPECT_EQ(c.record.variables.variableSets.size(), c.sets);
    }

    VariableStore live;
    live = source.variables;
    EXPECT_EQ(live.systemState, &g_SystemState);
}

}  // namespace
