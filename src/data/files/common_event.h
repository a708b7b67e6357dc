#pragma once
// Common events: the game's shared, numbered event programs.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "data/files/data_read_cursor.h"
#include "data/files/event_command.h"

// The editor's blocks stored after a common event's commands, named by their place in the record.
// Held as read; nothing in the runtime reads them.
//
// Block B's lists have default sizes (11 texts, 10 bytes, 10 lists, 10 lists, 5 values) of empty
// entries. A list holds only the entries a file stored: the entries up to its default size that it
// lacks are empty, so a record costs nothing for entries no file holds.
struct CommonEventEditorData {
    // Block B's lists back at their default sizes (emptied).
    void ResetBlockB();

    std::vector<uint8_t> byteList;     // grows only; empty stands for its default, one byte 0
    std::string text;                  // present when the byte list count is 1 or more
    std::vector<std::string> b1;
    std::vector<uint8_t> b2;
    std::vector<std::vector<std::string>> b3;
    std::vector<std::vector<int32_t>> b4;
    std::vector<int32_t> b5;
    int32_t cValue = 0;
    std::vector<std::string> cTexts;  // 100 once block C was read
    std::string dText;
    std::string eText;
};

struct CommonEvent {
    CommonEvent() { AppendEmptyCommand(); }

    int32_t id = 0;          // the slot index; readers overwrite the stored id
    std::string name;
    uint8_t trigger = 0x20;  // low nibble: 0 call only, 1 auto start, 2 parallel, 3 parallel always;
                             // high nibble: the comparison of the run condition
    int32_t conditionCode = 2000000;
    int32_t conditionValue = 0;
    uint8_t optionBytes[2] = {0, 0};
    CommandList commands;
    CommonEventEditorData editorData;
    int32_t returnSelfIndex = -1;  // self variable 0..99 a call returns; -1 none

    void AppendEmptyCommand() { commands.emplace_back(); }

    // One record at the data-file read cursor. True when complete, and also after the version
    // message; false when the record cannot be read (a zero marker, damaged data), partly filled.
    bool Read();
};

// Indexed by id. Elements never move when the list grows at the end, so holders of a common event
// or its commands keep valid references while ".common" files are appended.
class CommonEventList {
public:
    CommonEventList() { Resize(1); }

    int size() const { return static_cast<int>(events_.size()); }
    bool empty() const { return events_.empty(); }
    CommonEvent& operator[](int index) { return events_[static_cast<size_t>(index)]; }
    const CommonEvent& operator[](int index) const { return events_[static_cast<size_t>(index)]; }

    void EnsureOne() {
        if (events_.empty()) Resize(1);
    }
    // One default event at the end, numbered by its slot.
    CommonEvent& Append();
    // Grows with default events or shrinks; contents of the events that stay are kept; ids become
    // 0..n-1.
    void Resize(int n);
    void Clear() { events_.clear(); }

private:
    std::deque<CommonEvent> events_;
};

extern CommonEventList g_CommonEvents;
// Common-event name to id.
extern std::map<std::string, int> g_CommonEventNameIndex;
// ".common" file name to the id of the first common event it added.
extern std::map<std::string, int> g_CommonEventNameCache;

// Empties the name index, then enters every common event with a non-empty name in id order, so
// that of two events with one name the later id wins.
void RebuildCommonEventNameIndex();

// Reads the data folder's "BasicData/CommonEvent.dat" into g_CommonEvents. Callers first make sure
// the list is not empty.
[[nodiscard]] DataFileLoad LoadCommonEventFile();
// Reads "BasicData/CommonEvent.dat" again into g_CommonEvents, in place (lists running or held by
// interpreters stay where they are), empties the ".common" cache and rebuilds the name index, even
// when the read fails. The one way to read the file in a running program; callers accelerate.
DataFileLoad ReloadCommonEvents();
// A ".common" file holds a few exported events; one that claims more records than this is refused,
// as every record is copied into the list and the variable store.
constexpr int32_t kMaxCommonFileRecords = 10000;
// Reads a ".common" file into g_CommonEvents from slot `firstSlot` on. Returns the number of events
// read, or -1 (missing, refused or damaged file: g_CommonEvents is then unchanged).
int LoadCommonFile(const std::string& path, int firstSlot);
// The same from the file's bytes (the path form finds and reads the file, then does this).
int LoadCommonFileFromMemory(std::vector<uint8_t> bytes, int firstSlot);
