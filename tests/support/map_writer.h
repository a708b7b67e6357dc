#pragma once
// Writes map-file bodies (everything after the 20-byte header) from map records.
#include <cstdint>
#include <vector>

#include "data/files/map_data.h"
#include "support/data_file_writer.h"

namespace dunro_test {

void WriteEventPage(DataBodyWriter& out, const EventPage& page);
// `pageCount` is stored and that many of `pages` are written.
void WriteMapEvent(DataBodyWriter& out, const MapEventData& event);

struct MapFileFixture {
    MapData map;  // info (the stored eventCount is events.size()), layers and events
    int format = 'e';
    bool layersAsMinusOne = false;  // store -1 in place of the layers
};
std::vector<uint8_t> MapFileBody(const MapFileFixture& fixture);

}  // namespace dunro_test
