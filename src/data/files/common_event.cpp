/*
 * Keeps each common event's id equal to its slot as the list grows or shrinks, empties the
 * editor's block B lists, and rebuilds the name-to-id index.
 */
#include "data/files/common_event.h"


void CommonEventEditorData::ResetBlockB() {
    b1.clear();
    b2.clear();
    b3.clear();
    b4.clear();
    b5.clear();
}

CommonEvent& CommonEventList::Append() {
    CommonEvent& event = events_.emplace_back();
    // size() already counts the new event, so its slot is size() - 1: a list of 3 appends slot 3.
    event.id = size() - 1;
    return event;
}

void CommonEventList::Resize(int n) {
    if (n < 0) n = 0;
    events_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) events_[static_cast<size_t>(i)].id = i;
}

void RebuildCommonEventNameIndex() {
    g_CommonEventNameIndex.clear();
    for (int i = 0; i < g_CommonEvents.size(); ++i) {
        const std::string& name = g_CommonEvents[i].name;
        if (!name.empty()) g_CommonEventNameIndex[name] = i;
    }
}
