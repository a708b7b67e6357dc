#pragma once
// Save parts whose owners are not built yet. Each keeps its place in the save body's order and
// writes and reads nothing until its owner takes it over; none of them invents data.
class Game_Player;

// Not yet built: the player and party part; writes nothing.
void SavePlayerPart(const Game_Player& player);
// Not yet built: reads nothing. True.
bool LoadPlayerPart(Game_Player& player);
