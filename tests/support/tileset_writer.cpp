/*
 * Builds a TileSetData.dat body through DataBodyWriter: version byte, tileset count, each
 * tileset's fields in order, then the end byte.
 */
#include "support/tileset_writer.h"

#include "support/data_file_writer.h"

namespace dunro_test {

std::vector<uint8_t> TileSetDatBody(int version, const std::vector<TileSetFixture>& tileSets, int endByte) {
    DataBodyWriter out;
    out.Byte(0xCE + version).Int(static_cast<int32_t>(tileSets.size()));
    // Chip file slots per version: 8 up to version 2, 16 in version 3, 32 from version 4. Missing
    // names go out as empty strings, and extra ones are dropped.
    const size_t files = version >= 4 ? 32 : version == 3 ? 16 : 8;
    for (const TileSetFixture& t : tileSets) {
        out.String(t.name);
        for (size_t i = 0; i < files; ++i) out.String(i < t.chipFiles.size() ? t.chipFiles[i] : std::string());
        out.Byte(t.separator).Int(static_cast<int32_t>(t.terrainTags.size()));
        for (uint8_t tag : t.terrainTags) out.Byte(tag);
        out.Int(static_cast<int32_t>(t.chipAttributes.size()));
        for (int32_t a : t.chipAttributes) {
            if (version == 1) {
                out.Byte(a);
            } else {
                out.Int(a);
            }
        }
    }
    out.Byte(endByte);
    return out.Bytes();
}

}  // namespace dunro_test
