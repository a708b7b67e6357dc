#pragma once
// The text object behind message windows, choice windows and text pictures: reveals its text letter
// by letter with pauses and key waits, measures its lines and draws it glyph by glyph.
#include <string>
#include <vector>

class MessageText {
public:
    MessageText();

    void InvalidatePalette() { paletteDirty = true; }
    // Starts showing sourceText; the renderer calls it itself when sourceText changed.
    void Prepare();
    // Once per frame: reveals g_FrameStep x speed / 30 more display units unless paused or waiting.
    void Advance();
    bool IsFullyShown() const;
    bool WillFinishThisFrame() const;
    // Widest line and bottom of the last line, in game pixels, from a measuring run.
    void Measure(int& width, int& height);
    // The palette's colour, black outside it.
    int GetPaletteColour(int entry) const;
    void RecordLineMetrics(int height);
    // Walks the text from its start: draws what the reveal has reached, or with draw clear measures
    // every line. angle in radians; the scales multiply every position and glyph.
    void Draw(bool draw, double angle, double scaleX, double scaleY);

    std::string shownText;
    std::string sourceText;
    std::string preparedSource;
    float originX = 0, originY = 0;
    int penX = 0, penY = 0;
    int lineIndex = 0;
    int cursor = 0;
    int colourIndex = 0;
    int fontSize = 24;
    int edgeWidth = 0;
    double speed = 240.0;
    double progress = 0;
    double previousProgress = 0;
    bool instant = false;
    std::vector<int> lineWidths, lineTops, lineHeights, lineEndXs;
    int fontSlot = 0;
    bool choiceMode = false;
    bool keyReleasesWait = false;
    bool waitingForKey = false;
    bool closeWithoutKey = false;
    int pauseEnd = 0;
    int pauseCounter = 0;
    int keyWaitPos = 0;
    int maxLineWidth = 0;
    int maxLineEndX = 0;
    int skippedBytes = 0;
    int drawScale = 1;
    bool paletteDirty = true;
    int edgeColour = -1;
    int shadowColour = -1;
    std::vector<int> palette;
    bool nearestFilter = false;
};

// The font size used for a requested size.
int QuantiseFontSize(int size);
// The font thickness every text font is requested with.
int GetFontThickness();
