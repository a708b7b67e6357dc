#pragma once
// The values the data formats leave to us: the data-file scrambler's strides and random bit field,
// how a key byte seeds the generator, the archive key texts and the key-list file's layout. This is
// their one home; every reader and the test writers take them from here. They are read once from
// "DataFormat.ini" in the game folder when present (README, "Data format settings") and are never
// logged or shown.
#include <cstdint>
#include <string>

struct DataFormatSettings {
    // Data-file scrambler: pass i visits every scrambleStrides[i]-th byte from the region's start.
    int scrambleStrides[3] = {1, 2, 3};
    // The byte XORed in: (rand() >> randShift) masked to randBits bits. Shared with the key list.
    int randShift = 0;
    int randBits = 8;
    // A key byte (or key-list seed byte) handed to srand as a signed char, sign-extended.
    bool signExtendSeeds = true;

    // Database ".dat" files of the newer form: the generator is seeded with this while the header's
    // extra block is consumed (it only advances the generator).
    int headerBlockSeed = 0;

    // Archive key of archives opened without a key text, and what short key texts are padded with.
    std::string defaultKeyText = "QKZWMBVX";
    // The start-up's own key text, used when no key-list file supplies one.
    std::string runtimeKeyText;

    // Key-list file.
    int keyListMinSize = 256;  // shorter files are rejected; bytes past it are ignored
    int keyListSeedOffset = 0;
    int keyListExtensionOffset = 1;
    int keyListCountOffset = 2;
    int keyListMaxCount = 128;
    int keyListRegionStart = 16;  // scrambled region, end exclusive
    int keyListRegionEnd = 240;
    int keyListKeyStart = 16;  // key character i at keyStart + i * (keySpan / count)
    int keyListKeySpan = 128;
    int keyListMarkerOffset = 240;
    int keyListMarkerValue = 0x5A;

    // The byte of one rand() result that is XORed in.
    uint8_t XorByte(int randResult) const {
        return static_cast<uint8_t>((randResult >> randShift) & ((1 << randBits) - 1));
    }
    // The srand argument for a key byte.
    uint32_t Seed(uint8_t keyByte) const {
        return signExtendSeeds ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(keyByte)))
                               : static_cast<uint32_t>(keyByte);
    }
};

// Loaded from the settings file on first use.
const DataFormatSettings& GetDataFormatSettings();
// Reads "DataFormat.ini" of the game folder again; values that are missing or out of range keep
// their defaults. False when there is no such file.
bool LoadDataFormatSettings();
// Replaces every value (tests, tools).
void SetDataFormatSettings(const DataFormatSettings& settings);
// Parses settings text over the defaults (the file's contents).
DataFormatSettings ParseDataFormatSettings(const std::string& text);
