// The map's block of a save body.
#include <string>

#include "data/files/map_data.h"
#include "data/save/save_buffer.h"
#include "localisation/localize.h"
#include "map/game_map.h"
#include "services/error_report.h"
#include "state/game_state.h"
#include "state/system_state.h"

namespace {

constexpr int kWrittenAutotileNames = 31;

int AutotileNamesOfVersion(int version) {
    if (version >= 138) return 31;
    if (version >= 115) return 15;
    return 7;
}

void WarnFewerEvents() {
    ReportError(LocalizeText("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
                LocalizeText("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                LocalizeText("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
}

}  // namespace

bool Game_Map::Save() const {
    SaveWriteI32(mapId);
    SaveWriteI32(scrollX);
    SaveWriteI32(scrollY);
    const int32_t w = mapData.info.width;
    const int32_t h = mapData.info.height;
    SaveWriteI32(w);
    SaveWriteI32(h);
    if (g_SystemState.mapTilesNotSaved != 0) {
        SaveWriteI32(-1);
    } else {
        for (int layer = 0; layer < 3; ++layer) {
            for (int x = 0; x < w; ++x) {
                for (int y = 0; y < h; ++y) SaveWriteI32(mapData.Cell(layer, x, y));
            }
        }
    }
    SaveWriteLongText(tilesetImageName);
    for (int i = 0; i < kWrittenAutotileNames; ++i) SaveWriteLongText(autotileNames[static_cast<size_t>(i)]);
    SaveWriteI32(static_cast<int32_t>(chipAttributes.size()));
    for (int32_t a : chipAttributes) SaveWriteI32(a);
    SaveWriteI32(static_cast<int32_t>(events.size()));
    for (const Game_Event& event : events) event.Save();
    for (int32_t v : zoomTween) SaveWriteI32(v);
    SaveWriteI32(0);  // the extra list is always written empty
    return true;
}

bool Game_Map::Load(bool setup) {
    const int version = g_SaveVersion;
    int32_t id = 0;
    if (!SaveReadI32(id)) return false;
    // A save made before any map was loaded holds -1: the next frame's map change loads the
    // requested map instead.
    if (setup && id != -1) Setup(id);
    mapId = id;
    if (!SaveReadI32(scrollX) || !SaveReadI32(scrollY)) return false;

    if (version >= 105) {
        int32_t w = 0;
        int32_t h = 0;
        if (!SaveReadI32(w) || !SaveReadI32(h)) return false;
        if (w < 1 || h < 1 || w > MapData::kMaxSide || h > MapData::kMaxSide ||
            int64_t{w} * h > MapData::kMaxCells) {
            g_SaveOverrun = 1;
            return false;
        }
        int32_t first = 0;
        if (!SaveReadI32(first)) return false;
        const int64_t cells = int64_t{3} * w * h;
        if (first == -1) {
            mapData.info.width = w;
            mapData.info.height = h;
            mapData.layers.assign(static_cast<size_t>(cells), 0);
            if (setup) g_GameState.mapLoadedByte = 1;
        } else {
            // The first cell is read already.
            if (!SaveCountFits(cells - 1, 4)) return false;
            mapData.info.width = w;
            mapData.info.height = h;
            mapData.layers.assign(static_cast<size_t>(cells), 0);
            mapData.layers[0] = first;
            for (int64_t i = 1; i < cells; ++i) {
                if (!SaveReadI32(mapData.layers[static_cast<size_t>(i)])) return false;
            }
            if (setup) g_GameState.mapLoadedByte = 0;
        }
    }

    if (!SaveReadLongText(tilesetImageName)) return false;
    const int names = AutotileNamesOfVersion(version);
    for (int i = 0; i < names; ++i) {
        if (!SaveReadLongText(autotileNames[static_cast<size_t>(i)])) return false;
    }

    int32_t n = 0;
    if (!SaveReadI32(n) || !SaveCountFits(n, version <= 99 ? 1 : 4)) return false;
    chipAttributes.resize(static_cast<size_t>(n), 0);
    for (int32_t& a : chipAttributes) {
        if (version <= 99) {
            uint8_t low = 0;
            if (!SaveReadU8(low)) return false;
            a = static_cast<int32_t>((static_cast<uint32_t>(a) & ~0xFFu) | low);
        } else if (!SaveReadI32(a)) {
            return false;
        }
    }
    // Older tilesets had 16 autotiles; the table's autotile part grows to 32.
    if (n > 16 && version < 138) chipAttributes.insert(chipAttributes.begin() + 16, 16, 0);

    int32_t e = 0;
    if (!SaveReadI32(e) || !SaveCountFits(e, Game_Character::kSmallestSaveBlock)) return false;
    if (events.size() < static_cast<size_t>(e) && setup) WarnFewerEvents();
    // An event the map lacks is made when the read reaches it, from one blank record: a count that
    // the bytes left only just allow would otherwise build every event before the first is read.
    // Room for all of them first, so that no event moves while the later ones are made.
    events.reserve(static_cast<size_t>(e));
    for (int32_t i = 0; i < e; ++i) {
        if (events.size() == static_cast<size_t>(i)) events.emplace_back(mapId, BlankMapEvent());
        if (!events[static_cast<size_t>(i)].Load()) return false;
    }

    if (version >= 114) {
        for (int32_t& v : zoomTween) {
            if (!SaveReadI32(v)) return false;
        }
    }

    int32_t m = 0;
    if (!SaveReadI32(m) || !SaveCountFits(m, 4)) return false;
    extraList.assign(static_cast<size_t>(m), 0);
    for (int32_t& v : extraList) {
        if (!SaveReadI32(v)) return false;
    }

    if (version < 115) {
        const int32_t tilesetId = mapData.info.tileSetId;
        if (tilesetId >= 0 && tilesetId < tileSets.GetCount()) {
            tileset = tileSets[tilesetId];
            chipAttributes = tileset.chipAttributes;
        }
    }
    return true;
}
