/*
 * Encodes move commands, move routes and event commands in the data-file byte layout, and builds
 * EventCommand values for test event lists. WriteCommandList writes a count and hands each command
 * to WriteEventCommand, which may add one route through WriteMoveRoute, which writes each of its
 * move commands.
 */
#include "support/event_command_writer.h"

#include <string>
#include <utility>

namespace dunro_test {

void WriteMoveCommand(DataBodyWriter& out, const MoveCommand& command) {
    out.Byte(command.code).Byte(static_cast<int>(command.Args().size()));
    for (int32_t arg : command.Args()) out.Int(arg);
    // The length byte counts the terminating zero: text "ab" writes 3, then 'a', 'b', 0.
    out.Byte(static_cast<int>(command.Text().size() + 1)).Raw(std::string(command.Text())).Byte(0);
}

void WriteMoveRoute(DataBodyWriter& out, const MoveRoute& route) {
    out.Byte(route.animationSpeed).Byte(route.moveSpeed).Byte(route.moveFrequency);
    out.Byte(route.moveType).Byte(route.options).Byte(route.routeFlags);
    out.Int(static_cast<int32_t>(route.commands.size()));
    for (const MoveCommand& command : route.commands) WriteMoveCommand(out, command);
}

void WriteEventCommand(DataBodyWriter& out, const EventCommand& command, int routeFlag) {
    out.Byte(static_cast<int>(command.args.size()));
    for (int32_t arg : command.args) out.Int(arg);
    out.Byte(command.indent).Byte(static_cast<int>(command.texts.size()));
    for (const std::string& text : command.texts) out.String(text);
    // -128 makes the flag follow the command: 1 when it has routes, 0 when it has none.
    if (routeFlag == -128) routeFlag = command.routes.empty() ? 0 : 1;
    out.Byte(routeFlag);
    // Only flags 1 to 127 write a route, and only the first of several; a flag given without a
    // route writes a default MoveRoute.
    if (routeFlag >= 1 && routeFlag < 128) {
        WriteMoveRoute(out, command.routes.empty() ? MoveRoute() : command.routes.front());
    }
}

void WriteCommandList(DataBodyWriter& out, const CommandList& list) {
    out.Int(static_cast<int32_t>(list.size()));
    for (const EventCommand& command : list) WriteEventCommand(out, command);
}

EventCommand MakeEventCommand(std::vector<int32_t> args, std::vector<std::string> texts, int indent) {
    EventCommand command;
    command.args = std::move(args);
    command.texts = std::move(texts);
    command.indent = static_cast<int8_t>(indent);
    return command;
}

// For example, Cmd(101, {3, 4}) gives args {101, 3, 4}.
EventCommand Cmd(int32_t code, std::initializer_list<int32_t> rest, std::vector<std::string> texts, int indent) {
    std::vector<int32_t> args = {code};
    args.insert(args.end(), rest);
    return MakeEventCommand(std::move(args), std::move(texts), indent);
}

}  // namespace dunro_test
