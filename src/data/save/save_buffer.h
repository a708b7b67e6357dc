#pragma once
// The one byte buffer every save writer and reader shares. Writers run twice: a measuring pass
// (g_SaveCountOnly 1) that only advances the position, then the writing pass. Readers test every
// value against the end of the file and stop with g_SaveOverrun set instead of reading past it.
// Main thread only; one save is written or read at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern std::vector<uint8_t> g_SaveBuffer;  // the whole save file, header included
extern int32_t g_SavePos;                  // write or read position
extern int32_t g_SaveSize;                 // size of the file being read
extern int32_t g_SaveCountOnly;            // 1 during the measuring pass
extern int32_t g_SaveItemSize;             // width of the item last written or read
extern uint8_t g_SaveOverrun;              // a read would have passed the end
extern uint8_t g_SaveTextIsUtf8;           // 0: texts are in the game's code page
extern int16_t g_SaveVersion;              // format version of the body being read

// Bytes a reader may still take: up to g_SaveSize, and never beyond the buffer itself.
int64_t SaveBytesLeft();

// Writers store little-endian at g_SavePos unless measuring; the buffer grows when a value would
// pass its end, so a writing pass never writes outside it.
void SaveWriteU8(uint8_t value);
void SaveWriteU16(uint16_t value);
void SaveWriteI32(int32_t value);
void SaveWriteBytes(const void* bytes, int32_t count);
void SaveWriteI16(int16_t value);
// IEEE single precision, little-endian.
void SaveWriteF32(float value);
// Text with its terminating zero behind a length prefix that counts the zero: u8, u16 or i32.
void SaveWriteByteText(std::string_view text);
void SaveWriteShortText(std::string_view text);
void SaveWriteLongText(std::string_view text);

// Readers: false, g_SaveOverrun set and nothing taken when the value does not fit.
bool SaveReadU8(uint8_t& value);
bool SaveReadU16(uint16_t& value);
bool SaveReadI32(int32_t& value);
bool SaveReadBytes(void* bytes, int32_t count);
bool SaveReadI16(int16_t& value);
bool SaveReadF32(float& value);
// A count read from a save may claim only as many entries as the bytes left could hold (each at
// least smallestEntry bytes); otherwise g_SaveOverrun is set and the caller sizes nothing from it.
bool SaveCountFits(int64_t count, int64_t smallestEntry);
// Text readers give the bytes before the first zero, converted from the game's code page (control
// sequences kept) unless g_SaveTextIsUtf8. A negative length, or one past the end, is an overrun.
bool SaveReadByteText(std::string& text);
bool SaveReadShortText(std::string& text);
bool SaveReadLongText(std::string& text);
