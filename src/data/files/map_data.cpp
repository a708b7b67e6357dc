#include "data/files/map_data.h"

#include "data/files/variable_compare.h"
#include "localisation/localize.h"

MapInfo::MapInfo() : name(LocalizeText("なし")) {}

void MapData::Clear() {
    info = MapInfo();
    events.clear();
    ResizeLayers();
}

void MapData::ResizeLayers() {
    // The sizes are checked by the reader before this runs; a record set up in code keeps to them.
    const size_t cells = static_cast<size_t>(info.width > 0 ? info.width : 0) *
                         static_cast<size_t>(info.height > 0 ? info.height : 0) * 3;
    layers.assign(cells, kEmptyCell);
}

int MapData::FindEventIndex(int32_t id) const {
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

namespace {

bool IsEventInformationCode(int32_t code) { return code >= 9190000 && code <= 9199999; }

// Event ids come from the map file; an id too large for the code range wraps instead of overflowing.
int32_t OwnCode(int32_t base, int32_t code, int32_t eventId) {
    return static_cast<int32_t>(base + 10 * static_cast<int64_t>(eventId) + code % 10);
}
int32_t OwnSelfVariable(int32_t code, int32_t eventId) { return OwnCode(1000000, code, eventId); }
int32_t OwnInformation(int32_t code, int32_t eventId) { return OwnCode(9100000, code, eventId); }

}  // namespace

int32_t RebaseLeftConditionCode(int32_t code, int32_t eventId) {
    if (code >= 1000000 && code <= 1199999) return OwnSelfVariable(code, eventId);
    if (IsEventInformationCode(code)) return OwnInformation(code, eventId);
    return code;
}

int32_t RebaseRightConditionCode(int32_t code, int32_t eventId) {
    if (code >= 1100000 && code <= 1199999) return OwnSelfVariable(code, eventId);
    if (IsEventInformationCode(code)) return OwnInformation(code, eventId);
    return code;
}

bool PageConditions::AreMetWith(int32_t eventId, const std::function<int32_t(int32_t)>& readValue) const {
    for (size_t i = 0; i < flags.size(); ++i) {
        // Slots are used from the first on: the first free one ends the test.
        if ((flags[i] & 1) == 0) return true;
        const int32_t v = readValue(RebaseLeftConditionCode(leftCodes[i], eventId));
        const int32_t c = readValue(RebaseRightConditionCode(rightCodes[i], eventId));
        if (!CompareVariableValues(flags[i] >> 4, v, c)) return false;
    }
    return true;
}
