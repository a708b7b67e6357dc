// A character's block of a save body: every field written at the newest version, read back
// field by field as far as the save's version goes.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "data/save/save_buffer.h"
#include "localisation/localize.h"
#include "map/game_character.h"
#include "services/startup_state.h"
#include "text/text_convert.h"

namespace {

// Cut on a UTF-8 boundary so that the int16 length never wraps.
std::string_view SavableName(std::string_view name) {
    // A name at or under the limit is kept whole. A longer one is cut at the limit and then walked
    // back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so a multi-byte
    // character that straddles the limit is dropped entirely rather than split.
    if (name.size() <= Game_Character::kLongestSavedName) return name;
    size_t end = Game_Character::kLongestSavedName;
    while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

void WriteShortName(std::string_view name) {
    const std::string_view kept = SavableName(name);
    // The stored length counts the trailing zero, so "ab" is written as 3, 'a', 'b', 0.
    // ReadShortName expects exactly this layout.
    SaveWriteI16(static_cast<int16_t>(kept.size() + 1));
    SaveWriteBytes(kept.data(), static_cast<int32_t>(kept.size()));
    SaveWriteU8(0);
}

// An int16 length that counts the zero, then the bytes; the name ends at its first zero. A length
// below 1 is damage.
bool ReadShortName(std::string& name) {
    int16_t length = 0;
    if (!SaveReadI16(length)) return false;
    // A bad length sets g_SaveOverrun and is rejected before the buffer is allocated, so a damaged
    // count never sizes a string.
    if (length < 1 || !SaveCountFits(length, 1)) {
        g_SaveOverrun = 1;
        return false;
    }
    std::string raw(static_cast<size_t>(length), '\0');
    if (!SaveReadBytes(raw.data(), length)) return false;
    // The strlen trim also drops the trailing zero that WriteShortName appends, so a round trip of
    // "ab" gives back a two-byte string.
    raw.resize(std::strlen(raw.c_str()));
    name = std::move(raw);
    return true;
}

// Succeeds only when Read returns true and no overrun has been flagged, so an overrun raised
// inside the route read fails the load even if Read itself reports success.
bool ReadRoute(MoveRoute& route) { return route.Read(true) && g_SaveOverrun == 0; }

// A field newer than the save keeps its present value.
template <typename T>
bool ReadIf(int since, T& value) {
    // The field's size picks the reader: 1 byte reads U8, 2 bytes reads I16, anything else reads
    // I32. With since 112 and a version-111 save, nothing is consumed and true is returned.
    if (g_SaveVersion < since) return true;
    if constexpr (sizeof(T) == 1) {
        return SaveReadU8(value);
    } else if constexpr (sizeof(T) == 2) {
        return SaveReadI16(value);
    } else {
        return SaveReadI32(value);
    }
}

}  // namespace

// The write order here must match the read order in Load exactly. A new field goes at the end on
// both sides and gets a version gate in Load.
bool Game_Character::Save() const {
    SaveWriteI32(id);
    SaveWriteI32(x);
    SaveWriteI32(y);
    SaveWriteI32(height);
    SaveWriteU8(erased);
    SaveWriteI32(tileId);
    WriteShortName(charaChipFile);
    SaveWriteI16(opacity);
    SaveWriteI16(blendMode);
    SaveWriteI16(direction);
    SaveWriteI16(pattern);
    SaveWriteU8(forcedRoute);
    SaveWriteU8(through);
    route.WriteToSave();
    savedRoute.WriteToSave();
    SaveWriteI16(moveType);
    SaveWriteI16(speed);
    SaveWriteI16(frequency);
    SaveWriteI16(animationSpeed);
    SaveWriteI16(routePosition);
    SaveWriteI16(savedRoutePosition);
    SaveWriteU8(directionFix);
    SaveWriteU8(alwaysOnTop);
    SaveWriteU8(turnedToPlayer);
    SaveWriteI32(static_cast<int32_t>(reservedList.size()));
    for (int32_t v : reservedList) SaveWriteI32(v);
    SaveWriteU8(walkAnimation);
    SaveWriteU8(idleAnimation);
    SaveWriteI32(flashColour);
    SaveWriteI32(flashPeriod);
    SaveWriteI32(flashPhase);
    SaveWriteI32(flashMode);
    SaveWriteI32(stepWidth);
    SaveWriteI32(opacityOffsetTarget);
    SaveWriteI32(opacityFadeDuration);
    SaveWriteI32(opacityFadeFramesLeft);
    // SetOverlayChip keeps at most five entries.
    SaveWriteI16(static_cast<int16_t>(std::min<size_t>(overlayChips.size(), 5)));
    // Writes the same first five entries that the count above promises, so the reader never
    // expects more names than exist.
    for (size_t i = 0; i < overlayChips.size() && i < 5; ++i) WriteShortName(overlayChips[i]);
    SaveWriteI32(fixedCell);
    SaveWriteU8(masked);
    SaveWriteI32(pixelOffsetX);
    SaveWriteI32(pixelOffsetY);
    SaveWriteI32(animateInPlace);
    return true;
}

bool Game_Character::Load() {
    // Starting from the present cell means that, if a read fails, SetCell applies only the
    // coordinates read so far. If neither coordinate was read, SetCell does nothing because the
    // cell is unchanged.
    int32_t cellX = x;
    int32_t cellY = y;
    const bool read = SaveReadI32(id) && SaveReadI32(cellX) && SaveReadI32(cellY);
    SetCell(cellX, cellY);
    if (!read || !SaveReadI32(height) || !SaveReadU8(erased)) return false;
    // The drawn position is rebuilt from the cell as x * tile size * 2 in 64 bits; x = 3 with a
    // tile size of 16 gives 96.
    realX = static_cast<int32_t>(int64_t{x} * g_TileSize * 2);
    realY = static_cast<int32_t>(int64_t{y} * g_TileSize * 2);
    if (!SaveReadI32(tileId)) return false;
    std::string name;
    if (!ReadShortName(name)) return false;
    // Names from saves whose text is not UTF-8 are converted from the code page's locale before
    // use.
    if (g_SaveTextIsUtf8 == 0) name = CodedLocaleTextToUtf8(name, g_LocaleNames[g_TextCodePage]);
    SetCharaChipFile(name);
    if (!SaveReadI16(opacity) || !SaveReadI16(blendMode) || !SaveReadI16(direction) || !SaveReadI16(pattern) ||
        !SaveReadU8(forcedRoute) || !SaveReadU8(through)) {
        return false;
    }
    if (!ReadRoute(route) || !ReadRoute(savedRoute)) return false;
    if (!SaveReadI16(moveType) || !SaveReadI16(speed) || !SaveReadI16(frequency) || !SaveReadI16(animationSpeed) ||
        !SaveReadI16(routePosition) || !SaveReadI16(savedRoutePosition) || !SaveReadU8(directionFix) ||
        !SaveReadU8(alwaysOnTop) || !SaveReadU8(turnedToPlayer)) {
        return false;
    }
    int32_t count = 0;
    if (!SaveReadI32(count)) return false;
    // Each entry takes four bytes. The count is checked before assign, so a damaged count fails
    // with g_SaveOverrun set instead of allocating.
    if (count < 0 || !SaveCountFits(count, 4)) {
        g_SaveOverrun = 1;
        return false;
    }
    reservedList.assign(static_cast<size_t>(count), 0);
    for (int32_t& value : reservedList) {
        if (!SaveReadI32(value)) return false;
    }
    // Each gate names the first save version that holds those fields. In an older save they keep
    // their present values and no bytes are consumed.
    if (!ReadIf(112, walkAnimation) || !ReadIf(112, idleAnimation)) return false;
    if (!ReadIf(115, flashColour) || !ReadIf(115, flashPeriod) || !ReadIf(115, flashPhase) ||
        !ReadIf(115, flashMode)) {
        return false;
    }
    if (!ReadIf(120, stepWidth)) return false;
    if (!ReadIf(133, opacityOffsetTarget) || !ReadIf(133, opacityFadeDuration) ||
        !ReadIf(133, opacityFadeFramesLeft)) {
        return false;
    }
    if (g_SaveVersion >= 138) {
        int16_t overlays = 0;
        if (!SaveReadI16(overlays)) return false;
        // Each entry takes at least its length and a zero.
        if (overlays < 0 || !SaveCountFits(overlays, 3)) {
            g_SaveOverrun = 1;
            return false;
        }
        // Sized up front so that slot i can be filled in order. Each name is also passed to
        // SetOverlayChip under its 1-based slot number.
        overlayChips.assign(static_cast<size_t>(overlays), std::string());
        for (int i = 0; i < overlays; ++i) {
            std::string overlay;
            if (!ReadShortName(overlay)) return false;
            if (overlayChips.size() <= static_cast<size_t>(i)) overlayChips.resize(static_cast<size_t>(i) + 1);
            overlayChips[static_cast<size_t>(i)] = overlay;
            SetOverlayChip(i + 1, overlay);
        }
        if (!SaveReadI32(fixedCell) || !SaveReadU8(masked) || !SaveReadI32(pixelOffsetX) || !SaveReadI32(pixelOffsetY)) {
            return false;
        }
    }
    // An older save keeps the present offsets; the character still stands on its cell plus them.
    realX = static_cast<int32_t>(realX + int64_t{pixelOffsetX} * 4);
    realY = static_cast<int32_t>(realY + int64_t{pixelOffsetY} * 4);
    // The load's result is the read of the last field, which is true for saves older than 139. A
    // pixelOffsetX of 3 has already added 12 to realX above.
    return ReadIf(139, animateInPlace);
}
