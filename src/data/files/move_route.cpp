#include "data/files/move_route.h"

#include <algorithm>
#include <string>
#include <utility>

#include "data/files/data_read_cursor.h"
#include "data/save/save_buffer.h"
#include "os/utf8.h"

namespace {

// The two places a route is read from, behind one interface. Each read gives false when the value
// is not there; the save buffer then also carries its overrun flag.
struct FileSource {
    bool U8(uint8_t& v) {
        v = static_cast<uint8_t>(ReadCursorByte());
        return !g_ReadOverrun;
    }
    bool I32(int32_t& v) {
        v = ReadCursorInt();
        return !g_ReadOverrun;
    }
    bool Bytes(std::string& out, int n) {
        out.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = static_cast<char>(ReadCursorByte());
        return !g_ReadOverrun;
    }
    int64_t Left() const { return ReadCursorRemaining(); }
};

struct SaveSource {
    bool U8(uint8_t& v) { return SaveReadU8(v); }
    bool I32(int32_t& v) { return SaveReadI32(v); }
    bool Bytes(std::string& out, int n) {
        out.resize(static_cast<size_t>(n));
        return SaveReadBytes(out.data(), n);
    }
    int64_t Left() const { return SaveBytesLeft(); }
};

template <class Source>
bool ReadMoveCommand(MoveCommand& command, Source& in) {
    uint8_t code = 0, argCount = 0, textSize = 0;
    if (!in.U8(code)) return false;
    command.code = code;
    if (!in.U8(argCount)) return false;
    std::vector<int32_t> args(argCount, 0);
    bool argsRead = true;
    for (int32_t& arg : args) {
        if (!in.I32(arg)) {
            argsRead = false;
            break;
        }
    }
    command.SetArgs(std::move(args));
    if (!argsRead) return false;
    if (!in.U8(textSize)) return false;
    std::string raw;
    if (!in.Bytes(raw, textSize)) return false;
    // The text is the stored bytes up to the first zero, taken as they are.
    command.SetText(raw.substr(0, raw.find('\0')));
    return true;
}

// Smallest stored move command: code, argument count and text length.
constexpr int64_t kMinMoveCommandBytes = 3;

template <class Source>
bool ReadMoveRoute(MoveRoute& route, Source& in, bool fromSave) {
    if (!in.U8(route.animationSpeed) || !in.U8(route.moveSpeed) || !in.U8(route.moveFrequency) ||
        !in.U8(route.moveType) || !in.U8(route.options) || !in.U8(route.routeFlags)) {
        return false;
    }
    int32_t count = 0;
    if (!in.I32(count)) return false;
    if (count > MoveRoute::kMaxCommands) return false;
    if (count < 0) {
        // A negative count is damage; in a save it must fail the load like a shortfall.
        if (fromSave) g_SaveOverrun = 1;
        return false;
    }
    if (!CountFitsBytes(count, kMinMoveCommandBytes, in.Left())) {
        // The bytes left cannot hold the commands, so the route is not sized from the count. In a
        // save this is the shortfall the overrun flag carries; in a data file it is damage.
        if (fromSave) g_SaveOverrun = 1;
        return fromSave;
    }
    route.commands.assign(static_cast<size_t>(count), MoveCommand());
    for (MoveCommand& command : route.commands) {
        if (!ReadMoveCommand(command, in)) {
            // In a save the overrun flag carries a shortfall inside the commands; the route counts
            // as read. In a data file it is damage.
            return fromSave;
        }
    }
    return true;
}

// The longest text a one-byte length can carry with its zero, cut back to a whole UTF-8 character
// so that a long text loses its tail rather than being saved as a wrapped, wrong length.
std::string_view SavableText(std::string_view text) {
    constexpr size_t kMaxTextBytes = 254;
    return text.substr(0, Utf8CutPoint(text, kMaxTextBytes));
}

}  // namespace

MoveCommand::MoveCommand(int32_t code, std::vector<int32_t> args, std::string text) : code(code) {
    SetArgs(std::move(args));
    SetText(std::move(text));
}

MoveCommand::MoveCommand(const MoveCommand& other) : code(other.code) {
    if (other.extra_) extra_ = std::make_unique<Extra>(*other.extra_);
}

MoveCommand& MoveCommand::operator=(const MoveCommand& other) {
    if (this != &other) *this = MoveCommand(other);
    return *this;
}

const std::vector<int32_t>& MoveCommand::Args() const {
    static const std::vector<int32_t> kNone;
    return extra_ ? extra_->args : kNone;
}

void MoveCommand::SetArgs(std::vector<int32_t> args) {
    if (!extra_) {
        if (args.empty()) return;
        extra_ = std::make_unique<Extra>();
    }
    extra_->args = std::move(args);
    Settle();
}

void MoveCommand::SetArg(size_t index, int32_t value) {
    if (extra_ && index < extra_->args.size()) extra_->args[index] = value;
}

const std::string& MoveCommand::Text() const {
    static const std::string kNone;
    return extra_ ? extra_->text : kNone;
}

void MoveCommand::SetText(std::string text) {
    if (!extra_) {
        if (text.empty()) return;
        extra_ = std::make_unique<Extra>();
    }
    extra_->text = std::move(text);
    Settle();
}

void MoveCommand::Settle() {
    if (extra_ && extra_->args.empty() && extra_->text.empty()) extra_.reset();
}

bool MoveCommand::Read(bool fromSave) {
    if (fromSave) {
        SaveSource in;
        return ReadMoveCommand(*this, in);
    }
    FileSource in;
    return ReadMoveCommand(*this, in);
}

void MoveCommand::WriteToSave() const {
    SaveWriteU8(static_cast<uint8_t>(code));
    // A count byte cannot say more than 255; further arguments are not saved.
    const std::vector<int32_t>& args = Args();
    const size_t argCount = std::min<size_t>(args.size(), 255);
    SaveWriteU8(static_cast<uint8_t>(argCount));
    for (size_t i = 0; i < argCount; ++i) SaveWriteI32(args[i]);
    SaveWriteByteText(SavableText(Text()));
}

bool MoveRoute::Read(bool fromSave) {
    if (fromSave) {
        SaveSource in;
        return ReadMoveRoute(*this, in, true);
    }
    FileSource in;
    return ReadMoveRoute(*this, in, false);
}

void MoveRoute::WriteToSave() const {
    SaveWriteU8(animationSpeed);
    SaveWriteU8(moveSpeed);
    SaveWriteU8(moveFrequency);
    SaveWriteU8(moveType);
    SaveWriteU8(options);
    SaveWriteU8(routeFlags);
    SaveWriteI32(static_cast<int32_t>(commands.size()));
    for (const MoveCommand& command : commands) command.WriteToSave();
}
