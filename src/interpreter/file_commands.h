#pragma once
// File helpers shared by the file operation and extended commands. Names are game paths.
#include <string>

// Saves the current screen, at the game's screen size, as a PNG (level 6) or a JPEG of the given
// quality with 2x1 colour sampling. False when the name is refused or the kit fails.
bool SaveScreenshotFile(const std::string& name, bool png, int jpegQuality);
