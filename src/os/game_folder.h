#pragma once
// The game folder: the working directory at start, absolute, with a trailing "/". The process never
// changes its working directory afterwards, so every game path is taken relative to this folder.
#include <string>

// Filled on first use by GetExeFolder() when start-up has not assigned it yet.
extern std::string g_GameFolder;

std::string GetExeFolder();
std::wstring GetExeFolderW();
// Tests point the game folder elsewhere; the argument is absolute and ends with "/".
void SetGameFolderForTest(const std::string& absFolderWithSlash);
