/*
 * Empty player save part: writing adds nothing to the body, and reading reads nothing and reports
 * success.
 */
#include "save/save_part_stand_ins.h"

#include "map/game_player.h"

void SavePlayerPart(const Game_Player&) {}

bool LoadPlayerPart(Game_Player&) { return true; }
