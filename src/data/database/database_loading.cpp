#include "data/database/database_loading.h"

// Constant-initialised (constinit), so set before any constructor runs: they stay beside their
// users rather than in the ordered list of app/globals.cpp.
constinit uint8_t g_VariantDbProjectSeed = 0;
constinit bool g_VariantDbProjectScrambled = false;
constinit int32_t g_VariantDbFormatByte = 0xC1;
constinit bool g_VariantDbTextIsUtf8 = false;
constinit uint8_t g_UserDbProjectSeed = 0;
constinit bool g_VariantDbDefinitionsDamageShown = false;

namespace {

// Sounds played by file name take rows after the BGM, BGS and SE lists of the system database.
constexpr int32_t kSoundListTypes[] = {1, 2, 3};
constexpr int32_t kFileSoundRows = 10;

void TakeVariantSnapshots(bool loaded) {
    const int32_t typeCount = g_VariantDb.GetTypeCount();
    g_VariantDbDataCounts.clear();
    g_VariantDbFieldKinds.assign(typeCount, {});
    g_VariantDbFieldDefaults.assign(typeCount, {});
    for (int32_t t = 0; t < typeCount; ++t) {
        g_VariantDbDataCounts.push_back(g_VariantDb.GetDataCount(t));
        const std::vector<int32_t>& kinds = g_VariantDb.types[t].fieldKinds;
        for (size_t f = 0; f < kinds.size(); ++f) {
            g_VariantDbFieldKinds[t].push_back(kinds[f] / 1000);
            g_VariantDbFieldDefaults[t].push_back(g_VariantDb.GetFieldDefault(t, static_cast<int32_t>(f)));
        }
    }
    g_VariantDbProjectSeed = g_VariantDb.projectSeed;
    g_VariantDbProjectScrambled = g_VariantDb.projectScrambled;
    g_VariantDbFormatByte = g_DbFormatByte;
    g_VariantDbTextIsUtf8 = g_VariantDb.projectTextIsUtf8;
    g_VariantDbDefinitionsDamageShown = !loaded;
}

}  // namespace

bool LoadAllDatabases(bool skipVariant) {
    g_SystemDb = Database();
    g_UserDb = Database();
    g_UserDb.kind = 0;
    g_SystemDb.kind = 2;
    // What a failed load leaves is what the game data gives; the sequences that read here end on a stop.
    (void)g_SystemDb.Load("BasicData/SysDataBase");
    (void)g_UserDb.Load("BasicData/DataBase");
    g_UserDbProjectSeed = g_UserDb.projectSeed;
    for (int32_t type : kSoundListTypes) {
        g_SystemDb.SetDataCount(type, g_SystemDb.GetDataCount(type) + kFileSoundRows);
    }
    if (skipVariant) {
        return false;
    }
    g_VariantDb = Database();
    g_VariantDb.kind = 1;
    const bool loaded = g_VariantDb.Load("BasicData/CDataBase") == DataFileLoad::kLoaded;
    TakeVariantSnapshots(loaded);
    return loaded;
}
