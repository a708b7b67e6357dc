#pragma once
// A character's movement settings and its route of move commands, as event pages and move
// commands carry them in data files and as characters keep them in save files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One step of a route. Files and saves hold the code as one unsigned byte. Arguments and text are
// rare (steps and turns have neither), so both are held out of line, together: a long route then
// costs 16 bytes a command, where inline containers took 40 for the 3 bytes a file stores.
class MoveCommand {
public:
    MoveCommand() = default;
    explicit MoveCommand(int32_t code, std::vector<int32_t> args = {}, std::string text = {});
    MoveCommand(const MoveCommand& other);
    MoveCommand& operator=(const MoveCommand& other);
    MoveCommand(MoveCommand&&) noexcept = default;
    MoveCommand& operator=(MoveCommand&&) noexcept = default;
    ~MoveCommand() = default;

    // Variable codes, resolved before the route reaches a character.
    const std::vector<int32_t>& Args() const;
    void SetArgs(std::vector<int32_t> args);
    // Replaces one argument; an index past them changes nothing.
    void SetArg(size_t index, int32_t value);
    // The stored bytes, never converted.
    const std::string& Text() const;
    void SetText(std::string text);

    // fromSave false: at the data-file read cursor; true: from the save buffer, bounded by its size.
    bool Read(bool fromSave);
    void WriteToSave() const;

    int32_t code = 0;

private:
    struct Extra {
        std::vector<int32_t> args;
        std::string text;
    };
    // Drops the out-of-line part once it holds nothing.
    void Settle();

    std::unique_ptr<Extra> extra_;  // null when there are neither arguments nor text
};

struct MoveRoute {
    uint8_t moveType = 0;        // 0 none, 1 the custom route, 2 random, 3 approach the player
    uint8_t animationSpeed = 3;
    uint8_t moveSpeed = 3;
    uint8_t moveFrequency = 3;
    uint8_t options = 3;         // see the OptionBit accessors
    uint8_t routeFlags = 2;      // bit 0 repeat, bit 1 skip blocked steps, bit 2 the move command waits
    std::vector<MoveCommand> commands;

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
