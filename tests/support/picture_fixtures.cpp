/*
 * Draws the fixture images pixel by pixel through MakeImage and builds a table holding pictures of
 * several kinds. Shown fills the fields every picture shares: number, file, position with its
 * start, full opacity and its start, framesLeft -1, duration 1 and screenshotSource -1.
 * PicturesOfEveryKind adjusts one copy per kind and adds them in the order built.
 */
#include "support/picture_fixtures.h"

namespace dunro_test {
namespace {

Game_Picture Shown(int number, const char* file, double x, double y) {
    Game_Picture p;
    p.number = number;
    p.imageFile = file;
    p.x = p.xStart = x;
    p.y = p.yStart = y;
    p.opacity = p.opacityStart = 255;
    p.framesLeft = -1;
    p.duration = 1;
    p.screenshotSource = -1;
    return p;
}

}  // namespace

RgbaImage FixtureSpriteImage() {
    return MakeImage(32, 24, [](int x, int y) {
        // The red mark is a 4-wide column 16 high and a 4-high row 14 wide from the top-left
        // corner. Every other pixel follows the gradient, so (31, 23) is 226, 244, 200.
        if ((x < 4 && y < 16) || (y < 4 && x < 14)) return Rgba{230, 30, 30, 255};
        return Rgba{static_cast<uint8_t>(40 + x * 6), static_cast<uint8_t>(60 + y * 8), 200, 255};
    });
}

RgbaImage FixtureFrameImage() {
    return MakeImage(24, 24, [](int x, int y) {
        // Each side splits into 8-pixel thirds. A cell is a corner when both coordinates fall on
        // an edge and an edge when one does. The middle is a checker of 2 x 2 squares.
        const bool edgeX = x < 8 || x >= 16, edgeY = y < 8 || y >= 16;
        if (edgeX && edgeY) return Rgba{30, 40, 160, 255};
        if (edgeX || edgeY) return Rgba{120, 180, 230, 255};
        return ((x / 2 + y / 2) % 2 == 0) ? Rgba{240, 220, 90, 255} : Rgba{90, 60, 20, 255};
    });
}

PictureTable PicturesOfEveryKind() {
    PictureTable table;
    Game_Picture cut = Shown(-100000, kFixtureImage, 4, 4);
    cut.divX = 2;
    cut.divY = 2;
    cut.pattern = 4;
    cut.cutEnabled = 1;
    cut.cutX = 2;
    cut.cutY = 2;
    cut.cutWidth = 10;
    cut.cutHeight = 8;
    cut.zoomX = cut.zoomY = 300;
    table.pictures.push_back(cut);

    Game_Picture movie = Shown(-500, kFixtureMovie, 50, 4);
    movie.moviePosition = 0;
    movie.moviePlaying = 0;
    movie.movieVolume = 100;
    movie.movieSpeed = 100;
    table.pictures.push_back(movie);

    Game_Picture erased = Shown(-1, kFixtureImage, 0, 0);
    erased.erased = true;
    table.pictures.push_back(erased);

    Game_Picture shape = Shown(0, "<CIRCLE>", 80, 4);
    shape.isWindowFrame = true;
    shape.shapeKind = 2;
    shape.divX = 30;
    shape.divY = 20;
    shape.colour = {0, -100, -200};
    table.pictures.push_back(shape);

    Game_Picture frame = Shown(1, kFixtureFrame, 4, 40);
    frame.isWindowFrame = true;
    frame.tileFrame = true;
    frame.divX = 60;
    frame.divY = 40;
    table.pictures.push_back(frame);

    Game_Picture text = Shown(2, "", 70, 40);
    text.isText = true;
    text.text.sourceText = "Pic";
    text.angle = 300;
    table.pictures.push_back(text);

    Game_Picture corners = Shown(3, kFixtureImage, 0, 0);
    corners.freeTransform = true;
    corners.cornerTarget = corners.cornerStart = {110, 40, 150, 50, 100, 80, 156, 70};
    table.pictures.push_back(corners);

    Game_Picture filtered = Shown(99999, kFixtureImage, 10, 86);
    filtered.filters = {{3}, {0, 90, 0, 0}};
    filtered.opacity = filtered.opacityStart = 200;
    table.pictures.push_back(filtered);

    Game_Picture onMap = Shown(100000, kFixtureImage, 60, 86);
    onMap.scrollsWithMap = true;
    onMap.blendMode = 1;
    onMap.angle = 450;
    onMap.anchor = onMap.anchorStart = 1;
    table.pictures.push_back(onMap);
    return table;
}

}  // namespace dunro_test
