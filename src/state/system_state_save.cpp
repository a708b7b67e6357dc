/*
 * Writes and reads the system state's part of a save body as one fixed sequence of fields.
 * SaveSystemState always emits the newest layout. LoadSystemState reads the same sequence through
 * PartReader, which skips each field newer than g_SaveVersion and reads nothing more once the body
 * runs out. Both functions must list fields in exactly the same order; a new field goes at the
 * same place in each, with a since version in the reader. Loading also applies a few fields at
 * once: mouse cursor visibility, the effect screen and the UI language.
 */
#include "state/system_state_save.h"

#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "data/save/save_buffer.h"
#include "kit/input.h"
#include "localisation/localize.h"
#include "state/system_state.h"
#include "text/upgrade_text_control_codes.h"

namespace {

// The System DB keeps its last ten BGM and BGS rows for sounds played by file name; those rows
// are not the same sound after a reload, so the save marks them -3.
constexpr int32_t kFileSoundRows = 10;
constexpr int32_t kPlayedByFileName = -3;
// Bodies at or below this version carry one extra 32-bit value after choiceShown; the loader reads
// it and throws it away.
constexpr int16_t kOldestWithExtraValue = 96;
// Short texts read with the upgrade flag from bodies older than this pass through
// UpgradeTextControlCodes.
constexpr int16_t kFirstWithCurrentCodes = 125;

// Any non-negative row within the last kFileSoundRows rows of the given System DB type becomes
// kPlayedByFileName; negative rows and earlier rows are written as they are. With 50 rows, row 42
// gives 42 >= 40, so -3 is written, while row 39 is kept.
int32_t SavedSoundRow(int32_t row, int32_t systemDbType) {
    if (row >= 0 && row >= g_SystemDb.GetDataCount(systemDbType) - kFileSoundRows) {
        return kPlayedByFileName;
    }
    return row;
}

// Writes the count first, then each entry as long text; PartReader::TextList reads this shape
// back.
void WriteTextList(const std::vector<std::string>& texts) {
    SaveWriteI32(static_cast<int32_t>(texts.size()));
    for (const std::string& text : texts) SaveWriteLongText(text);
}

// An empty string past the end, so the save can always write a fixed number of entries even when
// the list is shorter.
std::string TextAt(const std::vector<std::string>& texts, size_t index) {
    return index < texts.size() ? texts[index] : std::string();
}

// Reads fields in order; a field newer than the body's version is left alone. After the first
// overrun nothing more is read.
class PartReader {
public:
    // version_ is the body's save version; each field's since value is compared with it.
    explicit PartReader(int16_t version) : version_(version) {}

    bool ok() const { return ok_; }
    // Load uses this to guard side effects, so they run only when the body is new enough and
    // nothing has overrun.
    bool Has(int since) const { return ok_ && version_ >= since; }

    void U8(uint8_t& value, int since = 0) { Take(since, [&] { return SaveReadU8(value); }); }
    void I16(int16_t& value, int since = 0) { Take(since, [&] { return SaveReadI16(value); }); }
    void I32(int& value, int since = 0) {
        Take(since, [&] {
            int32_t raw = 0;
            if (!SaveReadI32(raw)) return false;
            value = raw;
            return true;
        });
    }
    void F32(float& value, int since = 0) { Take(since, [&] { return SaveReadF32(value); }); }
    // With upgrade set, a text from a body older than kFirstWithCurrentCodes has its control codes
    // converted as soon as it is read.
    void ShortText(std::string& value, int since, bool upgrade = false) {
        Take(since, [&] {
            if (!SaveReadShortText(value)) return false;
            if (upgrade && version_ < kFirstWithCurrentCodes) value = UpgradeTextControlCodes(std::move(value));
            return true;
        });
    }
    void LongText(std::string& value, int since) { Take(since, [&] { return SaveReadLongText(value); }); }
    // Each element goes through I32 on its own, so an overrun partway leaves the earlier elements
    // read and the later ones untouched.
    template <size_t N>
    void I32s(std::array<int, N>& values, int since = 0) {
        for (int& v : values) I32(v, since);
    }
    template <size_t N>
    void I16s(std::array<int16_t, N>& values, int since = 0) {
        for (int16_t& v : values) I16(v, since);
    }
    // Count, then entries: the list grows to the count, never shrinks.
    void TextList(std::vector<std::string>& list, int since) {
        int count = 0;
        if (!ReadCount(count, since)) return;
        // Entries past count keep their old values; a shorter saved list does not trim the vector.
        if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
        for (int i = 0; i < count && ok_; ++i) LongText(list[static_cast<size_t>(i)], since);
    }
    void IntList(std::vector<int>& list, int since) {
        int count = 0;
        if (!ReadCount(count, since)) return;
        if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
        for (int i = 0; i < count && ok_; ++i) I32(list[static_cast<size_t>(i)], since);
    }

private:
    template <typename Read>
    void Take(int since, Read read) {
        // A skipped or post-overrun field keeps whatever value the record already held.
        if (!ok_ || version_ < since) return;
        if (!read()) ok_ = false;
    }
    // Every entry takes at least four bytes; a count the rest of the body cannot hold is damage.
    bool ReadCount(int& count, int since) {
        if (!Has(since)) return false;
        I32(count, since);
        if (!ok_) return false;
        // A negative count is treated as empty: the list is left as it was and no entries are
        // read.
        if (count < 0) count = 0;
        if (!SaveCountFits(count, 4)) {
            ok_ = false;
            return false;
        }
        return true;
    }

    int16_t version_;
    bool ok_ = true;
};

// targets selects target, blurTarget, framesLeft and blurFramesLeft; otherwise start, blurStart,
// duration and blurDuration. Each layer gives six 32-bit values, layer a first. The save writes
// the targets block before the start block, and the loader must use the same order.
void WriteFilterBlock(const FilterLayer& a, const FilterLayer& b, bool targets) {
    for (const FilterLayer* layer : {&a, &b}) {
        const std::array<int, 3>& colour = targets ? layer->target : layer->start;
        for (int v : colour) SaveWriteI32(v);
        SaveWriteI32(targets ? layer->blurTarget : layer->blurStart);
        SaveWriteI32(targets ? layer->framesLeft : layer->duration);
        SaveWriteI32(targets ? layer->blurFramesLeft : layer->blurDuration);
    }
}

// Mirror of WriteFilterBlock: the same layer order, field order and targets flag must be used.
void ReadFilterBlock(PartReader& in, FilterLayer& a, FilterLayer& b, bool targets, int since) {
    for (FilterLayer* layer : {&a, &b}) {
        in.I32s(targets ? layer->target : layer->start, since);
        in.I32(targets ? layer->blurTarget : layer->blurStart, since);
        in.I32(targets ? layer->framesLeft : layer->duration, since);
        in.I32(targets ? layer->blurFramesLeft : layer->blurDuration, since);
    }
}

}  // namespace

// The order of writes is the format itself; it must match LoadSystemState call for call.
int SaveSystemState(const SystemState& s) {
    SaveWriteU8(s.headBytes[0]);
    SaveWriteU8(s.headBytes[1]);
    SaveWriteI32(s.playTimeSeconds);
    SaveWriteI32(s.keptValue);
    // System DB type 1 for BGM and 2 for BGS; a row played by file name is stored as -3.
    SaveWriteI32(SavedSoundRow(s.currentBgm, 1));
    SaveWriteI32(SavedSoundRow(s.currentBgs, 2));
    SaveWriteF32(s.speedFactor);
    SaveWriteI32(s.speedMode);
    for (int v : s.messageLayout) SaveWriteI32(v);
    for (int v : s.choiceSounds) SaveWriteI32(v);
    SaveWriteI32(s.choiceInitialCursor);
    // The three tone arrays go in the order current, target, start, which is the order load reads
    // them.
    for (const auto* tone : {&s.toneCurrent, &s.toneTarget, &s.toneStart}) {
        for (int16_t v : *tone) SaveWriteI16(v);
    }
    SaveWriteI16(s.toneFramesLeft);
    SaveWriteI16(s.toneDuration);
    for (int16_t v : s.flashColour) SaveWriteI16(v);
    SaveWriteI16(s.flashFramesLeft);
    SaveWriteI16(s.flashDuration);
    SaveWriteI32(s.baseFontSize);
    for (int v : s.farView) SaveWriteI32(v);
    for (int v : s.fog) SaveWriteI32(v);
    SaveWriteU8(s.autoMoveWhileEvents);
    SaveWriteI16(s.playerShadow);
    SaveWriteI32(s.keyRepeatFirst);
    SaveWriteI32(s.keyRepeatNext);
    SaveWriteI16(s.pauseCursorX);
    SaveWriteI16(s.pauseCursorY);
    SaveWriteI16(s.textInputX);
    SaveWriteI16(s.textInputY);
    SaveWriteI32(s.messageSpeed);
    SaveWriteI32(s.pictureTextSpeed);
    SaveWriteI32(s.messageWait);
    SaveWriteU8(s.choiceShown);
    SaveWriteI32(s.screenScroll);
    SaveWriteI32(s.textShadow);
    SaveWriteI32(s.messageMouseInput);
    SaveWriteI32(s.transitionGraphic);
    SaveWriteI32(s.transitionDuration);
    SaveWriteU8(s.transitionFlag);
    // A count followed by entries, so the length is free; the follower shadows are written the
    // same way.
    WriteTextList(s.partyTexts);
    SaveWriteI32(static_cast<int32_t>(s.followerShadows.size()));
    for (int v : s.followerShadows) SaveWriteI32(v);
    SaveWriteI32(s.choiceCursorDrawing);
    SaveWriteI32(s.farViewValue);
    SaveWriteI32(s.fogValue);
    SaveWriteI32(s.decideKeyRepeat);
    SaveWriteI32(s.cancelKeyRepeat);
    const KeyConfig& keys = s.keyConfig;
    for (int v : {keys.keyDecision, keys.padDecision, keys.keyCancel, keys.padCancel, keys.keySub, keys.padSub}) {
        SaveWriteI32(v);
    }
    SaveWriteI16(s.partySeparation);
    SaveWriteShortText(s.messagePrefix);
    SaveWriteShortText(s.messageSuffix);
    SaveWriteI32(s.frameCounter);
    for (int v : s.masterVolumes) SaveWriteI32(v);
    SaveWriteShortText(s.bgmFileName);
    SaveWriteI32(s.bgmEntryVolume);
    SaveWriteI32(s.bgmEntryPitch);
    SaveWriteI32(s.bgmEntryLoopMs);
    SaveWriteShortText(s.bgsFileName);
    SaveWriteI32(s.bgsEntryVolume);
    SaveWriteI32(s.bgsEntryPitch);
    SaveWriteI32(s.bgsEntryLoopMs);
    SaveWriteShortText(s.farViewFile);
    SaveWriteShortText(s.fogFile);
    SaveWriteU8(s.cursorShown);
    SaveWriteU8(s.partyDisplay);
    // Always three short texts, padded with empty strings when extraTexts holds fewer.
    for (size_t i = 0; i < 3; ++i) SaveWriteShortText(TextAt(s.extraTexts, i));
    SaveWriteI32(s.characterDrawOffset);
    SaveWriteI32(s.textInputAntialias);
    SaveWriteI32(s.moveRouteOption);
    SaveWriteI32(s.rubyFontSize);
    SaveWriteI32(s.tileRendering);
    SaveWriteI32(s.systemValue123);
    SaveWriteI32(s.fontThickness);
    SaveWriteI32(s.systemValue122);
    SaveWriteI32(s.mapTilesNotSaved);
    for (int v : s.diagonalMoveFix) SaveWriteI32(v);
    for (int v : s.playerCentreFix) SaveWriteI32(v);
    SaveWriteU8(s.povHatDirection);
    SaveWriteU8(s.leftStickDirection);
    SaveWriteI32(s.extendedZoomDrawing);
    SaveWriteI32(s.effectsActive);
    SaveWriteI32(s.layerA.mode);
    SaveWriteI32(s.layerB.mode);
    WriteFilterBlock(s.layerA, s.layerB, true);
    WriteFilterBlock(s.layerA, s.layerB, false);
    SaveWriteI32(s.effectValue);
    SaveWriteI32(s.choiceMarginX);
    SaveWriteI32(s.choiceMarginY);
    SaveWriteI32(s.uiLanguageOverride);
    SaveWriteLongText(s.windowTitleOverride);
    WriteTextList(s.fontFaceNames);
    // The writer does not report failure.
    return 1;
}

int LoadSystemState(SystemState& s) {
    // The whole body's version decides which fields exist, so the same reader is used for every
    // field below.
    PartReader in(g_SaveVersion);
    in.U8(s.headBytes[0]);
    in.U8(s.headBytes[1]);
    in.I32(s.playTimeSeconds);
    in.I32(s.keptValue);
    // Read as stored, so a -3 written for a file-name sound comes back as -3.
    in.I32(s.currentBgm);
    in.I32(s.currentBgs);
    in.F32(s.speedFactor);
    in.I32(s.speedMode);
    in.I32s(s.messageLayout);
    in.I32s(s.choiceSounds);
    in.I32(s.choiceInitialCursor);
    in.I16s(s.toneCurrent);
    in.I16s(s.toneTarget);
    in.I16s(s.toneStart);
    in.I16(s.toneFramesLeft);
    in.I16(s.toneDuration);
    in.I16s(s.flashColour);
    in.I16(s.flashFramesLeft);
    in.I16(s.flashDuration);
    in.I32(s.baseFontSize);
    in.I32s(s.farView);
    in.I32s(s.fog);
    in.U8(s.autoMoveWhileEvents);
    in.I16(s.playerShadow);
    in.I32(s.keyRepeatFirst);
    in.I32(s.keyRepeatNext);
    in.I16(s.pauseCursorX);
    in.I16(s.pauseCursorY);
    in.I16(s.textInputX);
    in.I16(s.textInputY);
    in.I32(s.messageSpeed);
    in.I32(s.pictureTextSpeed);
    in.I32(s.messageWait);
    in.U8(s.choiceShown);
    // Only old bodies hold this value; it is read so the fields after it line up.
    if (in.ok() && g_SaveVersion <= kOldestWithExtraValue) {
        int dropped = 0;
        in.I32(dropped);
    }
    in.I32(s.screenScroll);
    // The since values from here on rise in body order; fields that a version lacks keep their
    // prior values.
    in.I32(s.textShadow, 98);
    in.I32(s.messageMouseInput, 98);
    in.I32(s.transitionGraphic, 100);
    in.I32(s.transitionDuration, 100);
    in.U8(s.transitionFlag, 100);
    in.TextList(s.partyTexts, 100);
    in.IntList(s.followerShadows, 100);
    in.I32(s.choiceCursorDrawing, 100);
    in.I32(s.farViewValue, 100);
    in.I32(s.fogValue, 100);
    in.I32(s.decideKeyRepeat, 100);
    in.I32(s.cancelKeyRepeat, 100);
    KeyConfig& keys = s.keyConfig;
    for (int* v : {&keys.keyDecision, &keys.padDecision, &keys.keyCancel, &keys.padCancel, &keys.keySub, &keys.padSub}) {
        in.I32(*v, 101);
    }
    in.I16(s.partySeparation, 102);
    in.ShortText(s.messagePrefix, 103);
    in.ShortText(s.messageSuffix, 103);
    in.I32(s.frameCounter, 104);
    in.I32s(s.masterVolumes, 106);
    in.ShortText(s.bgmFileName, 108);
    in.I32(s.bgmEntryVolume, 108);
    in.I32(s.bgmEntryPitch, 108);
    in.I32(s.bgmEntryLoopMs, 108);
    in.ShortText(s.bgsFileName, 108);
    in.I32(s.bgsEntryVolume, 108);
    in.I32(s.bgsEntryPitch, 108);
    in.I32(s.bgsEntryLoopMs, 108);
    // File names from older bodies get their control codes upgraded like message texts.
    in.ShortText(s.farViewFile, 109, true);
    in.ShortText(s.fogFile, 109, true);
    if (in.Has(109)) {
        in.U8(s.cursorShown, 109);
        // The cursor is shown or hidden only when the byte was actually read.
        if (in.ok()) DxSetMouseCursorVisible(s.cursorShown);
    }
    in.U8(s.partyDisplay, 110);
    // Sized before the loop so the three indexed reads are in range; when Has(119) is false the
    // loop reads nothing.
    if (in.Has(119) && s.extraTexts.size() < 3) s.extraTexts.resize(3);
    for (size_t i = 0; i < 3; ++i) {
        if (in.Has(119)) in.ShortText(s.extraTexts[i], 119, true);
    }
    // Unlike most fields, this one is reset rather than kept when the body predates it.
    if (g_SaveVersion < 121) s.characterDrawOffset = 0;
    in.I32(s.characterDrawOffset, 121);
    in.I32(s.textInputAntialias, 122);
    if (g_SaveVersion < 124) s.moveRouteOption = 0;
    in.I32(s.moveRouteOption, 124);
    in.I32(s.rubyFontSize, 126);
    in.I32(s.tileRendering, 128);
    in.I32(s.systemValue123, 129);
    in.I32(s.fontThickness, 129);
    in.I32(s.systemValue122, 130);
    in.I32(s.mapTilesNotSaved, 131);
    in.I32s(s.diagonalMoveFix, 132);
    in.I32s(s.playerCentreFix, 132);
    in.U8(s.povHatDirection, 134);
    in.U8(s.leftStickDirection, 136);
    in.I32(s.extendedZoomDrawing, 137);
    in.I32(s.effectsActive, 137);
    in.I32(s.layerA.mode, 137);
    in.I32(s.layerB.mode, 137);
    ReadFilterBlock(in, s.layerA, s.layerB, true, 137);
    ReadFilterBlock(in, s.layerA, s.layerB, false, 137);
    // Run only when the 137 filter fields were all reached without overrun.
    if (in.Has(137)) s.EnsureEffectScreen();
    in.I32(s.effectValue, 138);
    in.I32(s.choiceMarginX, 138);
    in.I32(s.choiceMarginY, 138);
    in.I32(s.uiLanguageOverride, 138);
    // -1 leaves g_UiLanguage unchanged; any other value of zero or below selects 0 and any
    // positive value selects 1. For example, 2 selects 1 and -5 selects 0.
    if (in.Has(138) && s.uiLanguageOverride != -1) g_UiLanguage = s.uiLanguageOverride <= 0 ? 0 : 1;
    in.LongText(s.windowTitleOverride, 138);
    in.TextList(s.fontFaceNames, 138);
    // Fields read before an overrun stay in the record even when 0 is returned.
    return in.ok() ? 1 : 0;
}
