// The picture command: decodes its operation word and arguments and hands them to the picture
// operations over a number range, tracing watched numbers in the debug log first.
#include "interpreter/picture_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "interpreter/game_interpreter.h"
#include "localisation/localize.h"
#include "os/format.h"
#include "presentation/text_codes.h"
#include "services/debug_log_window.h"
#include "services/processing_point.h"
#include "services/startup_state.h"
#include "text/text_convert.h"

namespace {

// The picture table's own operations, in the order of the struct's fields. g_Operations points
// here unless a test puts recorders in place.
constexpr PictureCommandOperations kTableOperations{ShowPicturesFromFile, ShowPicturesExtended, ShowTextPictures,
                                                    MovePictures,         MovePicturesExtended, ErasePictures,
                                                    ClearPictureDelays};
const PictureCommandOperations* g_Operations = &kTableOperations;

// Tells the picture operations to leave a zoom or angle as it is.
constexpr int kKeep = -1000000;
constexpr int kNeutralColour = 0x646464;
// An erase keeps the picture's colour.
constexpr int kKeepColour = 0x1000000;

// The low nibble of the operation word; any other value decodes no arguments and calls no
// operation.
enum Operation { kShow = 0, kMove = 1, kErase = 2, kResetDelays = 3 };

// Each argument is read through the variable codes once, so a random-number code keeps the value
// it gave first; arguments the command does not store read as 0.
class Arguments {
public:
    // Holds references only, so it must not outlive the interpreter or the command it reads.
    Arguments(Game_Interpreter& interpreter, const EventCommand& cmd) : interpreter_(interpreter), cmd_(cmd) {}
    size_t Count() const { return cmd_.args.size(); }
    int Raw(size_t i) const { return i < cmd_.args.size() ? cmd_.args[i] : 0; }
    int Value(size_t i) {
        if (i >= cmd_.args.size()) return 0;
        // Indices past the cached 26 are read through the variable codes again at every call.
        if (i >= read_.size()) return interpreter_.GetValue(cmd_.args[i]);
        if (!read_[i]) read_[i] = interpreter_.GetValue(cmd_.args[i]);
        return *read_[i];
    }

private:
    Game_Interpreter& interpreter_;
    const EventCommand& cmd_;
    // Slots 0 to 25 cover every argument index the command reads, the highest being the last
    // corner value at 25.
    std::array<std::optional<int>, 26> read_{};
};

// Frames, cell, opacity and position of a text show or a move, read in the command's order.
template <class Record>
void ReadTiming(Arguments& a, Record& r) {
    r.duration = a.Value(3);
    r.pattern = a.Value(6);
    r.opacity = a.Value(7);
    r.x = a.Value(8);
    r.y = a.Value(9);
}

// A show with delay 5 gives the localised "New" followed by "(", the localised "D", "5" and ")".
// An unknown operation gives an empty text.
std::string OperationText(int operation, int delay) {
    static const char* const kNames[] = {"New", "Move", "Delete"};
    if (operation == kResetDelays) return LocalizeText("Delay Reset");
    if (operation < kShow || operation > kErase) return "";
    std::string text = LocalizeText(kNames[operation]);
    if (delay >= 1) text += std::string("(") + LocalizeText("D") + std::to_string(delay) + ")";
    return text;
}

}  // namespace

void AppendPictureWatchTrace(int first, int last, const std::string& operation) {
    if (!DebugLogWindowShown() || g_PictureWatchList.empty()) return;
    // The watch list is ordered, so the walk starts at the first watched number that is not below
    // first and stops once past last.
    for (auto it = g_PictureWatchList.lower_bound(first); it != g_PictureWatchList.end() && it->first <= last; ++it) {
        AppendDebugLog(FormatString(LocalizeText("# PictureWatch=> %d <%s>"), it->first, operation.c_str()) +
                       "\r\n    " + BuildDebugLocationText());
    }
}

void SetPictureCommandOperationsForTest(const PictureCommandOperations* operations) {
    g_Operations = operations != nullptr ? operations : &kTableOperations;
}

bool Game_Interpreter::CommandPicture() {
    const EventCommand& cmd = *currentCommand;
    Arguments a(*this, cmd);
    // Each setting takes a nibble or bit of argument 1. For example, 0x1000021 decodes as a move
    // (1) with source 2 and the range bit set.
    const int word = a.Raw(1);
    const int operation = word & 0xF;
    const int source = (word >> 4) & 0xF;
    const int blend = (word >> 8) & 0xF;
    const int anchor = (word >> 12) & 0xF;
    // Only a nibble of exactly 1 means relative; other values are absolute.
    const bool relative = ((word >> 16) & 0xF) == 1;
    const int zoomMode = (word >> 20) & 0xF;
    const bool ranged = (word & 0x1000000) != 0;
    const bool followsMap = (word & 0x2000000) != 0;
    const bool corners = (word & 0x4000000) != 0;
    const bool secondFlag = (word & 0x8000000) != 0;

    int colour = kNeutralColour, delay = 0, zoomX = 100, zoomY = 100;
    if (operation == kShow || operation == kMove) {
        // With fewer than 14 arguments, the neutral colour is kept.
        if (a.Count() >= 14) {
            const int raw = a.Raw(13);
            // This bit takes the colour from arguments 16 to 18, each clamped to 0..200 and packed
            // high byte first: 200, 100 and 50 give 200*65536 + 100*256 + 50.
            if ((raw & 0x2000000) != 0) {
                colour = 0;
                for (size_t i = 16; i <= 18; ++i) colour = colour * 256 + std::clamp(a.Value(i), 0, 200);
            } else {
                colour = raw;
            }
        }
        if (a.Count() >= 15) delay = a.Value(14);
        // Mode 0 sets both zooms from argument 10, 1 sets only Y and 2 only X (the other stays
        // 100), 3 takes Y from argument 19, and 4 keeps both. Other modes leave 100.
        switch (zoomMode) {
        case 0: zoomX = zoomY = a.Value(10); break;
        case 1: zoomY = a.Value(10); break;
        case 2: zoomX = a.Value(10); break;
        case 3:
            zoomX = a.Value(10);
            zoomY = a.Value(19);
            break;
        case 4: zoomX = zoomY = kKeep; break;
        default: break;
        }
    } else if (operation == kErase) {
        colour = kKeepColour;
        if (a.Count() >= 5) delay = a.Value(4);
    }

    // The end number's argument depends on the operation. A ranged move from 8 to end 5 becomes
    // first 5, last 8. An unknown operation has endNeeds 0 and is never ranged.
    int first = a.Value(2), last = first;
    size_t endArgument = 0, endNeeds = 0;
    if (operation == kShow || operation == kMove) {
        endArgument = 15;
        endNeeds = 16;
    } else if (operation == kErase) {
        endArgument = 6;
        endNeeds = 7;
    } else if (operation == kResetDelays) {
        endArgument = 3;
        endNeeds = 4;
    }
    if (ranged && endNeeds != 0 && a.Count() >= endNeeds) {
        const int end = a.Value(endArgument);
        last = std::max(first, end);
        first = std::min(first, end);
    }

    // The trace is written before any operation runs, using the range as ordered.
    AppendPictureWatchTrace(first, last, OperationText(operation, delay));

    const PictureCommandOperations& ops = *g_Operations;
    const std::string firstText = cmd.texts.empty() ? std::string() : cmd.texts[0];
    if (operation == kShow) {
        PictureShow show;
        // The map-follow flag is not passed with the second drawing flag.
        show.blendFlags = blend + (secondFlag ? 0x200 : followsMap ? 0x100 : 0);
        show.anchor = anchor;
        show.colour = colour;
        show.delay = delay;
        show.relative = relative;
        // Sources 1 and 4 name the file from the string variable whose code is argument 12, read
        // raw rather than through the variable codes; 0 and 3 use the command's first text.
        if (source == 0 || source == 1 || source == 3 || source == 4) {
            std::string name = firstText;
            if (source == 1) name = ControlCodesToOneLine(GetStringValue(a.Raw(12)));
            if (source == 4) name = ControlCodesToEscapes(GetStringValue(a.Raw(12)));
            show.duration = a.Value(3);
            show.divX = a.Value(4);
            show.divY = a.Value(5);
            show.pattern = a.Value(6);
            show.opacity = a.Value(7);
            show.x = a.Value(8);
            show.y = a.Value(9);
            // Only sources 0 and 1 can use corners. The first corner is the position, and
            // arguments 20 to 25 give the other three.
            if (corners && source <= 1) {
                show.corners = {show.x, show.y, a.Value(20), a.Value(21), a.Value(22), a.Value(23), a.Value(24),
                                a.Value(25)};
                // The corners define the shape, so zoom and angle are passed as kKeep.
                show.zoomX = show.zoomY = show.angle = kKeep;
                ops.showExtended(first, last, name, show);
            } else {
                show.zoomX = zoomX;
                show.zoomY = zoomY;
                show.angle = a.Value(11);
                // The last argument is true for sources 3 and 4.
                ops.showFromFile(first, last, name, show, source >= 3);
            }
        } else if (source == 2) {
            // The text's codes are expanded against this interpreter's map event, common event and
            // start map. A source above 4 shows nothing.
            const std::string text =
                ExpandTextCodes(firstText, mapEventId, commonEventId, startMapId, 0, 0, "", "", 0);
            ReadTiming(a, show);
            show.zoomX = zoomX;
            show.zoomY = zoomY;
            show.angle = a.Value(11);
            ops.showText(first, last, text, show);
        }
    } else if (operation == kMove) {
        PictureMove move;
        ReadTiming(a, move);
        move.blend = blend;
        move.colour = colour;
        move.delay = delay;
        move.relative = relative;
        // Unlike a show, a move may use corners whatever its source nibble says.
        if (corners) {
            move.corners = {move.x, move.y, a.Value(20), a.Value(21), a.Value(22), a.Value(23), a.Value(24),
                            a.Value(25)};
            move.zoomX = move.zoomY = move.angle = kKeep;
            ops.moveExtended(first, last, move);
        } else {
            move.zoomX = zoomX;
            move.zoomY = zoomY;
            move.angle = a.Value(11);
            ops.move(first, last, move);
        }
    } else if (operation == kErase) {
        // The erase takes argument 3 as its third value and always keeps the picture's colour.
        ops.erase(first, last, a.Value(3), delay, kKeepColour);
    } else if (operation == kResetDelays) {
        ops.clearDelays(first, last);
    }
    // The command always reports success, even when its operation or source matched no case.
    return true;
}
