#pragma once
// Writes common-event records, "BasicData/CommonEvent.dat" bodies and ".common" files.
#include <array>
#include <cstdint>
#include <vector>

#include "data/files/common_event.h"
#include "support/data_file_writer.h"

namespace dunro_test {

struct CommonEventRecordFixture {
    CommonEvent event;  // every field written from here; `id` is the stored id
    int recordMarker = 1;
    // Blocks after the byte list: 0 none (marker 1 = 0x8E), 1 B, 2 B and C, 3 up to D, 4 up to E.
    int blocks = 4;
    // A value of 0 or more replaces the marker written there (markers 1 to 5).
    std::array<int, 5> markerOverride{-1, -1, -1, -1, -1};
};

void WriteCommonEventRecord(DataBodyWriter& out, const CommonEventRecordFixture& record);
// Version byte, count, records, end byte.
std::vector<uint8_t> CommonEventDatBody(const std::vector<CommonEventRecordFixture>& records, int version = 0x90,
                                        int endByte = 0x90);
// Magic, count, records.
std::vector<uint8_t> CommonFileBytes(const std::vector<CommonEventRecordFixture>& records, bool utf8 = true);

// A record named `name` whose program is one command of `code` (stored as the end marker).
CommonEventRecordFixture NamedCommonEvent(const std::string& name, int32_t code = 0);

}  // namespace dunro_test
