#include "data/files/common_event.h"


void CommonEventEditorData::ResetBlockB() {
    b1.assign(11, std::string());
    b2.assign(10, 0);
    b3.assign(10, {});
    b4.assign(10, {});
    b5.assign(5, 0);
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
