#include "data/files/map_data.h"

#include "data/files/variable_codes.h"
#include "data/files/variable_compare.h"
#include "localisation/localize.h"

MapInfo::MapInfo() : name(LocalizeText("なし")) {}

const std::shared_ptr<const MapEventData>& BlankMapEvent() {
    static const std::shared_ptr<const MapEventData> kBlank = std::make_shared<const MapEventData>();
    return kBlank;
}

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

int32_t RebaseLeftConditionCode(int32_t code, int32_t eventId) {
    if (code >= kMapSelfCodes.first && code <= kThisEventSelfCodes.last) return MapEventSelfCode(eventId, code);
    return RebaseThisEventCode(code, eventId);
}

int32_t RebaseRightConditionCode(int32_t code, int32_t eventId) { return RebaseThisEventCode(code, eventId); }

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
