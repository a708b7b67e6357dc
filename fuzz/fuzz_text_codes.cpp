// Stored texts with control sequences: the upgrade of old sequences, the way back to escapes, the
// escape scanner and the renderer's measuring walk, all of which must stay inside the text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_event_fixtures.h"
#include "fuzz_seeds.h"
#include "fuzz_text_measure.h"
#include "presentation/font_cache.h"
#include "presentation/message_text.h"
#include "presentation/text_codes.h"
#include "text/upgrade_text_control_codes.h"

namespace {

// Texts as events write them: escapes of every kind and line breaks.
fuzz_seeds::Seeds Seeds() {
    fuzz_seeds::Seeds seeds;
    for (const std::string& escapes :
         {std::string("plain text"), std::string("\\c[2]red\\c[0] \\i[3] \\font[1]big\\-[4]\r\nnext line"),
          std::string("<C>\\s[2]\\ax[5]\\r[base,ruby]\\img[a.png]"),
          std::string("\\E\\>\\.\\|\\^\\space[3]\\mx[-4]\\my[4]")}) {
        seeds.emplace_back(escapes.begin(), escapes.end());
    }
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::HandleWriteSeeds(*argc, *argv, Seeds);
    // A picture a text names is looked for in the current folder, and a name not found there reads
    // the folder's listing again: an empty folder of our own keeps that cost, and the run, the same
    // wherever the fuzzer was started.
    fuzz_events::EnterScratchFolder("dunro-fuzz-text-codes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string upgraded = UpgradeTextControlCodes(text);
    ControlCodesToEscapes(upgraded);
    ControlCodesToOneLine(upgraded);
    std::vector<int> codes, positions;
    FindEscapeCodes(upgraded, codes, positions, false);
    for (int position : positions) {
        if (position < 0 || static_cast<size_t>(position) >= upgraded.size()) __builtin_trap();
    }
    FindEscapeCodes(upgraded, codes, positions, true);

    fuzz_text::MeasureWithoutDisplay(upgraded);
    return 0;
}
