/*
 * Turns map fixtures into body bytes with DataBodyWriter. It writes a header, then the layer
 * cells, then each event with its pages, each page holding its display fields, conditions, move
 * route, commands and extra bytes. Events and pages are each enclosed between a fixed opening byte
 * and a closing byte.
 */
#include "support/map_writer.h"

#include "support/event_command_writer.h"

namespace dunro_test {

void WriteEventPage(DataBodyWriter& out, const EventPage& page) {
    out.Byte(0x79).Int(page.tileId).String(page.graphicFile);
    out.Byte(page.direction).Byte(page.pattern).Byte(page.opacity).Byte(page.blendMode);
    const PageConditions& c = page.conditions;
    out.Byte(c.trigger);
    for (uint8_t f : c.flags) out.Byte(f);
    for (int32_t v : c.leftCodes) out.Int(v);
    for (int32_t v : c.rightCodes) out.Int(v);
    WriteMoveRoute(out, page.route);
    WriteCommandList(out, page.commands);
    // The extra bytes are preceded by their count.
    out.Int(static_cast<int32_t>(page.extraBytes.size()));
    for (uint8_t b : page.extraBytes) out.Byte(b);
    out.Byte(0x7A);
}

void WriteMapEvent(DataBodyWriter& out, const MapEventData& event) {
    out.Byte(0x6F).Int(0x3039).Int(event.id).String(event.name).Int(event.x).Int(event.y).Int(event.pageCount);
    out.Int(static_cast<int32_t>(event.extraBytes.size()));
    for (uint8_t b : event.extraBytes) out.Byte(b);
    // The header states pageCount, but at most pages.size() pages are written. A pageCount of 3
    // with two pages gives a body that is one page short.
    for (int32_t i = 0; i < event.pageCount && static_cast<size_t>(i) < event.pages.size(); ++i) {
        WriteEventPage(out, event.pages[static_cast<size_t>(i)]);
    }
    out.Byte(0x70);
}

std::vector<uint8_t> MapFileBody(const MapFileFixture& fixture) {
    const MapData& map = fixture.map;
    DataBodyWriter out;
    out.Int(0x1234).Byte(fixture.format).String(map.info.name).Int(map.info.tileSetId);
    out.Int(map.info.width).Int(map.info.height).Int(static_cast<int32_t>(map.events.size()));
    // The option writes a single -1 in place of all the layer cells.
    if (fixture.layersAsMinusOne) {
        out.Int(-1);
    } else {
        for (int32_t cell : map.layers) out.Int(cell);
    }
    for (const MapEventData& event : map.events) WriteMapEvent(out, event);
    // 0x66 closes the body, after the last event.
    out.Byte(0x66);
    return out.Bytes();
}

}  // namespace dunro_test
