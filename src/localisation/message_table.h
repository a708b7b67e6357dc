#pragma once
// The fixed message table: every user-visible message by its Japanese wording, with its English
// text. Both are UTF-8. The data lives in message_table.txt and is compiled in by generate.cmake.
#include <span>

struct MessageTableEntry {
    const char* key;      // the Japanese wording, exactly as callers write it
    const char* english;  // same conversion specifications as the key, in the same order
};

std::span<const MessageTableEntry> GetMessageTable();
