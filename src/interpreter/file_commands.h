#pragma once
// File helpers shared by the file operation and extended commands. Names are game paths.
#include <string>

// Saves the current screen, at the game's screen size, as a PNG (level 6) or a JPEG of the given
// quality with 2x1 colour sampling. False when the name is refused or the kit fails.
bool SaveScreenshotFile(const std::string& name, bool png, int jpegQuality);
// A file's name as the pictures name it, relative to the data folder wherever that lies: with the
// data folder "Sub/Data/", "Save/shot.png" is "../../Save/shot.png" and "Sub/shot.png" "../shot.png".
// A name inside the data folder keeps it in front ("Sub/Data/Picture/a.png"), as the pictures' reload
// takes it.
std::string NameFromDataFolder(const std::string& name);
