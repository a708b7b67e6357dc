#pragma once
// The far view behind the map and the fog over it: one image each, repeated across the screen,
// scrolled by its own speed plus a parallax share of the map's scroll, and shaken with the screen.
// Their settings live in the system state (events and saves carry them); a layer notices changed
// settings itself when it draws. Positions are in 1/8 pixel, sizes in pixels.
#include <cstdint>
#include <string>

// The kit calls the layers draw with, behind one replaceable object so that tests can record the
// exact rectangles and blend parameters.
class MapLayerKit {
public:
    virtual ~MapLayerKit() = default;
    virtual void SetBlendMode(int mode, int param);
    virtual void DrawRect(int x, int y, int srcX, int srcY, int w, int h, int image, int transparent);
    virtual int CreateSubImage(int x, int y, int w, int h, int image);
    virtual void DrawStretched(int x1, int y1, int x2, int y2, int image, int transparent);
    virtual void DeleteHandle(int handle);
};

// The kit itself unless a test put its recorder here.
extern MapLayerKit* g_MapLayerKit;

class MapImageLayer {
public:
    // The settings one layer follows, bound to the live system state and game state at each use
    // (both records are replaced at restarts and loads).
    struct Settings {
        int& number;  // -1 none, -2 given by file, else a row of the far-view and fog list
        int& speedX;  // 1/8 pixel per 1/60 second
        int& speedY;
        int& parallax;  // divisor of the map's scroll, 0 none
        std::string& file;  // file name or a setting text of several lines
        uint8_t& fileChanged;
    };

    // Reloads the image of the current setting number; the system-value writer calls it right after
    // an event sets the number.
    void ChangeImage();
    // Applies a file setting (number -2): a setting text or a file name.
    void CheckSize();
    // One frame of movement; runs every frame, drawn or not.
    void Scroll();
    void Draw();

    int number = -1;  // the setting number the image was loaded for
    int graphicIndex = -1;  // graphic cache entry, -1 none
    int width = 0;
    int height = 0;
    int offsetX = 0;  // where the image starts on screen, normally 0 .. 8 x size - 1
    int offsetY = 0;
    int accumX = 0;  // speed accumulators
    int accumY = 0;

protected:
    explicit MapImageLayer(bool fog) : fog_(fog) {}

private:
    Settings Current() const;
    // The cached image, or -1 while the entry is gone (a cache release since it was loaded).
    int ImageHandle() const;
    void TakeImage(const std::string& name);

    bool fog_;
};

// Drawn first, behind everything; opaque.
class MapBgLayer : public MapImageLayer {
public:
    MapBgLayer() : MapImageLayer(false) {}
};

// Drawn last, over tiles and characters, with the fog's blend type and opacity.
class MapFogLayer : public MapImageLayer {
public:
    // Also clears the fog's parallax divisor: a new map starts its fog without one.
    MapFogLayer();
};
