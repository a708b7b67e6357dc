#pragma once
// The one order in which a reset and a load replace the live game records.

// Replaces the system state (with the main interpreter and its calls), the map when freshMap (a
// load has reset its own map already), the player and, last, the variable store. An interpreter
// that goes with an open text-input box writes the box's old text back as it goes; that text must
// land in the store that is thrown away, never in the new game's, so the store goes after them.
// The main interpreter's call chain and list may still be running the command that asked for this
// (a load is made by one), so they are kept aside, their boxes closed, until the main
// interpreter's next turn (RetireMainInterpreterRun).
void ReplaceLiveRecords(bool freshMap);
