#pragma once
// Unpacks a zip archive into a folder of the game.
#include <string>

// zipPath and folder are game paths. Entry names that are valid UTF-8 stay; others are read in the
// given code page. Every name is checked before anything is written: an absolute name, a drive
// letter or a ".." segment refuses the whole archive. False when the archive cannot be opened, a
// name is refused, an entry is damaged (CRC) or truncated, or a file cannot be written.
bool ExtractZipToFolder(const std::string& zipPath, const std::string& folder, int codePage);
