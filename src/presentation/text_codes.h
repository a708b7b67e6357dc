#pragma once
// Escape codes in the texts that events show or use, and the control sequences they become (the
// sequence format is in text/text_control_codes.h). A typed backslash is stored as 0x01 0x02 0x01.
#include <string>
#include <vector>

// Numbers the scanner reports for the escapes it finds.
enum EscapeCode : int {
    kEscBackslash = 1,       // "\\"
    kEscOtherBackslash = 2,  // a backslash before a character that starts no escape
    kEscVariable = 10,       // "\v[", 11..19 "\v1[".."\v9["
    kEscString = 20,
    kEscSelf = 30,
    kEscCommonSelf = 31,
    kEscSystemValue = 40,
    kEscSystemString = 41,
    kEscUserDb = 50,
    kEscVariantDb = 51,
    kEscSystemDb = 52,
    kEscCarriageReturn = 100,
    kEscPicture = 150,
};

// Every escape of the text in text order, with the byte position of its first character. Value-only
// reports value escapes alone; "\\" is passed as a whole in both modes.
void FindEscapeCodes(const std::string& text, std::vector<int>& codes, std::vector<int>& positions, bool valueOnly);

// The text with its value escapes replaced by the values the event sees and, unless valueOnly, its
// display escapes turned into control sequences and carriage returns removed. With wrap the prefix
// and suffix are put around it first; with atPrefix a leading "@" number line sets system value 0.
std::string ExpandTextCodes(const std::string& text, int mapEventId, int commonEventId, int mapId, int valueOnly,
                            int wrap, const std::string& prefix, const std::string& suffix, int atPrefix);

// Parameterless sequences become their escapes again, those of moves, icons, sizes and outline and
// shadow colours are dropped, and every other sequence (colours, speeds, fonts, spacing) is kept.
std::string ControlCodesToEscapes(const std::string& text);
// As ControlCodesToEscapes, with each line break written as backslash and n.
std::string ControlCodesToOneLine(const std::string& text);
// Each stored backslash becomes a plain backslash; every other byte is kept.
std::string DecodeBackslashCodes(const std::string& text);
