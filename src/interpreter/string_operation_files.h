#pragma once
// What the string operation command shares with its file, folder and query operations.
#include <cstdint>
#include <string>

class Game_Interpreter;
struct EventCommand;

// The text with its escape codes replaced as the running event sees them.
std::string ExpandForStringOperation(const Game_Interpreter& interp, const std::string& text);

// Operations 0x500 (load or query), 0x600 (write), 0x700 (list) and 0xE00 (Base64). `source` takes
// the result; false when the command ends at once, without storing anything in the target.
bool RunStringFileOperation(int32_t operation, Game_Interpreter& interp, const EventCommand& command,
                            std::string& source, const std::string& current);

// Byte length of the character that starts at `at`: UTF-8 by its lead byte (1 to 6), or the
// whole control sequence at 0x01; 0 for a byte that starts no character.
int CodedCharacterLength(const std::string& text, size_t at);
