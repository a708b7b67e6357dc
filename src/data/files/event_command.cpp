#include "data/files/event_command.h"

#include "data/files/data_read_cursor.h"

namespace {

// Smallest stored command: argument count, the code, indent, text count and route flag.
constexpr int64_t kMinCommandBytes = 8;

}  // namespace

const CommandLinks EventCommand::kNoLinks;

EventCommand::EventCommand(const EventCommand& other)
    : args(other.args),
      texts(other.texts),
      routes(other.routes),
      indent(other.indent),
      links_(other.links_ ? std::make_unique<CommandLinks>(*other.links_) : nullptr) {}

EventCommand& EventCommand::operator=(const EventCommand& other) {
    if (this != &other) *this = EventCommand(other);
    return *this;
}

CommandLinks& EventCommand::Links() {
    if (!links_) links_ = std::make_unique<CommandLinks>();
    return *links_;
}

bool EventCommand::Read() {
    args.clear();
    texts.clear();
    routes.clear();
    links_.reset();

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
