#pragma once
// Location texts that interpreter messages and debug traces carry.
#include <string>

class Game_Interpreter;

// "Process mark:[MapEv 2 CommonEv 5 Line ...": the running interpreter's position and, when it was
// called, the chain of its callers; without a running interpreter the global execution position.
std::string BuildProcessingPointText();

// The chain of event calls around `interpreter`, one entry per interpreter ("Ev2 Common5 line10").
// upward 1: from it through its callers to the outermost, joined by " <- \r\n".
// upward 0: from the outermost down through the first child of each, joined by " -> \r\n".
// A null interpreter gives the empty text.
std::string BuildEventCallStackText(const Game_Interpreter* interpreter, int upward);

// " -->[MapEv2/Common5/10line]": the short location that debug-log lines end with, from the global
// execution position.
std::string BuildDebugLocationText();
