#pragma once
// The information variable operation's state that outlives one command.

// Test play reports the first position outside the map that the command is given, once per run.
// Tests arm the check again.
void ArmPositionCheckForTest();
