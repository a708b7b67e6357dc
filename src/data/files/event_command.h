#pragma once
// Event programs: a command list is the sequence of commands an event runs, ended by code -1.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "data/files/move_route.h"

// The jump lines of a command, stored backwards in front of its links block (see CommandLinks).
template <class T>
class JumpLineView {
public:
    JumpLineView() = default;
    // front: just past line 0, which sits at front[-1].
    JumpLineView(T* front, size_t size) : front_(front), size_(size) {}
    T& operator[](size_t i) const { return *(front_ - 1 - i); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::reverse_iterator<T*> begin() const { return std::reverse_iterator<T*>(front_); }
    std::reverse_iterator<T*> end() const { return std::reverse_iterator<T*>(front_ - size_); }

private:
    T* front_ = nullptr;
    size_t size_ = 0;
};

// The common-event accelerator's lists for one command: jump lines and the cells its operands
// read. Few commands get any, so a command without them pays one pointer. One block holds both:
// the counts, the cells after them and the jump lines backwards before them, so that the
// dispatcher reaches either list at a fixed offset, in as many steps as through a vector.
class CommandLinks {
public:
    CommandLinks() = default;
    CommandLinks(const CommandLinks& other);
    CommandLinks& operator=(const CommandLinks& other);
    CommandLinks(CommandLinks&& other) noexcept;
    CommandLinks& operator=(CommandLinks&& other) noexcept;
    ~CommandLinks();

    JumpLineView<const int32_t> jumpLines() const {
        return block_ ? JumpLineView<const int32_t>(Front(block_), block_->jumps) : JumpLineView<const int32_t>();
    }
    std::span<int32_t* const> operandCells() const {
        return block_ ? std::span<int32_t* const>(CellsOf(block_), block_->cells) : std::span<int32_t* const>();
    }
    JumpLineView<int32_t> MutableJumpLines() {
        return block_ ? JumpLineView<int32_t>(Front(block_), block_->jumps) : JumpLineView<int32_t>();
    }
    std::span<int32_t*> MutableOperandCells() {
        return block_ ? std::span<int32_t*>(CellsOf(block_), block_->cells) : std::span<int32_t*>();
    }
    // Each replaces one list and keeps the other.
    void SetJumpLines(const std::vector<int32_t>& jumps);
    void SetOperandCells(const std::vector<int32_t*>& cells);
    void Clear();

private:
    struct alignas(int32_t*) Block {
        uint32_t jumps;
        uint32_t cells;
    };
    static int32_t** CellsOf(Block* b) { return reinterpret_cast<int32_t**>(b + 1); }
    static int32_t* Front(Block* b) { return reinterpret_cast<int32_t*>(b); }
    template <class Jumps>
    void Replace(const Jumps& jumps, std::span<int32_t* const> cells);

    Block* block_ = nullptr;
};

struct EventCommand {
    // The dispatcher reads the first three together.
    std::vector<int32_t> args{0};  // the command code first, then variable codes
    CommandLinks links;            // filled by the common-event accelerator
    int8_t indent = 0;             // block depth
    std::vector<std::string> texts;  // UTF-8
    std::vector<MoveRoute> routes;   // empty, or exactly one after reading

    // The accelerator's lists, empty until it links the command.
    JumpLineView<const int32_t> jumpLines() const { return links.jumpLines(); }
    std::span<int32_t* const> operandCells() const { return links.operandCells(); }

    // One command at the data-file read cursor; false when the data is damaged.
    bool Read();
};

using CommandList = std::vector<EventCommand>;

// A list at the data-file read cursor: the count, then the commands; the last command's code is
// then -1 whatever was stored. False when the data is damaged (a count below 1 included), with
// `list` left as it was.
bool ReadCommandList(CommandList& list);
