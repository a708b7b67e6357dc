#include "map/game_player.h"

Game_Player::Game_Player() : Game_Character(-2) {
    leader = 1;
    slideAlways = 1;
    for (int i = 0; i < 5; ++i) {
        followers[i].id = -3 - i;
        followers[i].ally = 1;
    }
}

void Game_Player::MoveTo(int32_t x, int32_t y) {
    placedX = x;
    placedY = y;
}
