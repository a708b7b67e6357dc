#pragma once
// State of the whole run of the program. A reset builds a fresh game state and system state but
// leaves this record alone, and no save holds it: what it marks happens once per run.

struct RunState {
    // Test play reports the first position outside the map that the information operation is
    // given; a restart does not arm the report again.
    bool positionCheckArmed = true;
};

extern RunState g_RunState;
