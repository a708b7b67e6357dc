#include "support/game_dat_writer.h"

#include "support/data_file_writer.h"

namespace dunro_test {

std::vector<int8_t> DefaultGameDatBytes() {
    return {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
}

std::vector<int16_t> DefaultGameDatShorts() {
    return {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 313, 0, 0, 0};
}

std::vector<uint8_t> BuildGameDat(const GameDatFixture& f) {
    const std::vector<int8_t> bytes = f.bytes.empty() ? DefaultGameDatBytes() : f.bytes;
    const std::vector<int16_t> shorts = f.shorts.empty() ? DefaultGameDatShorts() : f.shorts;
    // Absolute offsets count from the file's start, so the header and the newer form's extra
    // block come first.
    const size_t lead = 10 + (f.form == DataFileForm::kNewer ? 5 + 4 + 5 : 0);  // writer's extra block: "extra"

    DataBodyWriter body;
    body.Int(static_cast<int32_t>(bytes.size()));
    for (int8_t b : bytes) body.Byte(b);
    body.Int(static_cast<int32_t>(f.strings.size()));
    for (const std::string& s : f.strings) body.String(s);
    const size_t endOffsetField = body.Size();
    body.Int(0);  // E, patched below
    body.Int(static_cast<int32_t>(f.spread.size()));
    body.Int(static_cast<int32_t>(shorts.size()));
    for (int16_t s : shorts) body.Short(s);
    const size_t offsetsField = body.Size();
    body.Int(0).Int(0);  // A, B, patched below
    const size_t arrayA = lead + body.Size();
    const size_t arrayB = arrayA + 2 * f.spread.size();
    const size_t pool = arrayB + 2 * f.spread.size();
    // P[i] + Q[i] = the pool offset of byte i, split unevenly so both arrays matter.
    for (size_t i = 0; i < f.spread.size(); ++i) body.Short(static_cast<int>((pool + i) / 3));
    for (size_t i = 0; i < f.spread.size(); ++i) body.Short(static_cast<int>(pool + i - (pool + i) / 3));
    body.Raw(f.spread);
    const size_t endOffset = lead + body.Size();
    body.Byte(f.endByte);

    std::vector<uint8_t> raw = body.Bytes();
    auto patch = [&raw](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    patch(endOffsetField, static_cast<uint32_t>(endOffset));
    patch(offsetsField, static_cast<uint32_t>(arrayA));
    patch(offsetsField + 4, static_cast<uint32_t>(arrayB));

    DataFileFixture file;
    file.form = f.form;
    file.keys = f.keys;
    file.utf8 = f.utf8;
    return BuildDataFile(kGameDatLayout, file, raw);
}

}  // namespace dunro_test
