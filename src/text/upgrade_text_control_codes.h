#pragma once
// Texts stored by older data versions carry their control sequences in a two-byte form (marker,
// code) that lacks the length byte of the current form; readers of such data bring them up to date.
#include <string>

std::string UpgradeTextControlCodes(std::string text);
