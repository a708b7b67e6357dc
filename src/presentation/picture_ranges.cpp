// The picture command's operations over number ranges: shows create the pictures they miss, in
// number order; moves, erases, effects and the rest touch the pictures that exist.
#include <cstdint>
#include <cstdlib>

#include "localisation/localize.h"
#include "map/game_map.h"
#include "presentation/picture_table.h"
#include "services/error_report.h"
#include "services/execution_position.h"
#include "services/processing_point.h"
#include "text/text_utils.h"

namespace {

// A save carries no more pictures (its count is a signed 16-bit value); shows and copies stop
// creating pictures there, whatever number range a variable asked for.
constexpr size_t kMostPictures = 32767;
constexpr int64_t kWarnedSpan = 9999;

std::array<int, 4> Stamp() { return {g_Map.mapId, g_CurrentEventId, g_CurrentCommonEventId, g_CurrentLine}; }

void WarnRange(int from, int to) {
    ReportError(LocalizeText("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
                std::string(IntToText(from)) + " - " + IntToText(to), BuildProcessingPointText());
}

Game_Picture& InsertAt(std::vector<Game_Picture>& list, size_t i, int number) {
    Game_Picture& p = *list.emplace(list.begin() + static_cast<std::ptrdiff_t>(i));
    p.number = number;
    return p;
}

// Every number of from..to gets a picture (the first of its number when a copy left an erased one
// behind it), created where it is missing while the table has room.
template <class Show>
void ShowRange(int from, int to, Show show) {
    bool warned = false;
    if (std::llabs(int64_t{from} - to) > kWarnedSpan) {
        WarnRange(from, to);
        warned = true;
    }
    std::vector<Game_Picture>& list = g_PictureTable.pictures;
    size_t i = static_cast<size_t>(g_PictureTable.FindFirstAtLeast(from));
    for (int64_t next = from; next <= to;) {
        while (i < list.size() && list[i].number < next) ++i;
        const bool exists = i < list.size() && list[i].number == next;
        if (!exists && list.size() >= kMostPictures) {
            if (!warned) WarnRange(from, to);
            warned = true;
            // Full: the rest of the range shows only the pictures that exist.
            if (i >= list.size() || list[i].number > to) break;
            next = list[i].number;
            continue;
        }
        Game_Picture& p = exists ? list[i] : InsertAt(list, i, static_cast<int>(next));
        show(p);
        p.lastShown = Stamp();
        ++i;
        ++next;
    }
}

template <class Op>
void WalkRange(int from, int to, Op op) {
    std::vector<Game_Picture>& list = g_PictureTable.pictures;
    for (size_t i = static_cast<size_t>(g_PictureTable.FindFirstAtLeast(from)); i < list.size(); ++i) {
        if (list[i].number < from) continue;
        if (list[i].number > to) break;
        op(list[i]);
    }
}

// A copy keeps the source's filter list but makes its own filtered image from the shared one.
void RefilterCopy(Game_Picture& p) {
    if (p.filteredImage == -1) return;
    p.imageHandle = p.unfilteredImage;
    p.cells = p.unfilteredCells;
    p.filteredImage = p.unfilteredImage = -1;
    p.unfilteredCells.clear();
    for (const std::vector<int>& filter : p.filters) p.ApplyFilter(filter);
}

}  // namespace

void ShowPicturesFromFile(int first, int last, const std::string& name, const PictureShow& show, bool windowFrame) {
    const int opcode = windowFrame ? 4 : 0;
    ShowRange(first, last, [&](Game_Picture& p) { p.ShowFromFile(show, opcode, name); });
}

void ShowPicturesExtended(int first, int last, const std::string& name, const PictureShow& show) {
    ShowRange(first, last, [&](Game_Picture& p) { p.ShowFourCorners(show, name); });
}

void ShowTextPictures(int first, int last, const std::string& text, const PictureShow& show) {
    ShowRange(first, last, [&](Game_Picture& p) { p.ShowText(show, text); });
}

void MovePictures(int first, int last, const PictureMove& move) {
    WalkRange(first, last, [&](Game_Picture& p) {
        p.Move(move);
        p.lastMoved = Stamp();
    });
}

void MovePicturesExtended(int first, int last, const PictureMove& move) {
    WalkRange(first, last, [&](Game_Picture& p) {
        p.MoveExtended(move);
        p.lastMoved = Stamp();
    });
}

void ErasePictures(int first, int last, int frames, int delay, int colour) {
    WalkRange(first, last, [&](Game_Picture& p) { p.Erase(frames, delay, colour); });
}

void ClearPictureDelays(int first, int last) {
    WalkRange(first, last, [](Game_Picture& p) { p.delayedCommands.clear(); });
}

void ChangePicturesColour(int first, int last, int kind, int value1, int value2, int value3, int frames) {
    switch (kind) {
    case 15:
    case 16: CopyPictureToRange(first, last, value1, kind == 16); return;
    case 1001:
    case 1002: WalkRange(first, last, [kind](Game_Picture& p) { p.maskEnabled = kind == 1001 ? 1 : 0; }); return;
    default:
        WalkRange(first, last, [&](Game_Picture& p) { p.ChangeColour(kind, value1, value2, value3, frames); });
        return;
    }
}

void CopyPictureToRange(int first, int last, int source, bool eraseSource) {
    // A reversed range copies nothing, as every other range command.
    if (last < first) return;
    std::vector<Game_Picture>& list = g_PictureTable.pictures;
    const auto at = static_cast<size_t>(g_PictureTable.FindFirstAtLeast(source));
    if (at >= list.size() || list[at].number != source) return;
    Game_Picture copy;
    copy.CopyFrom(list[at]);
    if (eraseSource) list[at].Erase(0, 0, 0);

    const int found = g_PictureTable.FindFirstAtLeast(first);
    size_t i = static_cast<size_t>(found > 0 ? found - 1 : 0);
    for (int64_t next = first; next <= last;) {
        // Pictures below the number wanted, erased ones a copy left behind included, stay as they are.
        while (i < list.size() && list[i].number < next) ++i;
        const bool exists = i < list.size() && list[i].number == next;
        if (!exists && list.size() >= kMostPictures) {
            if (i >= list.size() || list[i].number > last) break;
            next = list[i].number;
            continue;
        }
        if (exists) list[i].Erase(0, 0, 0);
        Game_Picture& p = *list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), copy);
        p.number = static_cast<int>(next);
        RefilterCopy(p);
        p.lastShown = Stamp();
        i += exists ? 2 : 1;
        ++next;
    }
}

int GetPicturePropertyByNumber(int number, int property) {
    const auto at = static_cast<size_t>(g_PictureTable.FindFirstAtLeast(number));
    if (at >= g_PictureTable.pictures.size() || g_PictureTable.pictures[at].number != number) {
        return property == 9 ? 0 : -1;
    }
    return g_PictureTable.pictures[at].GetProperty(property);
}
