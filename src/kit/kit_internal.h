#pragma once
// State shared by the kit's own files. Nothing outside src/kit includes this.
#include <SDL.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kit/gl_api.h"

namespace kit {

// A fresh number for a texture's content: draws recorded with one version read what it held then.
uint64_t NewTextureVersion();

// One GPU texture of RGBA8 texels (R8 for blend images), row 0 = top. Decoded images keep straight
// alpha so their colours stay exact; draw targets hold premultiplied colour so that drawing onto a
// transparent target composes correctly.
struct Texture {
    GLuint id = 0;
    GLuint fbo = 0;  // only for render targets and the screen
    int w = 0;
    int h = 0;
    bool alpha = true;  // false: draws and clears as opaque
    bool singleChannel = false;
    bool premultiplied = false;
    uint64_t version = NewTextureVersion();
    ~Texture();
};

enum class ImageType { kLoaded, kSub, kRenderTarget, kBlank, kBlend, kMovie };

class MoviePlayer;

// What a graphic handle points at: a rectangle of a shared texture.
struct ImageRecord {
    std::shared_ptr<Texture> texture;
    int x = 0, y = 0, w = 0, h = 0;
    ImageType type = ImageType::kLoaded;
    std::shared_ptr<MoviePlayer> movie{};  // movie images: the player, stopped when the record goes
};

struct SoftImageRecord {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

struct MaskRecord {
    int w = 0, h = 0;
    std::vector<uint8_t> bits;
};

// Decoded pixels, straight alpha, rows top first.
struct Pixels {
    int w = 0, h = 0;
    bool alpha = false;
    std::vector<uint8_t> rgba;
};

struct State {
    bool initialised = false;
    bool shutDown = false;
    bool closeRequested = false;
    bool windowActive = true;
    bool runWhenInactive = true;
    bool hardwareRendering = true;
    bool oldVolumeCurve = false;
    bool logEnabled = false;
    bool windowed = true;
    bool resizable = false;
    bool fitOnResize = false;
    bool maximised = false;
    int fullScreenFilter = 1;  // 0 bilinear, 1 nearest
    int fullScreenFit = 0;
    int displayIndex = -1;
    int windowStyle = 7;
    double windowRate = 1.0;
    int screenW = 640, screenH = 480;
    std::string title = "Dunro";
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int lockFd = -1;
    bool instanceLocked = false;  // held through lockFd, or taken with none when no lock file could be made
    int (*messageHook)(void*, unsigned, uintptr_t, intptr_t) = nullptr;
    void (*restoreCallback)() = nullptr;
    void* dialogWindow = nullptr;
    int maxTextureSize = 4096;
};

State& St();

// True while GL calls are allowed (after a successful init, before shut-down).
inline bool Live() { return St().initialised && !St().shutDown; }

ImageRecord* LookupImage(int handle);

// ---- Renderer (renderer.cpp) --------------------------------------------------------------------
struct DrawVertex {
    float x, y;  // target pixels
    float u, v;  // texture coordinates 0..1
};

// Registers the image, soft-image and mask handle kinds (soft images live before the window does).
void EnsureKitKinds();
bool RendererInit(int screenW, int screenH);
void RendererShutdown();
std::shared_ptr<Texture> CreateTexture(int w, int h, const uint8_t* rgba, bool alpha,
                                       bool renderTarget);
std::shared_ptr<Texture> CreateSingleChannelTexture(int w, int h, const uint8_t* bytes);
bool UploadTexture(Texture& t, int w, int h, const uint8_t* rgba);
Texture& ScreenTexture();
// The texture the next draw goes to (the screen or a render target).
Texture& TargetTexture();
int CurrentTargetHandle();
bool SetTarget(int handle);  // -2 screen
void BindTargetForGl();      // binds the current target's framebuffer (flushes first)

// Emits triangles of one image with the current drawing state. `transparent` chooses the
// image's alpha (1) or full opacity (0); `colour` (0xRRGGBB) multiplies the source colour, as text
// and other tinted draws need.
void DrawTriangles(const Texture& tex, const DrawVertex* v, int count, bool transparent, int colour = 0xFFFFFF);
// Solid colour triangles (primitives), colour 0xRRGGBB.
void DrawColourTriangles(const DrawVertex* v, int count, int colour);
// The wipe draw: image alpha scaled by coverage from a blend image over the same quad.
void DrawBlendQuad(const Texture& tex, const DrawVertex* quad, bool transparent, const Texture& blend,
                   int border, int range);
void Flush();
// Whether quads blend in the shader, from the target's own pixel, or in the driver's blend stage; the
// kit takes the shader's wherever the driver lets a shader read its target. Asking for the shader's
// where it cannot be had keeps the driver's. Returns whether the shader blends now.
bool BlendInShader(bool on);
// Before t's pixels or size change: draws every queued or recorded quad that reads it and gives it a
// new version.
void TextureChanging(Texture& t);
// Before something other than a batch writes to the screen, or reads it: the frame's recorded draws
// reach the screen first, and a written frame is presented whatever it draws.
void ScreenChanging();
void ScreenReading();
// Records a clear of the whole screen in place of the draws recorded before it; false when it must be
// done at once (a scissor is on, or this frame already reached the screen).
bool RecordScreenClear(const float colour[4]);
// The window lost or changed what it showed: the next present draws even an unchanged frame.
void WindowNeedsPresent();
void SetScissor(bool on, int x = 0, int y = 0, int w = 0, int h = 0);
void MarkMaskDirty();
void ReleaseMaskTexture();
// Reads straight-alpha RGBA rows, top first, from the current target.
bool ReadTargetPixels(int x, int y, int w, int h, uint8_t* out);
bool ReadTexturePixels(const Texture& t, int x, int y, int w, int h, uint8_t* out);

void PresentToWindow();
void InvalidateFramebufferBinding();
void ReleaseFilterProgram();

// ---- Images (images.cpp) ------------------------------------------------------------------------
// The most the kit reads of a game file of each kind, above any real file of it; a larger file is
// refused as an unreadable one is.
// A picture, movie, mask or icon: the kit's memory loaders count a picture's bytes in an int, so no
// larger picture could be shown; a movie keeps the same bound, as no real movie comes near it.
inline constexpr uint64_t kMaxPictureFileBytes = 0x7FFFFFFF;
// A sound whose length is asked: as large as a sound the sound manager plays.
inline constexpr uint64_t kMaxSoundFileBytes = uint64_t{1} << 30;
// The whole file through the file layer (or, without it, through the game-file door).
bool ReadWholeFile(const char* path, std::vector<uint8_t>& out, uint64_t maxBytes);
bool DecodeImage(const uint8_t* data, size_t size, Pixels& out);

// ---- Mask screen (masks.cpp) --------------------------------------------------------------------
// The mask bytes (screen sized) while a mask screen exists and masking is on, else nullptr.
const std::vector<uint8_t>* ActiveMask(int* w, int* h, bool* dirty);
void MaskUploaded();

// ---- Events (system.cpp) ------------------------------------------------------------------------
// Other kit parts (input) observe every event the pump sees.
void AddEventObserver(void (*fn)(const SDL_Event& e));
// Kit parts with state outside the handle table (fonts, pads) release it when the kit shuts down;
// observers run first thing in DxShutdown, while the context is still current.
void AddShutdownObserver(void (*fn)());

void Log(const char* fmt, ...);

// One shader stage from its source parts (renderer.cpp); 0, with the driver's log written, when
// it does not compile.
GLuint CompileShader(GLenum type, std::initializer_list<const char*> parts);

}  // namespace kit
