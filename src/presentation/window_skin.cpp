/*
 * Both readers go through HasRow, which checks that the type, the row and the field lie within the
 * database before reading. A request past the database's end is answered with the default instead.
 */
#include "presentation/window_skin.h"

#include "data/database/database_loading.h"

namespace {
constexpr int kWindowImageType = 10;

bool HasRow(int data, int field) {
    return g_SystemDb.GetTypeCount() > kWindowImageType && g_SystemDb.GetDataCount(kWindowImageType) > data &&
           g_SystemDb.GetFieldCount(kWindowImageType) > field;
}
}  // namespace

std::string WindowSkinName(int data) { return HasRow(data, 0) ? g_SystemDb.GetString(kWindowImageType, data, 0) : ""; }

int WindowSkinFrames(int data) {
    // A stored count below 1, such as 0 or -3, is raised to 1.
    const int n = HasRow(data, 1) ? g_SystemDb.GetInt(kWindowImageType, data, 1) : 1;
    return n < 1 ? 1 : n;
}
