#include "data/files/move_route.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "data/files/data_read_cursor.h"
#include "data/save/save_buffer.h"
#include "os/utf8.h"

namespace {

// A command's block begins with its argument count and its text length.
constexpr size_t kHeadWords = 2;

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
    bool Bytes(char* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<char>(ReadCursorByte());
        return !g_ReadOverrun;
    }
    int64_t Left() const { return ReadCursorRemaining(); }
};

struct SaveSource {
    bool U8(uint8_t& v) { return SaveReadU8(v); }
    bool I32(int32_t& v) { return SaveReadI32(v); }
    bool Bytes(char* out, int n) { return SaveReadBytes(out, n); }
    int64_t Left() const { return SaveBytesLeft(); }
};

template <class Source>
bool ReadMoveCommand(MoveCommand& command, Source& in) {
    uint8_t code = 0, argCount = 0, textSize = 0;
    if (!in.U8(code)) return false;
    command.code = code;
    if (!in.U8(argCount)) return false;
    int32_t args[UINT8_MAX];
    const std::span<int32_t> read(args, argCount);
    std::fill(read.begin(), read.end(), 0);
    for (int32_t& arg : read) {
        if (!in.I32(arg)) {
            // A shortfall keeps the arguments as far as they came and leaves the text alone.
            command.SetArgs(read);
            return false;
        }
    }
    char raw[UINT8_MAX];
    if (!in.U8(textSize) || !in.Bytes(raw, textSize)) {
        command.SetArgs(read);
        return false;
    }
    // The text is the stored bytes up to the first zero, taken as they are.
    const std::string_view text(raw, textSize);
    command = MoveCommand(code, read, text.substr(0, text.find('\0')));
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

MoveCommand::MoveCommand(int32_t code, std::span<const int32_t> args, std::string_view text) : code(code) {
    Assign(args, text);
}

MoveCommand::MoveCommand(const MoveCommand& other) : code(other.code) { Assign(other.Args(), other.Text()); }

MoveCommand& MoveCommand::operator=(const MoveCommand& other) {
    if (this != &other) {
        code = other.code;
        Assign(other.Args(), other.Text());
    }
    return *this;
}

MoveCommand::MoveCommand(MoveCommand&& other) noexcept
    : code(other.code), block_(std::exchange(other.block_, nullptr)) {}

MoveCommand& MoveCommand::operator=(MoveCommand&& other) noexcept {
    if (this != &other) {
        code = other.code;
        delete[] block_;
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

MoveCommand::~MoveCommand() { delete[] block_; }

void MoveCommand::Assign(std::span<const int32_t> args, std::string_view text) {
    int32_t* made = nullptr;
    if (!args.empty() || !text.empty()) {
        const size_t textWords = (text.size() + sizeof(int32_t) - 1) / sizeof(int32_t);
        made = new int32_t[kHeadWords + args.size() + textWords];
        made[0] = static_cast<int32_t>(args.size());
        made[1] = static_cast<int32_t>(text.size());
        std::copy(args.begin(), args.end(), made + kHeadWords);
        if (!text.empty()) std::memcpy(made + kHeadWords + args.size(), text.data(), text.size());
    }
    // Made before the old block goes: args or text may lie in it.
    delete[] block_;
    block_ = made;
}

std::span<const int32_t> MoveCommand::Args() const {
    if (block_ == nullptr) return {};
    return {block_ + kHeadWords, static_cast<size_t>(block_[0])};
}

void MoveCommand::SetArgs(std::span<const int32_t> args) { Assign(args, Text()); }

void MoveCommand::SetArg(size_t index, int32_t value) {
    if (block_ != nullptr && index < static_cast<size_t>(block_[0])) block_[kHeadWords + index] = value;
}

std::string_view MoveCommand::Text() const {
    if (block_ == nullptr) return {};
    return {reinterpret_cast<const char*>(block_ + kHeadWords + block_[0]), static_cast<size_t>(block_[1])};
}

void MoveCommand::SetText(std::string_view text) { Assign(Args(), text); }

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
    const std::span<const int32_t> args = Args();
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

void MoveCommandList::resize(size_t count) {
    if (count == 0) {
        clear();
        return;
    }
    list_.Own().resize(count);
}

