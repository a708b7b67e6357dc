/*
 * Serialises common-event fixtures into byte bodies through a DataBodyWriter.
 * WriteCommonEventRecord writes one record. CommonEventDatBody and CommonFileBytes wrap a list of
 * records: the first adds a version byte, the count and an end byte, the second a magic int and
 * the count. The `blocks` setting cuts a record off after a given marker, and each marker can be
 * replaced to build damaged input.
 */
#include "support/common_event_writer.h"

#include "support/event_command_writer.h"

namespace dunro_test {

namespace {

// Returns the override stored for marker `index` when it is 0 or more; the default -1 keeps
// `value`.
int Marker(const CommonEventRecordFixture& record, int index, int value) {
    const int override = record.markerOverride[static_cast<size_t>(index)];
    return override >= 0 ? override : value;
}

}  // namespace

void WriteCommonEventRecord(DataBodyWriter& out, const CommonEventRecordFixture& record) {
    const CommonEvent& e = record.event;
    const CommonEventEditorData& d = e.editorData;
    out.Byte(record.recordMarker).Int(e.id).Byte(e.trigger).Int(e.conditionCode).Int(e.conditionValue);
    out.Byte(e.optionBytes[0]).Byte(e.optionBytes[1]).String(e.name);
    WriteCommandList(out, e.commands);
    // An empty byte list is written as a single zero byte, so the stored count is never 0: an
    // empty list gives count 1 followed by 0x00.
    const std::vector<uint8_t> bytes = d.byteList.empty() ? std::vector<uint8_t>{0} : d.byteList;
    out.Int(static_cast<int32_t>(bytes.size()));
    for (uint8_t b : bytes) out.Byte(b);
    out.String(d.text);

    // Each marker is one lower when its block is the last one written. For blocks = 2 the markers
    // come out as 0x8F, 0x90, 0x90, and the record stops after the third.
    out.Byte(Marker(record, 0, record.blocks == 0 ? 0x8E : 0x8F));
    if (record.blocks < 1) return;
    out.Int(static_cast<int32_t>(d.b1.size()));
    for (const std::string& text : d.b1) out.String(text);
    out.Int(static_cast<int32_t>(d.b2.size()));
    for (uint8_t b : d.b2) out.Byte(b);
    out.Int(static_cast<int32_t>(d.b3.size()));
    for (const auto& entry : d.b3) {
        out.Int(static_cast<int32_t>(entry.size()));
        for (const std::string& text : entry) out.String(text);
    }
    out.Int(static_cast<int32_t>(d.b4.size()));
    for (const auto& entry : d.b4) {
        out.Int(static_cast<int32_t>(entry.size()));
        for (int32_t v : entry) out.Int(v);
    }
    out.Int(static_cast<int32_t>(d.b5.size()));
    for (int32_t v : d.b5) out.Int(v);

    out.Byte(Marker(record, 1, record.blocks == 1 ? 0x8F : 0x90));
    if (record.blocks < 2) return;
    out.Int(d.cValue);
    // Block C always holds exactly 100 strings: texts past index 99 are dropped and missing ones
    // are written as empty strings.
    for (size_t i = 0; i < 100; ++i) out.String(i < d.cTexts.size() ? d.cTexts[i] : std::string());

    out.Byte(Marker(record, 2, record.blocks == 2 ? 0x90 : 0x91));
    if (record.blocks < 3) return;
    out.String(d.dText);

    out.Byte(Marker(record, 3, record.blocks == 3 ? 0x91 : 0x92));
    if (record.blocks < 4) return;
    out.String(d.eText).Int(e.returnSelfIndex);
    // The closing marker is 0x92 unless overridden, so with blocks = 4 the five markers run 0x8F,
    // 0x90, 0x91, 0x92, 0x92.
    out.Byte(Marker(record, 4, 0x92));
}

std::vector<uint8_t> CommonEventDatBody(const std::vector<CommonEventRecordFixture>& records, int version,
                                        int endByte) {
    DataBodyWriter out;
    out.Byte(version).Int(static_cast<int32_t>(records.size()));
    for (const CommonEventRecordFixture& record : records) WriteCommonEventRecord(out, record);
    out.Byte(endByte);
    return out.Bytes();
}

std::vector<uint8_t> CommonFileBytes(const std::vector<CommonEventRecordFixture>& records, bool utf8) {
    DataBodyWriter out;
    // The two magic ints differ only in their lowest bit, which separates UTF-8 files from others.
    out.Int(utf8 ? 0x030C386D : 0x030C386C).Int(static_cast<int32_t>(records.size()));
    for (const CommonEventRecordFixture& record : records) WriteCommonEventRecord(out, record);
    return out.Bytes();
}

CommonEventRecordFixture NamedCommonEvent(const std::string& name, int32_t code) {
    CommonEventRecordFixture record;
    record.event.name = name;
    record.event.commands = {MakeEventCommand({code})};
    return record;
}

}  // namespace dunro_test
