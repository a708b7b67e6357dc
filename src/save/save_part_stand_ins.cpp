#include "save/save_part_stand_ins.h"

#include "map/game_map.h"
#include "map/game_player.h"

void SaveMapPart(const Game_Map&) {}

bool LoadMapPart(Game_Map&, int) { return true; }

void ResetMapForLoad(Game_Map& map) { map.Reset(); }

void SavePlayerPart(const Game_Player&) {}

bool LoadPlayerPart(Game_Player&) { return true; }
