#pragma once
// Display names of the kit's key codes.
#include <string>

// "???" for a code without a name.
std::string GetKeyName(int keyCode);
