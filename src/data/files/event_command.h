#pragma once
// Event programs: a command list is the sequence of commands an event runs, ended by code -1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/files/move_route.h"

// What the common-event accelerator works out for one command. Few commands get any, so it lives
// apart from the command: a list of a million commands then costs no more than it must.
struct CommandLinks {
    std::vector<int32_t> jumpLines;
    std::vector<int32_t*> operandCells;
};

struct EventCommand {
    std::vector<int32_t> args{0};  // the command code first, then variable codes
    std::vector<std::string> texts;  // UTF-8
    std::vector<MoveRoute> routes;   // empty, or exactly one after reading
    int8_t indent = 0;             // block depth

    EventCommand() = default;
    EventCommand(const EventCommand& other);
    EventCommand& operator=(const EventCommand& other);
    EventCommand(EventCommand&&) noexcept = default;
    EventCommand& operator=(EventCommand&&) noexcept = default;
    ~EventCommand() = default;

    // One command at the data-file read cursor; false when the data is damaged.
    bool Read();

    // The accelerator's lists; empty for a command it has not linked.
    const std::vector<int32_t>& JumpLines() const { return links_ ? links_->jumpLines : kNoLinks.jumpLines; }
    const std::vector<int32_t*>& OperandCells() const {
        return links_ ? links_->operandCells : kNoLinks.operandCells;
    }
    // The lists to fill, made on first use.
    CommandLinks& Links();
    void DropLinks() { links_.reset(); }

private:
    static const CommandLinks kNoLinks;
    std::unique_ptr<CommandLinks> links_;
};

using CommandList = std::vector<EventCommand>;

// A list at the data-file read cursor: the count, then the commands; the last command's code is
// then -1 whatever was stored. False when the data is damaged (a count below 1 included), with
// `list` left as it was.
bool ReadCommandList(CommandList& list);
