#pragma once
// Autotile edges: which of an autotile cell's neighbours hold the same autotile decides the picture
// of each of its four corners.
#include <array>

// The picture of one corner from its vertical, horizontal and diagonal neighbour: 0 none the same,
// 1 only the vertical, 2 only the horizontal, 3 both but not the diagonal, 4 all three.
int AutotileCornerPattern(bool vertical, bool horizontal, bool diagonal);
// The four corners as the decimal digits top-left, top-right, bottom-left, bottom-right (4444 inside
// an area of one autotile). `same` is indexed (dx + 1) + 3 x (dy + 1), y growing downward; the
// middle entry is not read.
int AutotilePattern(const std::array<bool, 9>& same);
