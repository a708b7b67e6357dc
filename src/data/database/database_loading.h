#pragma once
// The three global databases, their loading, and the snapshots of the variable database as
// loaded, which bring the variable-database part of older saves up to the current game data.
#include <cstdint>
#include <vector>

#include "data/database/database.h"

extern Database g_SystemDb;
extern Database g_UserDb;
extern Database g_VariantDb;

// Per type of the variable database at its last full load: the data count (-1 for none), and per
// field the class (1 int, 2 string) and the definition's default.
extern std::vector<int32_t> g_VariantDbDataCounts;
extern std::vector<std::vector<int32_t>> g_VariantDbFieldKinds;
extern std::vector<std::vector<int32_t>> g_VariantDbFieldDefaults;
// The ".project" damage was shown: by a load that failed, or by the first save load that found it.
extern bool g_VariantDbDefinitionsDamageShown;
// How the variable database's ".project" was read at that load: its XOR seed (when scrambled), the
// ".dat" format byte that shapes its definitions and the text encoding. A save load re-reads that
// file with these.
extern uint8_t g_VariantDbProjectSeed;
extern bool g_VariantDbProjectScrambled;
extern int32_t g_VariantDbFormatByte;
extern bool g_VariantDbTextIsUtf8;

extern uint8_t g_UserDbProjectSeed;

// Replaces and loads the system and user databases (giving system types 1..3 ten more rows for
// sounds played by file name), then, unless skipVariant, the variable database and its snapshots.
// True when the variable database was read whole, its definitions too.
bool LoadAllDatabases(bool skipVariant);
