#pragma once
// The window images of the system database (type 10) that the message and choice windows read.
#include <string>

// The image name and the frame count (at least 1) of data `data`; "" and 1 when the database has no such row (a game without window
// images runs without them and reports nothing).
std::string WindowSkinName(int data);
int WindowSkinFrames(int data);
