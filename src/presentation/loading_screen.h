#pragma once
// The loading screen shown while the game starts and restarts: a background, a gauge and fades
// from and to black, all taken from "Game.dat".

// Background and gauge image handles, -1 when none. One record, never copied: the loading screen
// releases its images itself (step -999).
struct LoadingImages {
    constexpr LoadingImages() = default;
    LoadingImages(const LoadingImages&) = delete;
    LoadingImages& operator=(const LoadingImages&) = delete;

    int background = -1;
    int gauge = -1;
};
extern LoadingImages g_LoadingImages;
// Background width and height, gauge width and height, in image pixels (0 without an image).
extern int g_LoadingImageSizes[4];
extern int g_LoadingGaugeAdditive;  // 1: the gauge is drawn additively ("<LIGHT>" in its name)

// -1000 loads the images, -999 frees them, -100..-1 draws a fade-in frame, 0..100 the gauge at that
// percentage, 101..199 a fade-out frame; other steps do nothing.
void DrawLoadingScreen(int step);

// The fade and gauge arithmetic, for the drawing above.
int LoadingFadeInOpacity(int step);   // -255 * step / 100
int LoadingFadeOutOpacity(int step);  // (step - 100) * 255 / 100
// step * gaugeWidth / 100, never wider than the gauge image.
int LoadingGaugeWidth(int step, int gaugeWidth);
