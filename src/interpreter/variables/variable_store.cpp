#include "interpreter/variables/variable_store.h"

VariableStore g_Variables;

int32_t VariableStore::GetValue(int32_t code, int /*unused*/, const Database* /*variantDb*/) {
    // The map override lasts for one access below the database codes.
    if (code < 1000000000) mapOverride = -1;
    if (code < 1000000) return code;
    // Not yet built: every non-literal code (self variables, variables, system values, event
    // information, database cells, random numbers). The store holds no variables yet, so each reads
    // as an empty store reads: 0.
    return 0;
}
