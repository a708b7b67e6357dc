#pragma once
// File, folder and clipboard services of the runtime. Paths are UTF-8 with either separator and are
// kept inside the game folder.
#include <cstdint>
#include <string>

#include "os/error_output.h"

// Creates the folders of a relative path under the base folder (the game folder) and returns the
// last segment (the file name). ".." is stripped from the path first.
std::string CreateFoldersUnder(const std::string& relativePath, const std::string& baseFolder);
// Moves every entry of source (except names starting with ".") into destination, replacing files.
// Both must lie inside the game folder; symlinks are never followed or moved.
bool MoveFolderTree(const char* source, const char* destination);
// Writes the text with CR LF line breaks through a temporary file; on failure shows the
// "Writing Error" box and leaves any old file as it was.
bool WriteTextFile(const char* text, const std::string& path);
// "Game_ErrorLog.txt" stops growing at this size: an endless series of reports would otherwise fill
// the disk. Its last line then says that later reports were left out.
inline constexpr int64_t kErrorLogMaxBytes = kErrorOutputMaxBytes;

// Starts the log afresh (the program's start): it takes lines again after it was full.
bool DeleteErrorLog();
// True once the log has taken its last line; reports are then left out until DeleteErrorLog.
bool ErrorLogIsFull();
// How many times the log was started afresh. What stops with the full log (stderr's repeat of the
// reports) starts again with it.
unsigned ErrorLogStarts();
// Appends the line and a CR LF to "Game_ErrorLog.txt"; a log that cannot be written loses the line.
void AppendErrorLog(const char* line);
// The four lines of a report (title, message, hint, a rule), whole or not at all.
void AppendErrorLogReport(const std::string& title, const std::string& message, const std::string& hint);
// Paths that events name must stay inside the game folder.
bool IsSafeGamePath(const std::string& path, int strict);
bool IsMovieFileName(const std::string& name);
bool SetClipboardText(const char* text);
std::wstring GetClipboardText();
