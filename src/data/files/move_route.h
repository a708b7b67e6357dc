#pragma once
// A character's movement settings and its route of move commands, as event pages and move
// commands carry them in data files and as characters keep them in save files.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "data/files/copy_on_write_list.h"

// One step of a route. Files and saves hold the code as one unsigned byte. Arguments and text are
// rare (steps and turns have neither), so both live out of line in one block sized to them: a
// command of neither costs 16 bytes, one with up to four arguments or a text of a few bytes a
// 32-byte heap block more (its count, its text length, the arguments, then the text bytes).
class MoveCommand {
public:
    MoveCommand() = default;
    explicit MoveCommand(int32_t code, std::span<const int32_t> args = {}, std::string_view text = {});
    MoveCommand(int32_t code, std::initializer_list<int32_t> args, std::string_view text = {})
        : MoveCommand(code, std::span<const int32_t>(args.begin(), args.size()), text) {}
    MoveCommand(const MoveCommand& other);
    MoveCommand& operator=(const MoveCommand& other);
    MoveCommand(MoveCommand&& other) noexcept;
    MoveCommand& operator=(MoveCommand&& other) noexcept;
    ~MoveCommand();

    // Variable codes, resolved before the route reaches a character.
    std::span<const int32_t> Args() const;
    void SetArgs(std::span<const int32_t> args);
    void SetArgs(std::initializer_list<int32_t> args) { SetArgs(std::span<const int32_t>(args.begin(), args.size())); }
    // Replaces one argument; an index past them changes nothing.
    void SetArg(size_t index, int32_t value);
    // The stored bytes, never converted.
    std::string_view Text() const;
    void SetText(std::string_view text);

    // fromSave false: at the data-file read cursor; true: from the save buffer, bounded by its size.
    bool Read(bool fromSave);
    void WriteToSave() const;

    int32_t code = 0;

private:
    // Makes the block for these arguments and text, or none when both are empty.
    void Assign(std::span<const int32_t> args, std::string_view text);

    // Word 0 the argument count, word 1 the text length, then the arguments, then the text bytes.
    // Null when there are neither arguments nor text.
    int32_t* block_ = nullptr;
};

// A route's commands. Copies share one list until either side changes it, so a map event's live
// route costs nothing beside its page's until a move command replaces it. Reading through a
// non-const list gives the list its own copy first: code that only reads goes through const.
class MoveCommandList {
public:
    using value_type = MoveCommand;
    using iterator = MoveCommand*;
    using const_iterator = const MoveCommand*;

    MoveCommandList() = default;
    MoveCommandList(std::initializer_list<MoveCommand> commands) : list_(std::vector<MoveCommand>(commands)) {}

    size_t size() const { return list_.Records().size(); }
    bool empty() const { return size() == 0; }
    const MoveCommand& operator[](size_t i) const { return list_.Records()[i]; }
    MoveCommand& operator[](size_t i) { return list_.Own()[i]; }
    const_iterator begin() const { return list_.Records().data(); }
    const_iterator end() const { return list_.Records().data() + size(); }
    iterator begin() { return empty() ? nullptr : list_.Own().data(); }
    iterator end() { return empty() ? nullptr : begin() + size(); }
    const MoveCommand& front() const { return list_.Records()[0]; }
    const MoveCommand& back() const { return list_.Records().back(); }
    MoveCommand& back() { return list_.Own().back(); }

    void clear() { list_.Reset(); }
    // A fresh list: one shared with another is not copied only to be overwritten.
    void assign(size_t count, const MoveCommand& command) { list_.Replace(std::vector<MoveCommand>(count, command)); }
    void resize(size_t count);
    void push_back(MoveCommand command) { list_.Own().push_back(std::move(command)); }
    template <class... A>
    MoveCommand& emplace_back(A&&... a) {
        return list_.Own().emplace_back(std::forward<A>(a)...);
    }

private:
    CopyOnWriteList<MoveCommand> list_;
};

struct MoveRoute {
    uint8_t moveType = 0;        // 0 none, 1 the custom route, 2 random, 3 approach the player
    uint8_t animationSpeed = 3;
    uint8_t moveSpeed = 3;
    uint8_t moveFrequency = 3;
    uint8_t options = 3;         // see the OptionBit accessors
    uint8_t routeFlags = 2;      // bit 0 repeat, bit 1 skip blocked steps, bit 2 the move command waits
    MoveCommandList commands;

    // More commands than this is damage: the route is refused and keeps its commands. A character's
    // route position is 16 bits and must be able to stand on the end of its route.
    static constexpr int32_t kMaxCommands = INT16_MAX;

    // In save mode a shortfall in the fixed bytes or the count gives false at once; one inside a
    // command leaves the result true and only sets the save buffer's overrun flag. In data-file mode
    // any shortfall is damage (false).
    bool Read(bool fromSave);
    void WriteToSave() const;

    int OptionBit0() const { return options & 1; }         // standing animation
    int OptionBit1() const { return (options >> 1) & 1; }  // walking animation
    int OptionBit2() const { return (options >> 2) & 1; }  // direction fix
    int OptionBit3() const { return (options >> 3) & 1; }  // pass-through
    int OptionBit4() const { return (options >> 4) & 1; }  // always drawn above other characters
    int OptionBit5() const { return (options >> 5) & 1; }  // tall collision shape
    int OptionBit6() const { return (options >> 6) & 1; }  // placed half a tile higher
    int OptionBit7() const { return (options >> 7) & 1; }  // placed half a tile further left
};
