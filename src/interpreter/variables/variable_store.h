#pragma once
// The variables that events read and write through variable codes.
#include <cstdint>

class Database;

// Not yet built: the self variables, variable sets, string variables, common-event self variables,
// their reset and their save part. Only the numeric read exists, and it knows literals only.
class VariableStore {
public:
    // The value a variable code names. The second argument has no effect; `variantDb`, when given,
    // is read instead of the live variable database for its cells.
    int32_t GetValue(int32_t code, int unused = 0, const Database* variantDb = nullptr);

    int32_t mapOverride = -1;  // map whose self variables the next access reads; -1 the current one
};

extern VariableStore g_Variables;
