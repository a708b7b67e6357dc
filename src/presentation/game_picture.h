#pragma once
// One numbered picture: what it shows, where and how, the change running on it (a target, a start
// and the frames left for every animated value), its effects, filters and movie state.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "presentation/message_text.h"

// What the effects add to one draw; neutral values change nothing.
struct PictureEffectValues {
    std::array<int, 3> colour{};  // added to the colour, R, G, B
    double offsetX = 0, offsetY = 0;
    double zoomX = 0, zoomY = 0;  // added to the zoom, percent
    double zoomFactorX = 1, zoomFactorY = 1;  // the zoom's target and start are multiplied by these first
    int angle = 0;                // tenths of a degree
    int opacity = 0;
    double pivotX = 0, pivotY = 0;  // pixels added to the position before it is placed
    int sizeFactor = 100;           // percent, about the point below
    int scaleCentreX = 0, scaleCentreY = 0;
    bool animating = false;  // a pattern animation runs: `pattern` is drawn, whatever its value
    int pattern = 0;
};

// What a show command gives a picture. Keep values (-1,000,000; blend 15; colour bit 24) leave a
// target as it is.
struct PictureShow {
    int divX = 1, divY = 1;  // divisions of the image; a sized picture's width and height
    int x = 0, y = 0;
    std::array<int, 8> corners{};  // four-corner shows: x, y of top-left, top-right, bottom-left, bottom-right
    int pattern = 1;
    int opacity = 255;
    int blendFlags = 0;  // blend 0..4 in bits 0..3; 0x100 map coordinates, 0x200 a tiled frame
    int duration = 0;
    int zoomX = 100, zoomY = 100;
    int angle = 0;  // tenths of a degree
    int anchor = 0;
    int colour = 0x646464;  // R, G, B percent packed, 100 each unchanged
    int delay = 0;          // 1 or more queues the show
    bool relative = false;
    bool operator==(const PictureShow&) const = default;
};

// What a move command gives a picture; the four-corner move takes `corners` in place of x, y.
struct PictureMove {
    int x = 0, y = 0;
    std::array<int, 8> corners{};
    int pattern = 1;
    int opacity = 255;
    int blend = 0;
    int duration = 0;
    int zoomX = 100, zoomY = 100;
    int angle = 0;
    int colour = 0x646464;
    int delay = 0;
    bool relative = false;
    bool operator==(const PictureMove&) const = default;
};

// A show, move or erase waiting for its frame.
struct DelayedPictureCommand {
    int framesLeft = 0;
    int opcode = 0;     // picture_change::Opcode
    PictureShow show;   // the shows'
    PictureMove move;   // the moves'; an erase keeps its frames and colour in duration and colour
    std::string text;   // a show's source name or text
    std::string trace;  // test play: the watch line written to the debug log when it runs
};

struct Game_Picture {
    // framesLeft steps down by the frame step, stopping at -1. Always true.
    bool CountDownTime();
    // The picture's save record at g_SavePos. Always true.
    bool Save() const;
    // Reads one save record; live rebuilds the image, the text metrics and the filters. False after
    // an overrun (g_SaveOverrun set) or when the record sizes something it cannot hold.
    bool Load(bool live);
    // Drops the picture at once: its name is released by it, its filtered copy goes.
    void ReleaseNow();
    // Marks the record as gone and without an image; touches no cache or handle.
    void Drop();
    // Once per frame: the queued commands that fell due (in queue order), the text, the effect
    // step, the movie (a restore after a load, a loop's rewind) and the countdown or the erase.
    void RunDelayedCommands();

    // Shows a file, movie or screenshot (opcode 0) or a shape or window frame sized divX x divY
    // (opcode 4). A delay of 1 or more queues the call. Failures are reported and leave the picture
    // erased.
    void ShowFromFile(const PictureShow& show, int opcode, const std::string& name);
    // An image laid into the show's corners.
    void ShowFourCorners(const PictureShow& show, const std::string& name);
    // The show's divisions and corners are not used.
    void ShowText(const PictureShow& show, const std::string& shownText);
    // Zoom is taken only when neither zoom is keep.
    void Move(const PictureMove& move);
    // Moves the four corners, turning the picture into a four-corner picture first; a text or a
    // sized picture moves to the first corner instead.
    void MoveExtended(const PictureMove& move);
    // Fades out over duration frames towards colour; 0 or less ends the picture at once.
    void Erase(int duration, int delay, int colour);
    // Property k (0..22) for events; -1 for unknown numbers.
    int GetProperty(int k);
    // Whether the mouse cursor is over the picture as it is drawn now.
    bool MouseOver();
    // Every field, handles as numbers.
    void CopyFrom(const Game_Picture& other);
    // One effect operation (op 0..27; 15 and 16 are the range's copies); frames of 2 or more are
    // ticks, turned into frames.
    void ChangeColour(int op, int p1, int p2, int p3, int frames);
    // Advances the effect timers by one frame.
    void StepEffects();
    // The effects' contribution to this frame's draw.
    PictureEffectValues EvaluateEffects() const;

    // Sets the image, cells and cell size from a source name, loading the file or sharing the
    // picture image cache's entry. False for a missing or unreadable file.
    bool LoadPictureImage(int across, int down, const std::string& name);
    // The image of the picture's own name (a window frame keeps its size).
    void LoadImageFromName();
    // A cut picture shows no more of each cell than its cut rectangle.
    void KeepCutSize();
    // After the image of its name changed or the screen mode did: the image again, its filters on
    // a fresh copy (the old copy goes), then the cut size.
    void RebuildFromName();
    // A text picture's cell: the text takes the current text speed and is measured.
    void MeasureText();
    // The picture's own copy of its image, which filters change.
    void RenderFilteredCopy();
    // Drops the filtered copy and the filter list: back to the shared image.
    void ReleaseImages();
    // Deletes the filtered copy and its cells, leaving the picture on no cells.
    void DeleteFilteredCopy();
    // One filter entry [kind, value1..value4] on the filtered copy.
    void ApplyFilter(const std::vector<int>& filter);
    // Texts, shapes and movies have no still image for filters to act on.
    bool TakesFilters() const;
    // The filters given while the picture had no image, on the image a show just gave it; a
    // picture that cannot take filters drops them, as the filter operation would have.
    void ApplyPendingFilters();

    // Turns the stored state into this frame's geometry and, with draw set, kit calls.
    void Draw(bool draw);

    // Read by every frame's update and draw: kept together, so a walk over many pictures reads few
    // cache lines.
    int imageHandle = 0;  // 0: no image
    bool erasing = false;
    bool erased = false;
    bool blank = true;
    bool isText = false;
    bool isWindowFrame = false;  // a window frame or a shape: divX, divY are its size
    bool scrollsWithMap = false;
    bool tileFrame = false;
    bool freeTransform = false;  // drawn through the four corners
    int16_t anchor = 0;  // 0..6
    int16_t anchorStart = 0;
    int number = -1;  // -1 a free entry
    int divX = 1, divY = 1;
    double x = 0, xStart = 0;
    double y = 0, yStart = 0;
    int pattern = 1, patternStart = 1;
    int opacity = 0, opacityStart = 0;
    int blendMode = 0, blendModeStart = 0;
    int framesLeft = 0;
    int duration = 0;
    int angle = 0, angleStart = 0;  // tenths of a degree
    int cellWidth = 0, previousCellWidth = 0;
    int cellHeight = 0, previousCellHeight = 0;
    double zoomX = 100, zoomXStart = 100;
    double zoomY = 100, zoomYStart = 100;
    std::array<int, 3> colour{};
    std::array<int, 3> colourStart{};
    int wrapOffsetX = 0, wrapOffsetY = 0;
    std::vector<int> cells;  // row by row; pattern n shows entry n - 1
    std::vector<DelayedPictureCommand> delayedCommands;  // in queue order
    std::array<double, 4> lastDrawRect{-100, -100, -100, -100};  // x1, x2, y1, y2
    int shapeKind = -1;  // 0 square, 1 line, 2 circle, 3 triangle, 4 and 5 gradients
    int shapeParam = -1;
    int filled = 1;  // fill flag, a line's thickness
    int nearestNeighbour = 0;
    int maskEnabled = 0;
    int cutEnabled = 0;
    int cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
    int isMovie = 0;
    int movieRestorePending = 0;
    int drawnOpacity = -1;
    bool zoomFactorActive = false, extraActive = false, pivotActive = false;
    int flashColour = 0, flashDuration = 0, flashLeft = 0;
    int pulseColour = 0, pulseDuration = 0, pulseLeft = 0;
    int toneColour = 6579300, toneStart = 6579300, toneDuration = 0, toneLeft = 0;
    int offsetX = 0, offsetXStart = 0, offsetY = 0, offsetYStart = 0, offsetDuration = 0, offsetLeft = 0;
    int shakeX = 0, shakeY = 0, shakeCount = 0, shakeHalf = 0, shakeCounter = 0;
    int scaleCentreX = 0, scaleCentreXStart = 0, scaleCentreY = 0, scaleCentreYStart = 0;
    int scalePercent = 100, scalePercentStart = 100, scaleDuration = 0, scaleLeft = 0;
    int blinkColour = 0, blinkFrames = 0, blinkCounter = 0, blinkMode = 0;
    int zoomPulseX = 0, zoomPulseY = 0, zoomPulseCounter = 0, zoomPulseHalf = 0, zoomPulsePause = 0;
    int animFirst = 0, animLast = 0, animCountdown = 0, animInterval = 0, animMode = 0, animPattern = 0;
    int pivotX = 0, pivotXStart = 0, pivotY = 0, pivotYStart = 0, pivotDuration = 0, pivotLeft = 0;
    int zoomFactorX = 100, zoomFactorXStart = 100, zoomFactorY = 100, zoomFactorYStart = 100;
    int zoomFactorDuration = 0, zoomFactorLeft = 0;
    int extraAngle = 0, extraAngleStart = 0, extraAngleDuration = 0, extraAngleLeft = 0;
    int extraOpacity = 0, extraOpacityStart = 0, extraOpacityDuration = 0, extraOpacityLeft = 0;

    // Read only in some cases (four corners, texts, queued texts, movies, filters, saves).
    int previousImageHandle = 0;
    MessageText text;
    std::vector<int> previousCells;
    std::string registeredName;
    std::string imageFile;  // relative to the data folder, a keyword, or empty for a text
    std::array<double, 8> cornerTarget{};  // x, y of top-left, top-right, bottom-left, bottom-right
    std::array<double, 8> cornerStart{};
    std::array<double, 4> drawnQuadX{}, drawnQuadY{};
    std::array<int, 4> lastShown{-1, -1, -1, -1};  // map, map event, common event, line
    std::array<int, 4> lastMoved{-1, -1, -1, -1};
    int moviePosition = -1;
    int moviePlaying = -1;
    int movieLoop = 0;
    int movieVolume = 0;
    int movieSpeed = 0;
    std::vector<std::vector<int>> filters;
    int filteredImage = -1;
    int unfilteredImage = -1;
    std::vector<int> unfilteredCells;
    int screenshotSource = 0;  // 2 "<SCREENSHOT>", 1 "<MAP_SCREENSHOT>", -1 any other show
};

// Kit blend mode of each picture blend mode 0..4.
inline constexpr std::array<int, 5> kPictureBlendModes{1, 2, 3, 11, 10};

// The kit's filter values for one filter entry, as ApplyFilter hands them over; kind -1 for
// entries that do nothing.
struct PictureFilterCall {
    int kind = -1;
    std::array<int, 5> values{};
};
PictureFilterCall PictureFilterValues(const std::vector<int>& filter);
// The kit volume of a movie at `percent` of the BGM volume `bgmPercent` (both in percent).
int PictureMovieKitVolume(int64_t percent, int64_t bgmPercent);
// The share of a picture's width (X) or height (Y) that lies left of or above its anchor point.
double PictureAnchorX(int anchor);
double PictureAnchorY(int anchor);
