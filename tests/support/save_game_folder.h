#pragma once
// The game folder that save tests write and read their saves in: the current folder with no saves
// and no data yet, and the small set of databases a save's variable part is read against.

namespace dunro_test {

// The current folder as the game folder with its data under "Data/": no "Save" or "Data" folder,
// a fresh file layer, and no cached listing that still shows the removed folders.
void ResetSaveGameFolder();

// Writes and loads the system, user and variant databases: sixteen system types (type 14 sizes ten
// normal variables), one user type and one variant type, with the name index built.
void LoadSaveGameDatabases();

// A running game to save and load: a fresh save manager, no replay, the game state in its map
// state, the databases above, ten normal and five string variables, a fresh system state.
void ResetSaveGameState();

}  // namespace dunro_test
