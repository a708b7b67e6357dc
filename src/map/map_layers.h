#pragma once
// The far view behind the map and the fog over it.

// Not yet built: images, scrolling, parallax and drawing of both layers; drawing shows nothing.
class MapBgLayer {
public:
    void Draw() {}
};
class MapFogLayer {
public:
    void Draw() {}
};
