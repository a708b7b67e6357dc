/*
 * Builds valid event-data files in memory as byte vectors. Small helpers append shared pieces (a
 * route, a command list, a common-event record) to a DataBodyWriter. Each file builder then wraps
 * the body with BuildDataFile under its layout, except CommonFile, which returns the bare body.
 * MapFile and both common-event builders reuse Commands, which itself embeds Route, so changing
 * either one alters every fixture.
 */
#pragma once
// Valid files for the event-data targets to start from: a map, "BasicData/CommonEvent.dat", a
// ".common" file and "BasicData/TileSetData.dat" of every version, each small but reaching every
// record kind (commands with texts and a route, pages, all common-event blocks, widened tilesets).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/files/data_file_header.h"
#include "support/data_file_writer.h"

namespace fuzz_events {

using dunro_test::DataBodyWriter;

inline void Route(DataBodyWriter& out) {
    // These route bytes are shared: MapFile writes them directly on each page, and Commands embeds
    // them in its second command.
    out.Byte(3).Byte(4).Byte(5).Byte(1).Byte(0x23).Byte(2).Int(2);
    out.Byte(12).Byte(0).Byte(1).Byte(0);                      // no arguments, empty text
    out.Byte(28).Byte(2).Int(2000000).Int(-1).Byte(3).Raw("ab").Byte(0);
}

inline void Commands(DataBodyWriter& out) {
    // Three command records follow: the one on the next line, the one that Route closes, and the
    // last.
    out.Int(3);
    out.Byte(2).Int(101).Int(1100005).Byte(0).Byte(1).String("text").Byte(0);
    out.Byte(2).Int(201).Int(-1).Byte(1).Byte(0).Byte(1);
    Route(out);
    out.Byte(1).Int(0).Byte(0).Byte(0).Byte(0);
}

inline void CommonEventRecord(DataBodyWriter& out) {
    out.Byte(1).Int(0).Byte(0x21).Int(2000000).Int(1).Byte(0).Byte(0).String("name");
    Commands(out);
    out.Int(2).Byte(1).Byte(2).String("t").Byte(0x90);
    out.Int(2).String("a").String("b").Int(1).Byte(3).Int(1).Int(1).String("c").Int(1).Int(2).Int(4).Int(5).Int(1).Int(6);
    out.Byte(0x90).Int(7);
    // Of the one hundred strings, the ten at multiples of ten (0, 10, … 90) are "s" and the rest
    // are empty.
    for (int i = 0; i < 100; ++i) out.String(i % 10 == 0 ? "s" : "");
    out.Byte(0x91).String("d").Byte(0x92).String("e").Int(3).Byte(0x92);
}

inline std::vector<uint8_t> CommonEventDat() {
    DataBodyWriter out;
    out.Byte(0x90).Int(2);
    CommonEventRecord(out);
    out.Byte(1).Int(1).Byte(0x20).Int(0).Int(0).Byte(0).Byte(0).String("short").Int(1);
    out.Byte(1).Int(0).Byte(0).Byte(0).Byte(0).Int(0).Byte(0x8E);
    out.Byte(0x90);
    return dunro_test::BuildDataFile(kCommonEventLayout, {}, out.Bytes());
}

inline std::vector<uint8_t> CommonFile() {
    DataBodyWriter out;
    // Unlike the .dat builders, this returns the body without a BuildDataFile header, holding a
    // single CommonEventRecord.
    out.Int(0x030C386D).Int(1);
    CommonEventRecord(out);
    return out.Bytes();
}

inline std::vector<uint8_t> TileSetDat(int version) {
    DataBodyWriter out;
    out.Byte(0xCE + version).Int(2);
    // Sets the number of file names per tileset: 32 for version 4 or later, 16 for version 3,
    // otherwise 8. For version 3, 16 names are written, the first two "chip.png".
    const int files = version >= 4 ? 32 : version == 3 ? 16 : 8;
    for (int t = 0; t < 2; ++t) {
        out.String("set");
        for (int i = 0; i < files; ++i) out.String(i < 2 ? "chip.png" : "");
        out.Byte(t == 0 ? 0xFF : 0xFE).Int(3).Byte(1).Byte(2).Byte(3).Int(3);
        for (int32_t a : {0x10, 0x100, 7}) {
            // Version 1 writes the three values through Byte; later versions write them through
            // Int.
            if (version == 1) {
                out.Byte(a);
            } else {
                out.Int(a);
            }
        }
    }
    out.Byte(0xCF);
    return dunro_test::BuildDataFile(kTileSetLayout, {}, out.Bytes());
}

inline std::vector<uint8_t> MapFile() {
    DataBodyWriter out;
    out.Int(0).Byte('e').String("map").Int(0).Int(2).Int(1).Int(2);
    for (int i = 0; i < 6; ++i) out.Int(i == 0 ? 100000 : i);
    // Events are written with ids 3 then 1, out of id order, and each gets two identical pages
    // with their own Route and Commands.
    for (int id : {3, 1}) {
        out.Byte(0x6F).Int(0).Int(id).String("ev").Int(1).Int(0).Int(2).Int(1).Byte(4);
        for (int page = 0; page < 2; ++page) {
            out.Byte(0x79).Int(-1).String("hero.png").Byte(2).Byte(1).Byte(255).Byte(0).Byte(1);
            out.Byte(0x21).Byte(0x20).Byte(0x20).Byte(0x20);
            for (int32_t code : {1000015, 0, 0, 0, 5, 0, 0, 0}) out.Int(code);
            Route(out);
            Commands(out);
            out.Int(4).Byte(1).Byte(2).Byte(3).Byte(4).Byte(0x7A);
        }
        out.Byte(0x70);
    }
    out.Byte(0x66);
    return dunro_test::BuildDataFile(kMapFileLayout, {}, out.Bytes());
}

// Key bytes 0, 3 and 9 cleared: a damaged check would end the process.
inline void ClearKeys(uint8_t* file, size_t size) {
    // Inputs shorter than ten bytes are left unchanged.
    if (size >= 10) file[0] = file[3] = file[9] = 0;
}
inline void ClearKeys(std::vector<uint8_t>& file) { ClearKeys(file.data(), file.size()); }

// A private folder as the game folder for the whole run (the files themselves are served from
// memory), removed at exit.
inline void EnterScratchFolder(const char* stem) {
    // The string is static so the capture-less atexit lambda can reach it. mkdtemp replaces the
    // XXXXXX in place through data(), so the buffer must stay writable at its original size.
    static std::string folder;
    folder = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    std::filesystem::create_directories("Data/BasicData");
}

}  // namespace fuzz_events
