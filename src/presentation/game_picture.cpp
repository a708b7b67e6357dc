/*
 * Writes one picture's save record and reads it back in exactly the same field order, with each
 * later block of fields present only from the save version that added it. When loading live, Load
 * restores the image or text metrics as soon as the source and divisions are read, then applies
 * the filters as they arrive. At the end it drops records that cannot show anything. The remaining
 * methods rebuild a picture's image and cell size from its name or text, and release or mark it
 * gone. Save and Load must change together, field for field.
 */
#include "presentation/game_picture.h"

#include <algorithm>
#include <cmath>

#include "data/save/save_buffer.h"
#include "interpreter/variables/variable_store.h"
#include "kit/kit.h"
#include "os/saturate.h"
#include "presentation/picture_image_cache.h"
#include "services/error_report.h"
#include "services/startup_state.h"
#include "state/system_state.h"
#include "text/upgrade_text_control_codes.h"

namespace {

// The stored string's length is read back as a signed 16-bit count that includes the zero.
constexpr size_t kSavedTextLimit = 32766;
// Cutting this many cells or more from one image is no picture a game shows; a save claiming it
// is damaged.
constexpr int64_t kMostCells = 10000;

void WriteInts(std::initializer_list<int> values) {
    for (int v : values) SaveWriteI32(v);
}

// On failure the target keeps its previous value.
bool ReadInt(int& value) {
    int32_t v = 0;
    if (!SaveReadI32(v)) return false;
    value = v;
    return true;
}

bool ReadInts(std::initializer_list<int*> fields) {
    for (int* f : fields) {
        if (!ReadInt(*f)) return false;
    }
    return true;
}

// Positions and zooms are stored as whole 32-bit numbers, so fractions are lost through a save.
bool ReadDouble(double& value) {
    int v = 0;
    if (!ReadInt(v)) return false;
    value = v;
    return true;
}

// Any nonzero byte reads as true.
bool ReadFlag(bool& value) {
    uint8_t v = 0;
    if (!SaveReadU8(v)) return false;
    value = v != 0;
    return true;
}

}  // namespace

bool Game_Picture::CountDownTime() {
    // Widening to 64 bits keeps a large frame step from overflowing; the result never goes below
    // -1, so 0 with a step of 2 becomes -1.
    framesLeft = static_cast<int>(std::max<int64_t>(int64_t{framesLeft} - g_FrameStep, -1));
    return true;
}

bool Game_Picture::Save() const {
    SaveWriteI32(number);
    SaveWriteU8(erasing ? 1 : 0);
    SaveWriteU8(erased ? 1 : 0);
    SaveWriteI16(anchor);
    SaveWriteU8(isText ? 1 : 0);
    SaveWriteU8(isWindowFrame ? 1 : 0);
    const std::string& source = isText ? text.sourceText : imageFile;
    SaveWriteShortText(std::string_view(source).substr(0, SaveCutPosition(source, kSavedTextLimit)));
    // Doubles are saturated because the record holds them as 32-bit integers.
    WriteInts({SaturateToInt32(x), SaturateToInt32(y), divX, divY, pattern, opacity, blendMode, framesLeft, duration,
               SaturateToInt32(zoomX), SaturateToInt32(zoomY), angle, colour[0], colour[1], colour[2], colourStart[0],
               colourStart[1], colourStart[2]});
    WriteInts({toneColour, toneStart, toneLeft, toneDuration, offsetX, offsetY, offsetXStart, offsetYStart,
               offsetLeft, offsetDuration, scaleCentreX, scaleCentreXStart, scaleCentreY, scaleCentreYStart,
               scaleLeft, scaleDuration, scalePercent, scalePercentStart});
    SaveWriteU8(scrollsWithMap ? 1 : 0);
    SaveWriteU8(tileFrame ? 1 : 0);
    SaveWriteU8(freeTransform ? 1 : 0);
    // All four x targets, then all four y targets, as Load's loop reads them.
    for (int k = 0; k < 4; ++k) SaveWriteI32(SaturateToInt32(cornerTarget[2 * k]));
    for (int k = 0; k < 4; ++k) SaveWriteI32(SaturateToInt32(cornerTarget[2 * k + 1]));
    WriteInts({blinkColour, blinkFrames, blinkCounter, blinkMode});
    WriteInts({zoomPulseX, zoomPulseY, zoomPulseCounter, zoomPulseHalf, zoomPulsePause});
    WriteInts({animFirst, animLast, animCountdown, animInterval, animMode, animPattern});
    // Entry 0 of each, the map, is not saved.
    WriteInts({lastShown[1], lastShown[2], lastShown[3], lastMoved[1], lastMoved[2], lastMoved[3]});
    WriteInts({shapeKind, shapeParam, filled});
    WriteInts({pivotX, pivotXStart, pivotY, pivotYStart, pivotDuration, pivotLeft, zoomFactorX, zoomFactorXStart,
               zoomFactorY, zoomFactorYStart, zoomFactorDuration, zoomFactorLeft, extraAngle, extraAngleStart,
               extraAngleDuration, extraAngleLeft});
    // Written between the pivot block and the opacity block; Load reads all three in one list.
    SaveWriteI32(nearestNeighbour);
    WriteInts({extraOpacity, extraOpacityStart, extraOpacityDuration, extraOpacityLeft});
    WriteInts({moviePosition, moviePlaying, movieLoop, movieVolume, movieSpeed});
    // A filter count, then each filter's own size followed by its values.
    SaveWriteI32(static_cast<int32_t>(filters.size()));
    for (const std::vector<int>& filter : filters) {
        SaveWriteI32(static_cast<int32_t>(filter.size()));
        for (int v : filter) SaveWriteI32(v);
    }
    WriteInts({maskEnabled, screenshotSource, cutEnabled, cutX, cutWidth, cutY, cutHeight});
    return true;
}

bool Game_Picture::Load(bool live) {
    int16_t storedAnchor = 0;
    // The anchor is stored as 16 bits.
    if (!ReadInt(number) || !ReadFlag(erasing) || !ReadFlag(erased) || !SaveReadI16(storedAnchor)) return false;
    anchor = storedAnchor;
    std::string source;
    if (!ReadFlag(isText) || !ReadFlag(isWindowFrame) || !SaveReadShortText(source)) return false;
    if (isText) {
        // Text from saves older than version 125 has its control codes upgraded.
        text.sourceText = g_SaveVersion < 125 ? UpgradeTextControlCodes(source) : source;
    } else {
        imageFile = source;
    }
    if (!ReadDouble(x) || !ReadDouble(y) || !ReadInts({&divX, &divY})) return false;

    bool tooManyCells = false;
    // A window frame's divisions are its pixel size and are left unclamped. Other pictures get at
    // least one cell each way, which keeps the division at 519 safe, and the product is taken in
    // 64 bits: 100 × 100 = 10000 is already too many.
    if (!isWindowFrame) {
        divX = std::max(divX, 1);
        divY = std::max(divY, 1);
        tooManyCells = int64_t{divX} * divY >= kMostCells;
    }
    // The image is rebuilt before the rest of the record is read, because the filters read later
    // act on it.
    if (live && !tooManyCells) {
        if (!isText && !imageFile.empty()) {
            if (isWindowFrame) {
                // A name starting with '<' is a shape keyword, not a file.
                if (imageFile[0] != '<') {
                    LoadImageFromName();
                    if (imageHandle != 0) blank = false;
                } else {
                    blank = false;  // a shape draws itself
                }
            } else {
                LoadImageFromName();
                if (imageHandle != 0) {
                    blank = false;
                    // The cell size is the image size split by the divisions: 640 × 480 over 4 × 2
                    // gives 160 × 240.
                    DxGetImageSize(imageHandle, &previousCellWidth, &previousCellHeight);
                    previousCellWidth /= divX;
                    previousCellHeight /= divY;
                }
            }
        } else if (isText) {
            blank = false;
            MeasureText();
        }
    }

    if (!ReadInts({&pattern, &opacity, &blendMode, &framesLeft, &duration}) || !ReadDouble(zoomX) ||
        !ReadDouble(zoomY) || !ReadInts({&angle, &colour[0], &colour[1], &colour[2], &colourStart[0],
                                         &colourStart[1], &colourStart[2]})) {
        return false;
    }
    const int version = g_SaveVersion;
    // A save older than a block's version leaves those fields with whatever values they held
    // before Load.
    if (version >= 105 &&
        !ReadInts({&toneColour, &toneStart, &toneLeft, &toneDuration, &offsetX, &offsetY, &offsetXStart,
                   &offsetYStart, &offsetLeft, &offsetDuration, &scaleCentreX, &scaleCentreXStart, &scaleCentreY,
                   &scaleCentreYStart, &scaleLeft, &scaleDuration, &scalePercent, &scalePercentStart})) {
        return false;
    }
    if (version >= 107 && !ReadFlag(scrollsWithMap)) return false;
    if (version >= 114) {
        if (!ReadFlag(tileFrame) || !ReadFlag(freeTransform)) return false;
        for (int k = 0; k < 8; ++k) {
            // Four x targets, then four y targets.
            if (!ReadDouble(cornerTarget[static_cast<size_t>(k < 4 ? 2 * k : 2 * (k - 4) + 1)])) return false;
        }
    }
    if (version >= 115 && !ReadInts({&blinkColour, &blinkFrames, &blinkCounter, &blinkMode})) return false;
    if (version >= 116 && !ReadInts({&zoomPulseX, &zoomPulseY, &zoomPulseCounter, &zoomPulseHalf, &zoomPulsePause})) {
        return false;
    }
    if (version >= 117) {
        if (!ReadInts({&animFirst, &animLast, &animCountdown, &animInterval, &animMode, &animPattern})) return false;
        // A running animation's countdown never passes its interval; one that did would hold the
        // next cell back for as many frames (2^31 for a damaged save).
        if (animInterval > 0) animCountdown = std::min(animCountdown, animInterval);
    }
    if (version >= 115 && !ReadInts({&lastShown[1], &lastShown[2], &lastShown[3], &lastMoved[1], &lastMoved[2],
                                     &lastMoved[3]})) {
        return false;
    }
    if (version >= 118 && !ReadInts({&shapeKind, &shapeParam, &filled})) return false;
    if (version >= 129 &&
        !ReadInts({&pivotX, &pivotXStart, &pivotY, &pivotYStart, &pivotDuration, &pivotLeft, &zoomFactorX,
                   &zoomFactorXStart, &zoomFactorY, &zoomFactorYStart, &zoomFactorDuration, &zoomFactorLeft,
                   &extraAngle, &extraAngleStart, &extraAngleDuration, &extraAngleLeft, &nearestNeighbour,
                   &extraOpacity, &extraOpacityStart, &extraOpacityDuration, &extraOpacityLeft})) {
        return false;
    }
    if (version >= 135) {
        if (!ReadInts({&moviePosition, &moviePlaying, &movieLoop, &movieVolume, &movieSpeed})) return false;
        // Marks the movie for restoring once frames run again.
        movieRestorePending = 1;
    }
    if (version >= 137) {
        int count = 0;
        if (!ReadInt(count)) return false;
        // A negative count, or one that SaveCountFits rejects for 4-byte entries, flags an overrun
        // instead of allocating.
        if (count < 0 || !SaveCountFits(count, 4)) {
            g_SaveOverrun = 1;
            return false;
        }
        filters.assign(static_cast<size_t>(count), {});
        for (std::vector<int>& filter : filters) {
            int size = 0;
            if (!ReadInt(size)) return false;
            if (size < 0 || !SaveCountFits(size, 4)) {
                g_SaveOverrun = 1;
                return false;
            }
            filter.assign(static_cast<size_t>(size), 0);
            for (int& v : filter) {
                if (!ReadInt(v)) return false;
            }
            // A snapshot holds no image to filter; it keeps the list for when it is applied.
            if (live) ApplyFilter(filter);
        }
        if (!ReadInts({&maskEnabled, &screenshotSource, &cutEnabled, &cutX, &cutWidth, &cutY, &cutHeight})) {
            return false;
        }
        // Runs only once the cut fields are read.
        KeepCutSize();
        // anchorStart is only set from saves of version 137 or later.
        anchorStart = anchor;
    }
    // A screenshot cannot be restored from a save, and a picture without a source shows nothing.
    // The table that reads the record releases what a live one held.
    if ((!isText && imageFile.empty()) || screenshotSource >= 1 || tooManyCells) Drop();
    return true;
}

void Game_Picture::LoadImageFromName() {
    if (isWindowFrame) {
        // LoadPictureImage cuts a window frame into 3 × 3 cells and overwrites the divisions, so
        // its size is put back afterwards.
        const int w = divX, h = divY;
        LoadPictureImage(3, 3, imageFile);
        divX = w;
        divY = h;
    } else {
        LoadPictureImage(divX, divY, imageFile);
    }
}

void Game_Picture::KeepCutSize() {
    if (cutEnabled == 0) return;
    // Both the current and previous cell sizes take the smaller value: a 160-pixel cell with a
    // 100-pixel cut becomes 100.
    cellWidth = previousCellWidth = std::min(cutWidth, cellWidth);
    cellHeight = previousCellHeight = std::min(cutHeight, cellHeight);
}

void Game_Picture::RebuildFromName() {
    // -1 means the picture has no filtered copy.
    if (filteredImage != -1) {
        // The copy is made again from the new image; the old one may outlive a screen change.
        DeleteFilteredCopy();
        unfilteredCells.clear();
    }
    LoadImageFromName();
    // Filters still waiting for an image (its file was missing) take this one, as a load would.
    for (const std::vector<int>& filter : filters) ApplyFilter(filter);
    KeepCutSize();
}

void Game_Picture::MeasureText() {
    // The speed is taken from the system state at the moment of measuring.
    text.speed = g_SystemState.pictureTextSpeed;
    int w = 0, h = 0;
    text.Measure(w, h);
    cellWidth = previousCellWidth = w;
    cellHeight = previousCellHeight = h;
}

// The name is released first, then the images; Drop runs last because it only zeroes the handle
// fields.
void Game_Picture::ReleaseNow() {
    RegisterPictureImageName(0, number, imageFile);
    ReleaseImages();
    Drop();
}

// Frees nothing, so any handle still held must be released elsewhere before this.
void Game_Picture::Drop() {
    erased = true;
    blank = true;
    imageHandle = previousImageHandle = 0;
}
