#include "map/game_map.h"

Game_Map g_Map;
