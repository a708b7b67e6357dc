#pragma once
// Opening a file or a URL with the desktop's associated program.
#include <string>

// Starts "xdg-open target" detached, without a shell, its standard streams on /dev/null; true when
// it could be started.
bool ShellOpen(const std::string& target);
