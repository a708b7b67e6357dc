#include "data/files/event_command.h"

#include <algorithm>
#include <utility>

#include "data/files/data_read_cursor.h"

namespace {

// Smallest stored command: argument count, the code, indent, text count and route flag.
constexpr int64_t kMinCommandBytes = 8;

// The jump lines' room in front of a links block, keeping the block aligned.
size_t JumpBytes(size_t jumps) { return (jumps * sizeof(int32_t) + sizeof(int32_t*) - 1) & ~(sizeof(int32_t*) - 1); }

}  // namespace

CommandLinks::CommandLinks(const CommandLinks& other) { Replace(other.jumpLines(), other.operandCells()); }

CommandLinks& CommandLinks::operator=(const CommandLinks& other) {
    if (this != &other) Replace(other.jumpLines(), other.operandCells());
    return *this;
}

CommandLinks::CommandLinks(CommandLinks&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

CommandLinks& CommandLinks::operator=(CommandLinks&& other) noexcept {
    if (this != &other) {
        Clear();
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

CommandLinks::~CommandLinks() { Clear(); }

void CommandLinks::SetJumpLines(const std::vector<int32_t>& jumps) { Replace(jumps, operandCells()); }

void CommandLinks::SetOperandCells(const std::vector<int32_t*>& cells) { Replace(jumpLines(), cells); }

void CommandLinks::Clear() {
    if (block_ != nullptr) ::operator delete(reinterpret_cast<char*>(block_) - JumpBytes(block_->jumps));
    block_ = nullptr;
}

template <class Jumps>
void CommandLinks::Replace(const Jumps& jumps, std::span<int32_t* const> cells) {
    Block* fresh = nullptr;
    if (!jumps.empty() || !cells.empty()) {
        const size_t jumpBytes = JumpBytes(jumps.size());
        char* raw = static_cast<char*>(::operator new(jumpBytes + sizeof(Block) + cells.size() * sizeof(int32_t*)));
        fresh = reinterpret_cast<Block*>(raw + jumpBytes);
        fresh->jumps = static_cast<uint32_t>(jumps.size());
        fresh->cells = static_cast<uint32_t>(cells.size());
        std::copy(cells.begin(), cells.end(), CellsOf(fresh));
        std::copy(jumps.begin(), jumps.end(), std::reverse_iterator<int32_t*>(Front(fresh)));
    }
    // The lists given may live in the old block.
    Clear();
    block_ = fresh;
}

bool EventCommand::Read() {
    args.clear();
    texts.clear();
    routes.clear();
    links.Clear();

    // The counts are signed bytes. A command needs at least its code; a negative count is damage.
    const int argCount = static_cast<int8_t>(ReadCursorByte());
    if (g_ReadOverrun || argCount < 1) return false;
    args.resize(static_cast<size_t>(argCount));
    for (int32_t& arg : args) arg = ReadCursorInt();
    indent = static_cast<int8_t>(ReadCursorByte());
    const int textCount = static_cast<int8_t>(ReadCursorByte());
    if (g_ReadOverrun || textCount < 0) return false;
    texts.reserve(static_cast<size_t>(textCount));
    for (int i = 0; i < textCount && !g_ReadOverrun; ++i) texts.push_back(ReadCursorString());
    const int routeFlag = static_cast<int8_t>(ReadCursorByte());
    if (g_ReadOverrun) return false;
    if (routeFlag >= 1) {
        routes.resize(1);
        if (!routes[0].Read(false)) return false;
    }
    return !g_ReadOverrun;
}

bool ReadCommandList(CommandList& list) {
    // A list holds at least the command that ends it.
    const int32_t count = ReadCursorCount(kMinCommandBytes);
    if (count < 1) return false;
    CommandList read(static_cast<size_t>(count));
    for (EventCommand& command : read) {
        if (!command.Read()) return false;
    }
    // The interpreter ends the event at this command, whatever code the file gave it.
    read.back().args[0] = -1;
    list = std::move(read);
    return true;
}
