// Texts as events show them: escape-code expansion against variables, string variables, self
// variables and a database cell that the input sets, then the renderer's measuring walk over the
// result. Every escape must stay inside its text, and two passes must bound what a cell brings in.
//
// Input: one flags byte (bit 0 value escapes only, bit 1 wrap with a prefix and suffix, bit 2 the
// leading "@" number), eight little-endian int32 values, then NUL-separated texts: the text shown,
// string variables 0..3, the user database cell (0:0:0) and common event 0's self string 5.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/database/database_loading.h"
#include "fuzz_event_fixtures.h"
#include "fuzz_seeds.h"
#include "fuzz_text_measure.h"
#include "interpreter/variables/variable_store.h"
#include "presentation/font_cache.h"
#include "presentation/message_text.h"
#include "presentation/text_codes.h"
#include "support/database_builder.h"

namespace {

constexpr size_t kValues = 8;
constexpr size_t kHeader = 1 + 4 * kValues;
constexpr size_t kTexts = 7;
constexpr int kMapEvent = 3, kCommonEvent = 0, kMap = 1;

struct Input {
    uint8_t flags = 0;
    std::array<int32_t, kValues> values{};
    std::array<std::string, kTexts> texts;
};

Input Parse(const uint8_t* data, size_t size) {
    Input in;
    uint8_t header[kHeader] = {};
    std::memcpy(header, data, std::min(size, kHeader));
    in.flags = header[0];
    for (size_t i = 0; i < kValues; ++i) {
        const uint8_t* p = header + 1 + 4 * i;
        in.values[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
    size_t field = 0;
    for (size_t i = std::min(size, kHeader); i < size; ++i) {
        if (data[i] == 0 && field + 1 < kTexts) {
            ++field;
        } else {
            in.texts[field] += static_cast<char>(data[i]);
        }
    }
    return in;
}

std::vector<uint8_t> Make(uint8_t flags, const std::array<int32_t, kValues>& values,
                          const std::vector<std::string>& texts) {
    std::vector<uint8_t> out{flags};
    for (int32_t v : values) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.push_back(0);
        out.insert(out.end(), texts[i].begin(), texts[i].end());
    }
    return out;
}

fuzz_seeds::Seeds Seeds() {
    return {
        Make(0, {7, -15, 2147483647, 0, 3, 0, 0, 0}, {"\\v[0] \\v[1]\\c[2] \\s[0]\\f[30]\\r[base,ruby]", "str"}),
        Make(0, {1, 2, 3, 4, 5, 6, 7, 8},
             {"\\self[2] \\cself[5] \\cself[3] \\udb[0:0:0]<R>\\E\\i[3]", "", "", "", "\\v[1]\\udb[0:0:0]", "self"}),
        Make(6, {0, 0, 0, 0, 0, 0, 0, 0}, {"@12\n\\sys[0]\\sysS[1]\\-[3]\\space[4]\\ax[50]\\my[-3]\\.\\!\\^"}),
        Make(1, {-1, 0, 0, 0, 0, 0, 0, 0}, {"\\\\v[1] \\v1[2]\\v9[99999999]\\s[-1]\\s[4]", "\\s[1]", "\\s[0]"}),
    };
}

void Setup() {
    g_UserDb = Database();
    dunro_test::AddDbType(g_UserDb, dunro_test::DbTypeSketch({2000, 1000}, 2).Name("Items").DataNames({"A", "B"}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    fuzz_events::EnterScratchFolder("dunro-fuzz-text-expansion");
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input in = Parse(data, size);
    g_Variables = VariableStore();
    g_Variables.variableSets.assign(10, std::vector<int32_t>(10, 0));
    for (size_t set = 0; set < 10; ++set) {
        for (size_t i = 0; i < kValues; ++i) g_Variables.variableSets[set][i] = in.values[(i + set) % kValues];
    }
    g_Variables.stringVariables.assign(10, std::string());
    for (size_t i = 0; i < 4; ++i) g_Variables.stringVariables[i] = in.texts[1 + i];
    g_Variables.selfVariables.assign(kMap + 1, MapSelfVariables());
    for (size_t i = 0; i < 10; ++i) g_Variables.selfVariables[kMap].Set(kMapEvent, i, in.values[i % kValues]);
    g_Variables.commonSelfValues.assign(1, std::vector<int32_t>(100, 0));
    g_Variables.commonSelfValues[0][3] = in.values[3];
    g_Variables.commonSelfStrings.assign(1, std::vector<std::string>(5));
    g_Variables.commonSelfStrings[0][0] = in.texts[6];
    g_UserDb.SetString(0, 0, 0, in.texts[5]);

    const std::string expanded = ExpandTextCodes(in.texts[0], kMapEvent, kCommonEvent, kMap, in.flags & 1,
                                                 (in.flags >> 1) & 1, "\\c[1]", "\\c[0]", (in.flags >> 2) & 1);
    g_Variables.mapOverride = -1;

    fuzz_text::MeasureWithoutDisplay(expanded);
    return 0;
}
