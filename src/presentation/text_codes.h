#pragma once
// Escape codes in the texts that events show or use, and the control sequences they become: byte
// 0x01, a length byte L below 16 that counts itself, then L - 1 further bytes. A typed backslash is
// stored as 0x01 0x02 0x01.
#include <string>

// The text with its value escapes replaced by the values the event sees and its display escapes
// turned into control sequences; the prefix and suffix are put around it first. Not yet built: no
// escape is recognised yet, so the text itself comes back as written.
std::string ExpandTextCodes(const std::string& text, int mapEventId, int commonEventId, int mapId, int mode1,
                            int mode2, const std::string& prefix, const std::string& suffix, int atSignFlag);

// Each stored backslash becomes one backslash. Not yet built: the escape texts of the other
// control sequences; until they exist those sequences are dropped.
std::string ControlCodesToEscapes(const std::string& text);
// As ControlCodesToEscapes, with each line break written as backslash and n.
std::string ControlCodesToOneLine(const std::string& text);
// Each stored backslash becomes a plain backslash; every other byte is kept.
std::string DecodeBackslashCodes(const std::string& text);
