#pragma once
// Depth order of the characters and tile rows of one drawn frame.

// Not yet built: the order and the drawing it drives.
class MapDrawOrder {};
