#pragma once
// A character's movement settings and its route of move commands, as event pages and move
// commands carry them in data files and as characters keep them in save files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A move command's text. Nearly every command has none, so it is held out of line: a long route
// would otherwise hold 32 bytes per command for it, more than ten times what the file stores.
class MoveCommandText {
public:
    MoveCommandText() = default;
    // Implicit, so that a command is still written as {code, args, "text"}.
    MoveCommandText(std::string value);
    MoveCommandText(const char* value) : MoveCommandText(std::string(value)) {}
    MoveCommandText(const MoveCommandText& other) : MoveCommandText(other.Get()) {}
    MoveCommandText& operator=(const MoveCommandText& other) { return *this = MoveCommandText(other); }
    MoveCommandText(MoveCommandText&&) noexcept = default;
    MoveCommandText& operator=(MoveCommandText&&) noexcept = default;
    ~MoveCommandText() = default;

    const std::string& Get() const;
    friend bool operator==(const MoveCommandText& a, const MoveCommandText& b) { return a.Get() == b.Get(); }

private:
    std::unique_ptr<std::string> value_;  // null when empty
};

// One step of a route. Files and saves hold the code as one unsigned byte.
struct MoveCommand {
    int32_t code = 0;
    std::vector<int32_t> args;  // variable codes, resolved before the route reaches a character
    MoveCommandText text;       // stored bytes, never converted

    // fromSave false: at the data-file read cursor; true: from the save buffer, bounded by its size.
    bool Read(bool fromSave);
    void WriteToSave() const;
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
