/*
 * Draws the showcase images pixel by pixel and synthesizes its sounds. Each chip function maps a
 * pixel inside a 32-pixel tile to a colour, Chip picks the function by chip number, and each
 * public image function hands MakeImage a lambda that splits image coordinates into a cell index
 * and an in-cell position. Texture variation comes from Hash, a fixed function of coordinates and
 * a salt, so every run draws the same pixels. Sounds mix decaying sine notes into a Pcm buffer
 * through AddNote, then encode it as WAV.
 */
#include "support/showcase_assets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/sound_files.h"

namespace dunro_test {
namespace {

constexpr int T = kShowcaseTile;
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kOutline{30, 24, 20, 255};

// Mixes x, y and the salt with wrapping unsigned arithmetic; each chip passes its own salt, so the
// same coordinates give different patterns per chip.
uint32_t Hash(int x, int y, int salt) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(salt) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

Rgba Shade(Rgba c, int delta) {
    // v + delta is computed as int, so clamping happens before narrowing: 250 + 28 gives 255
    // instead of wrapping to 22.
    auto ch = [delta](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + delta, 0, 255)); };
    return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

// Integer test that includes the rim, distance equal to r.
bool InCircle(int x, int y, int cx, int cy, int r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

Rgba Grass(int x, int y) {
    const uint32_t h = Hash(x, y, 1) % 23;
    const Rgba base{76, 152, 64, 255};
    // About one pixel in 23 comes out lighter (h == 0) and two in 23 darker (h of 1 or 2).
    return h == 0 ? Shade(base, 28) : h < 3 ? Shade(base, -18) : base;
}

Rgba Flowers(int x, int y) {
    static const int kSpots[4][2] = {{7, 8}, {22, 6}, {14, 21}, {26, 25}};
    static const Rgba kPetals[4] = {{235, 80, 90, 255}, {250, 225, 80, 255}, {245, 245, 245, 255}, {235, 80, 90, 255}};
    for (int i = 0; i < 4; ++i) {
        const int dx = std::abs(x - kSpots[i][0]), dy = std::abs(y - kSpots[i][1]);
        // The spot itself is the flower's centre and its four direct neighbours are petals; the
        // first spot that matches wins.
        if (dx == 0 && dy == 0) return {250, 200, 60, 255};
        if (dx + dy == 1) return kPetals[i];
    }
    return Grass(x, y);
}

Rgba Path(int x, int y) {
    const uint32_t h = Hash(x, y, 2) % 29;
    const Rgba base{196, 164, 110, 255};
    // One pixel in 29 is a dark pebble, three in 29 slightly darker.
    return h == 0 ? Shade(base, -40) : h < 4 ? Shade(base, -14) : base;
}

Rgba Wall(int x, int y) {
    const int row = y / 8;
    // Running bond: odd courses shift by 8, half of a 16-pixel brick.
    const int offset = row % 2 == 0 ? 0 : 8;
    // The last row of each 8-pixel course and the last column of each brick are mortar.
    const bool mortar = y % 8 == 7 || (x + offset) % 16 == 15;
    if (mortar) return {92, 86, 82, 255};
    // Each brick gets one shade from the hash of its brick column and course, between -10 and +9.
    return Shade(Rgba{150, 140, 128, 255}, static_cast<int>(Hash((x + offset) / 16, row, 3) % 20) - 10);
}

Rgba Tree(int x, int y) {
    // The trunk is tested first, so it shows over the lower part of the crown circle; its left
    // column x == 13 is darker.
    if (x >= 13 && x <= 18 && y >= 20) return x == 13 ? Rgba{80, 50, 30, 255} : Rgba{112, 74, 44, 255};
    if (InCircle(x, y, 16, 13, 12)) {
        if (InCircle(x, y, 12, 9, 4)) return {96, 176, 84, 255};
        // Pixels between radius 11 and 12 form the crown's outline ring.
        return InCircle(x, y, 16, 13, 11) ? Shade(Rgba{46, 118, 52, 255}, Hash(x, y, 4) % 3 == 0 ? -12 : 0)
                                          : kOutline;
    }
    return kClear;
}

Rgba Door(int x, int y) {
    // Transparent outside the door so the lower layer shows through.
    if (x < 5 || x > 26 || y < 3) return kClear;
    if (x == 5 || x == 26 || y == 3) return {70, 44, 26, 255};
    if (InCircle(x, y, 22, 19, 1)) return {230, 200, 90, 255};
    return x % 6 == 0 ? Rgba{110, 70, 40, 255} : Rgba{150, 98, 56, 255};
}

Rgba CounterTop(int x, int y) {
    if (y < 4) return {70, 44, 26, 255};
    // Rows 0 to 3 are the back edge, 4 to 17 the top with a grain line every 11 columns, 18 the
    // front edge, and the rest the front face.
    if (y < 18) return x % 11 == 0 ? Rgba{170, 118, 70, 255} : Rgba{190, 136, 82, 255};
    if (y == 18) return {70, 44, 26, 255};
    return {128, 82, 46, 255};
}

Rgba Sign(int x, int y) {
    // The post is tested before the board, so it covers the board's rows 16 to 18 between x 14 and
    // 17.
    if (x >= 14 && x <= 17 && y >= 16) return {104, 70, 40, 255};
    if (x < 3 || x > 28 || y < 3 || y > 18) return kClear;
    if (x == 3 || x == 28 || y == 3 || y == 18) return {90, 58, 32, 255};
    if ((y == 8 || y == 13) && x >= 7 && x <= 24) return {70, 52, 40, 255};
    return {214, 178, 120, 255};
}

Rgba Floor(int x, int y) {
    if (y % 8 == 7) return {110, 72, 40, 255};
    // Plank seams shift 13 columns per 8-pixel course, so they do not line up.
    if ((x + (y / 8) * 13) % 32 == 0) return {120, 80, 46, 255};
    // Hashing 4-by-8 blocks keeps each shade steady along a stretch of plank, between -6 and +5.
    return Shade(Rgba{172, 120, 72, 255}, static_cast<int>(Hash(x / 4, y / 8, 5) % 12) - 6);
}

Rgba Roof(int x, int y) {
    const int row = y / 8;
    // Shingles are 8 wide and shift 4 on odd courses; their sides darken only in the course's
    // lower two rows, and the last row darkens fully.
    const int lx = (x + (row % 2) * 4) % 8;
    const bool edge = y % 8 >= 6 && (lx == 0 || lx == 7 || y % 8 == 7);
    return edge ? Rgba{112, 36, 32, 255} : Rgba{176, 64, 52, 255};
}

Rgba TallGrass(int x, int y) {
    if (y < 10) return kClear;
    // Each 5-row band shifts the blades one column, which slants them; 2 of every 5 columns are
    // drawn.
    const int blade = (x + y / 5) % 5;
    if (blade > 1) return kClear;
    return blade == 0 ? Rgba{52, 120, 44, 255} : Rgba{98, 170, 70, 255};
}

Rgba WindowWall(int x, int y) {
    if (x >= 8 && x <= 23 && y >= 6 && y <= 21) {
        if (x == 8 || x == 23 || y == 6 || y == 21 || x == 15 || x == 16 || y == 13) return {96, 64, 40, 255};
        // The pane above the diagonal is lighter, e.g. (20, 7): 1 < 12 gives the light blue.
        return y - 6 < x - 8 ? Rgba{150, 200, 235, 255} : Rgba{110, 160, 210, 255};
    }
    return Wall(x, y);
}

// A red carpet with a gold lattice that joins up from tile to tile.
Rgba Rug(int x, int y) {
    // Both diagonal families repeat every 16 pixels, and 32 is a multiple of 16, so lines meet
    // across tile edges; the +32 keeps x - y + 32 non-negative, since x - y is at least -31.
    const bool lattice = (x + y) % 16 == 0 || (x - y + 32) % 16 == 0;
    return lattice ? Rgba{220, 180, 70, 255} : Rgba{172, 48, 58, 255};
}

// Chip numbers without a case, including 13 to 15 of the 16 slots, draw transparent.
Rgba Chip(int chip, int x, int y) {
    switch (chip) {
        case kChipGrass: return Grass(x, y);
        case kChipFlowers: return Flowers(x, y);
        case kChipPath: return Path(x, y);
        case kChipWall: return Wall(x, y);
        case kChipTree: return Tree(x, y);
        case kChipDoor: return Door(x, y);
        case kChipCounterTop: return CounterTop(x, y);
        case kChipSign: return Sign(x, y);
        case kChipFloor: return Floor(x, y);
        case kChipRoof: return Roof(x, y);
        case kChipTallGrass: return TallGrass(x, y);
        case kChipWindow: return WindowWall(x, y);
        case kChipRug: return Rug(x, y);
        default: return kClear;
    }
}

// Directions in sheet row order.
enum Facing { kDown = 0, kLeft = 1, kRight = 2, kUp = 3 };

// The figure's own pixel (no outline) of cell (facing, pattern); alpha 0 outside it.
Rgba FigurePixel(const FigureColours& c, int facing, int pattern, int x, int y) {
    // Patterns 0 and 2 swing opposite ways; pattern 1 stands with swing 0.
    const int swing = pattern == 0 ? -1 : pattern == 2 ? 1 : 0;
    const bool side = facing == kLeft || facing == kRight;
    // Legs.
    if (y >= 30 && y <= 38) {
        if (!side) {
            const int lift = y >= 37 ? 1 : 0;
            // Facing up or down, the two bottom rows are feet; the foot on the swing's side loses
            // them, so it reads as lifted.
            const bool left = x >= 11 && x <= 15 && !(swing < 0 && lift);
            const bool right = x >= 17 && x <= 21 && !(swing > 0 && lift);
            if (left || right) return y >= 37 ? Rgba{60, 40, 30, 255} : c.legs;
        } else {
            // Side view: legs spread by swing * (y - 29) / 2, e.g. swing 1 at y 38 puts the front
            // leg at x 20 and the back at 12; at swing 0 both sit at 16.
            const int front = 16 + swing * (y - 29) / 2;
            const int back = 16 - swing * (y - 29) / 2;
            if (std::abs(x - front) <= 2 || std::abs(x - back) <= 2) return y >= 37 ? Rgba{60, 40, 30, 255} : c.legs;
        }
    }
    // Body and arms.
    if (y >= 19 && y <= 30) {
        // The body is 14 pixels wide from the front or back and 10 from the side.
        const int half = side ? 5 : 7;
        if (x >= 16 - half && x <= 15 + half) return y == 27 ? Shade(c.shirt, -50) : c.shirt;
        // The two arms reach opposite heights: with swing -1 the left ends at row 26 and the right
        // at 28.
        if (!side && y <= 27 + swing && (x == 16 - half - 1 || x == 16 - half - 2)) return c.skin;
        if (!side && y <= 27 - swing && (x == 15 + half + 1 || x == 15 + half + 2)) return c.skin;
        // Side view: a single darker arm over the shirt, moved 3 pixels by the swing.
        if (side && y <= 26 && std::abs(x - (16 + swing * 3)) <= 1 && y >= 21) return Shade(c.shirt, -30);
    }
    // Head: hair over the top, the face toward the viewer.
    if (InCircle(x, y, 16, 12, 8)) {
        // The whole head is hair from behind, the top rows always, and the back side of the head
        // when facing left or right.
        const bool hair = facing == kUp || y <= 8 || (facing == kLeft && x >= 19) || (facing == kRight && x <= 12);
        if (hair) return c.hair;
        const bool eye = y == 12 && ((facing == kDown && (x == 13 || x == 19)) || (facing == kLeft && x == 11) ||
                                     (facing == kRight && x == 21));
        if (eye) return {30, 30, 40, 255};
        if (facing == kDown && y == 16 && x >= 15 && x <= 17) return {200, 110, 100, 255};
        return c.skin;
    }
    return kClear;
}

// The row chooses where sand lies within 5 pixels of the tile edges: row 0 none, 1 left and right,
// 2 top and bottom, 3 all four edges, 4 only the corners.
void DrawWaterPixel(int frame, int row, int lx, int ly, int x, int y, Rgba& out) {
    constexpr int s = 5;
    const bool left = lx < s, right = lx >= T - s, top = ly < s, bottom = ly >= T - s;
    bool shore = false;
    switch (row) {
        case 1: shore = left || right; break;
        case 2: shore = top || bottom; break;
        case 3: shore = left || right || top || bottom; break;
        case 4: shore = (left || right) && (top || bottom); break;
        default: break;
    }
    if (shore) {
        out = Shade(Rgba{214, 196, 140, 255}, static_cast<int>(Hash(x, y, 7) % 16) - 8);
        return;
    }
    // Diagonal stripes light 2 of every 16 positions; each frame moves them by 5, which animates
    // the water.
    const int wave = (lx + 2 * ly + 5 * frame) % 16;
    // Each 8-by-8 block is either 0 or 8 darker.
    const int deep = (Hash(lx / 8, ly / 8, 8) % 2) * 8;
    out = wave < 2 ? Rgba{150, 200, 240, 255} : Rgba{static_cast<uint8_t>(48 - deep), static_cast<uint8_t>(110 - deep), 200, 255};
}

bool InStar(double x, double y, double cx, double cy, double outer, double inner) {
    // Ray casting over the ten corners of the star.
    constexpr double kPi = 3.14159265358979;
    // Corners alternate between outer and inner radius, 36 degrees apart, starting straight up at
    // -pi/2.
    double px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -kPi / 2 + i * kPi / 5;
        px[i] = cx + r * std::cos(a);
        py[i] = cy + r * std::sin(a);
    }
    bool inside = false;
    // Even-odd ray casting: j trails i, so edge (9, 0) is checked first; the division only runs
    // when the edge crosses y, so its ends never share a y.
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) inside = !inside;
    }
    return inside;
}

void AddNote(Pcm& pcm, double start, double seconds, double hz, double amplitude) {
    constexpr double kPi = 3.14159265358979;
    // Samples are added, so notes overlap, and a note running past the buffer's end is cut off.
    const int64_t first = static_cast<int64_t>(start * pcm.rate);
    const int64_t count = static_cast<int64_t>(seconds * pcm.rate);
    for (int64_t i = 0; i < count && first + i < pcm.Frames(); ++i) {
        const double t = static_cast<double>(i) / pcm.rate;
        // A 5 ms rise (t * 200 reaches 1 at 0.005 s), then a decay to e^-3 by the note's end.
        const double envelope = std::min(1.0, t * 200.0) * std::exp(-3.0 * t / seconds);
        // The second harmonic at 0.3 strength thickens the tone.
        const double wave = std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t);
        pcm.samples[static_cast<size_t>(first + i)] += static_cast<float>(amplitude * envelope * wave);
    }
}

}  // namespace

RgbaImage ShowcaseTilesetImage() {
    // Chip number = cell row * 8 + cell column; kShowcaseChipCount / 8 gives 2 rows of cells.
    return MakeImage(8 * T, (kShowcaseChipCount / 8) * T, [](int x, int y) { return Chip((y / T) * 8 + x / T, x % T, y % T); });
}

RgbaImage ShowcaseWaterImage() {
    return MakeImage(3 * T, 5 * T, [](int x, int y) {
        Rgba out{};
        // Each column is one animation frame and each row one quarter shape.
        DrawWaterPixel(x / T, y / T, x % T, y % T, x, y, out);
        return out;
    });
}

RgbaImage FigureSheet(const FigureColours& colours) {
    constexpr int kW = 32, kH = 40;
    return MakeImage(3 * kW, 4 * kH, [&](int x, int y) {
        // Cells are 32 by 40: facings down the rows, walking patterns across the columns.
        const int facing = y / kH, pattern = x / kW, cx = x % kW, cy = y % kH;
        const Rgba own = FigurePixel(colours, facing, pattern, cx, cy);
        if (own.a != 0) return own;
        // A dark rim keeps the figure readable on any ground.
        for (int d = 0; d < 4; ++d) {
            // d 0 to 3 test the right, left, lower and upper neighbours; those outside the cell
            // are skipped, so no outline bleeds into the next cell.
            const int nx = cx + (d == 0) - (d == 1), ny = cy + (d == 2) - (d == 3);
            if (nx < 0 || ny < 0 || nx >= kW || ny >= kH) continue;
            if (FigurePixel(colours, facing, pattern, nx, ny).a != 0) return kOutline;
        }
        return kClear;
    });
}

RgbaImage ShowcasePanelImage(int w, int h) {
    return MakeImage(w, h, [w, h](int x, int y) {
        // edge is the distance to the nearest border, which picks the light outer band (0 to 2)
        // and the dark inner band (3 to 4).
        const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
        // Each 6-by-6 corner keeps only what lies within radius 6 of a centre 6 pixels in from
        // both edges, which rounds it.
        const bool corner = (x < 6 || x >= w - 6) && (y < 6 || y >= h - 6) &&
                            !InCircle(x, y, x < 6 ? 6 : w - 7, y < 6 ? 6 : h - 7, 6);
        if (corner) return kClear;
        if (edge < 3) return Rgba{230, 226, 210, 255};
        if (edge < 5) return Rgba{40, 50, 90, 255};
        // Alpha 215 makes the fill translucent; red grows and blue falls from top to bottom.
        return Rgba{static_cast<uint8_t>(20 + y * 20 / h), 30, static_cast<uint8_t>(90 - y * 30 / h), 215};
    });
}

RgbaImage ShowcasePauseImage() {
    return MakeImage(16, 12, [](int x, int y) {
        // The half-width shrinks from 7 at row 0 to 0 at row 11 around the centre 7.5, measured
        // doubled as 2x - 15.
        const int half = 7 - y * 7 / 11;
        if (std::abs(2 * x - 15) > 2 * half + 1) return kClear;
        // Pixels at the sides of the triangle and the whole top row form the outline.
        return std::abs(2 * x - 15) > 2 * half - 2 || y == 0 ? kOutline : Rgba{250, 230, 140, 255};
    });
}

RgbaImage ShowcaseStarImage() {
    constexpr int kSize = 160;
    return MakeImage(kSize, kSize, [](int x, int y) {
        const int edge = std::min({x, y, kSize - 1 - x, kSize - 1 - y});
        if (edge < 4) return Rgba{250, 250, 250, 255};
        // Pixels are tested at their centres; the smaller star is the fill, and the ring between
        // the two stars is the darker rim.
        if (InStar(x + 0.5, y + 0.5, 80, 84, 62, 26)) {
            return InStar(x + 0.5, y + 0.5, 80, 84, 54, 22) ? Rgba{255, static_cast<uint8_t>(200 + y / 4), 60, 255}
                                                             : Rgba{200, 120, 20, 255};
        }
        return Rgba{static_cast<uint8_t>(90 + y / 2), static_cast<uint8_t>(150 + y / 3), 230, 255};
    });
}

std::vector<uint8_t> ShowcaseMusicWav() {
    constexpr int kRate = 22050;
    constexpr double kBeat = 0.25;
    // C major pentatonic: an opening bar, then two bars that repeat.
    static const double kNotes[] = {523.3, 659.3, 784.0, 1046.5, 784.0, 659.3, 587.3, 523.3,
                                    440.0, 523.3, 587.3, 659.3, 784.0, 659.3, 587.3, 523.3,
                                    392.0, 440.0, 523.3, 587.3, 659.3, 587.3, 440.0, 392.0};
    constexpr int kCount = sizeof kNotes / sizeof kNotes[0];
    Pcm pcm;
    pcm.rate = kRate;
    pcm.channels = 1;
    // Exactly one beat per note: 24 * 0.25 * 22050 = 132300 samples; each 1.8-beat note tail past
    // the end is cut by AddNote.
    pcm.samples.assign(static_cast<size_t>(kCount * kBeat * kRate), 0.0f);
    for (int i = 0; i < kCount; ++i) {
        AddNote(pcm, i * kBeat, kBeat * 1.8, kNotes[i], 0.22);
        // Every fourth note adds a bass an octave lower that lasts four beats.
        if (i % 4 == 0) AddNote(pcm, i * kBeat, kBeat * 4, kNotes[i] / 2, 0.15);
    }
    WavLoop loop;
    // Eight beats are the opening bar's eight notes, so the loop starts at sample 44100.
    loop.start = static_cast<int64_t>(8 * kBeat * kRate);
    loop.end = pcm.Frames();
    return EncodeWav(pcm, WavEncoding::kPcm16, loop);
}

std::vector<uint8_t> ShowcaseChoiceWav() {
    constexpr int kRate = 22050;
    Pcm pcm;
    pcm.rate = kRate;
    pcm.channels = 1;
    // 0.12 s is 2646 samples; the second note starts at 0.05 s and overlaps the first by 0.01 s.
    pcm.samples.assign(static_cast<size_t>(0.12 * kRate), 0.0f);
    AddNote(pcm, 0.0, 0.06, 880.0, 0.3);
    AddNote(pcm, 0.05, 0.07, 1318.5, 0.3);
    return EncodeWav(pcm);
}

}  // namespace dunro_test
