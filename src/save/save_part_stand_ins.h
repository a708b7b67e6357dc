#pragma once
// Save parts whose owners are not built yet. Each keeps its place in the save body's order and
// writes and reads nothing until its owner takes it over; none of them invents data.
class Game_Map;
class Game_Player;

// Not yet built: the map's part (map data, events, scroll); writes nothing.
void SaveMapPart(const Game_Map& map);
// Not yet built: reads nothing; live 1 for the running map. True.
bool LoadMapPart(Game_Map& map, int live);
// The map reset before a load (Game_Map::Reset, which does not yet reset scroll, zoom and shake).
void ResetMapForLoad(Game_Map& map);

// Not yet built: the player and party part; writes nothing.
void SavePlayerPart(const Game_Player& player);
// Not yet built: reads nothing. True.
bool LoadPlayerPart(Game_Player& player);
