#pragma once
// The far view behind the map and the fog over it.

// Not yet built: images, scrolling, parallax and drawing of both layers.
class MapBgLayer {};
class MapFogLayer {};
