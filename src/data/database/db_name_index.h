#pragma once
// Name-to-number indexes over the three databases. Index 0 is the variable database, 1 the system
// database, 2 the user database.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using DbNameMap = std::map<std::string, int32_t>;

extern std::array<DbNameMap, 3> g_DbTypeNameIndex;
// One map per type; a data number of -1 marks a name whose row was deleted.
extern std::array<std::vector<DbNameMap>, 3> g_DbDataNameIndex;
extern std::array<std::vector<DbNameMap>, 3> g_DbFieldNameIndex;

// Points each of the three live databases at the live system, user and variable databases: the one
// place their links are set (a replaced or reloaded database starts unlinked).
void LinkDatabases();
// Links the three databases to each other and rebuilds every index; a name that occurs more than
// once maps to its lowest number.
void BuildDbNameIndex();
// Keeps one type's data-name map in step after count rows were inserted (count > 0) or deleted
// (count < 0) at data number from.
void ShiftDbDataNameIndex(int32_t dbIndex, int32_t type, int32_t from, int32_t count);
