// The batched quad renderer: one shader family for every blend mode, brightness, masks and the
// wipe blend image. Render targets store row 0 at the top.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {
using namespace gl;

namespace {

const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 a_posUv;
layout(location = 1) in vec4 a_tint;
layout(location = 2) in vec2 a_local;
uniform vec2 u_viewOrigin;
uniform vec2 u_viewSize;
out vec4 v_coords;
flat out vec4 v_tint;
void main() {
    gl_Position = vec4((a_posUv.xy + u_viewOrigin) / u_viewSize * 2.0 - 1.0, 0.0, 1.0);
    v_coords = vec4(a_posUv.zw, a_local);
    v_tint = a_tint;
}
)";

// Every blend mode is one blend, result = colour + destination x factor (subtraction turns it round),
// so quads of different modes share a batch. Where the driver lets a shader read the target's pixel
// (READ_TARGET), the shader blends, with the 8-bit arithmetic of a fixed-function blend, and quads in
// subtraction share it too; elsewhere the driver blends both outputs, its equation set per batch.
// A batch samples up to four textures; each vertex names its slot and its flags: 1 transparent,
// 2 solid colour, 4 premultiplied, the kit blend mode from bit 3. Both go with the blend parameter into
// the tint's fourth value, a whole number: parameter + 256 x (slot + 4 x flags); a vertex with fewer
// values costs a software driver less. Sampler arrays take constant indexes only, hence the switch.
const char* kFragmentShader = R"(
in vec4 v_coords;  // texture, then blend image
flat in vec4 v_tint;
uniform sampler2D u_tex[4];
uniform sampler2D u_blendTex;
uniform sampler2D u_mask;
uniform int u_useMask;
uniform ivec2 u_maskSize;
uniform int u_useBlend;
uniform float u_border;
uniform float u_range;
#ifdef READ_TARGET
layout(location = 0) inout vec4 o_target;
#else
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_factor;
#endif
vec4 Sample(int slot) {
    switch (slot) {
        case 0: return texture(u_tex[0], v_coords.xy);
        case 1: return texture(u_tex[1], v_coords.xy);
        case 2: return texture(u_tex[2], v_coords.xy);
        default: return texture(u_tex[3], v_coords.xy);
    }
}
void main() {
    int source = int(v_tint.a);
    float param = float(source & 255) / 255.0;
    int flags = source >> 10;
    vec4 t = ((flags & 2) != 0) ? vec4(1.0) : Sample((source >> 8) & 3);
    float a = ((flags & 1) != 0) ? t.a : 1.0;
    vec3 s = ((flags & 4) == 0) ? t.rgb : ((t.a > 0.0) ? t.rgb / t.a : vec3(0.0));
    s = clamp(s, 0.0, 1.0) * v_tint.rgb;
    if (u_useBlend == 1) {
        float b = texture(u_blendTex, v_coords.zw).r * 255.0;
        a *= clamp((b - u_border + u_range) / u_range, 0.0, 1.0);
    }
    if (u_useMask == 1) {
        ivec2 p = ivec2(gl_FragCoord.xy);
        if (p.x >= 0 && p.y >= 0 && p.x < u_maskSize.x && p.y < u_maskSize.y &&
            texelFetch(u_mask, p, 0).r > 0.0) discard;
    }
    float ap = a * param;
    int mode = flags >> 3;
    vec4 colour, factor;
    if (mode == 0) {
        colour = vec4(s * a, a);
        factor = vec4(1.0 - a);
    } else if (mode == 2 || mode == 3) {
        colour = vec4(s * ap, 0.0);
        factor = vec4(1.0);
    } else if (mode == 4) {
        if (a <= 0.0) discard;
        colour = vec4(0.0);
        factor = vec4(s, 1.0);
    } else if (mode == 10) {
        colour = vec4((1.0 - s) * ap, ap);
        factor = vec4(1.0 - ap);
    } else if (mode == 11) {
        colour = vec4(0.0);
        factor = vec4(vec3(1.0 - ap) + s * ap, 1.0);
    } else {
        colour = vec4(s * ap, ap);
        factor = vec4(1.0 - ap);
    }
#ifdef READ_TARGET
    // The 8-bit blend stage of llvmpipe, so both ways draw alike there: both terms to 8 bits (to the
    // nearest, ties to even), d x f / 255 by its shift and add, the sum saturated.
    ivec4 d = ivec4(o_target * 255.0 + 0.5);
    ivec4 c = floatBitsToInt(clamp(colour, 0.0, 1.0) * (255.0 / 256.0) + 32768.0) & 255;
    ivec4 f = floatBitsToInt(clamp(factor, 0.0, 1.0) * (255.0 / 256.0) + 32768.0) & 255;
    ivec4 q = d * f;
    ivec4 m = (q + (q >> 8) + 128) >> 8;  // d x f / 255
    o_target = vec4(mode == 3 ? max(m - c, 0) : min(m + c, 255)) / 255.0;
#else
    o_colour = colour;
    o_factor = factor;
#endif
}
)";

struct Vertex {
    float x, y, u, v;
    float r, g, b, source;  // source: blend parameter + 256 x (slot + 4 x flags)
    float lx, ly;
    bool operator==(const Vertex&) const = default;
};

constexpr int kSourceTransparent = 1, kSourceSolid = 2, kSourcePremultiplied = 4;
constexpr int kBatchTextures = 4;
constexpr int kFirstBatchUnit = 3;  // units 1 and 2 hold the wipe blend image and the mask

// What every quad of a batch shares; the textures are collected per batch.
struct BatchKey {
    bool subtract = false;
    bool mask = false;
    bool operator==(const BatchKey&) const = default;
};

struct BatchTexture {
    GLuint texture = 0;  // 0: a free slot
    int filter = 0;
    uint64_t version = 0;  // the texture's content then
    bool operator==(const BatchTexture&) const = default;
};

// A box round vertices, in target pixels.
struct Bounds {
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();
    float x1 = kInfinity, y1 = kInfinity, x2 = -kInfinity, y2 = -kInfinity;  // empty

    void Add(const Bounds& o) {
        x1 = std::min(x1, o.x1);
        y1 = std::min(y1, o.y1);
        x2 = std::max(x2, o.x2);
        y2 = std::max(y2, o.y2);
    }
    // A triangle colours the pixels whose centres it holds, so triangles in boxes that stay apart share
    // no pixel; the extra pixel covers rounding on the way to the rasteriser.
    bool Meets(const Bounds& o) const { return x1 < o.x2 + 1 && o.x1 < x2 + 1 && y1 < o.y2 + 1 && o.y1 < y2 + 1; }
};

Bounds BoundsOf(const DrawVertex* v, int count) {
    Bounds b;
    for (int i = 0; i < count; ++i) {
        // A vertex off every scale meets everything.
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) {
            return Bounds{-Bounds::kInfinity, -Bounds::kInfinity, Bounds::kInfinity, Bounds::kInfinity};
        }
        b.Add(Bounds{v[i].x, v[i].y, v[i].x, v[i].y});
    }
    return b;
}

bool ReadsTexture(const BatchTexture (&textures)[kBatchTextures], GLuint texture) {
    for (const BatchTexture& t : textures) {
        if (t.texture == texture) return true;
    }
    return false;
}

// A batch still taking quads; it reaches its target at the next flush.
struct OpenBatch {
    BatchKey key;
    BatchTexture textures[kBatchTextures];
    Bounds bounds;  // of every quad in it
    std::vector<Vertex> vertices;

    // The texture's slot, a new one while there is room, else -1. A new texture takes the slot whose
    // unit holds it already, else one whose unit holds nothing: a draw whose units all keep what they
    // hold costs the driver no state change, and a software driver copies its whole sampler state into
    // the frame at every change.
    int Slot(const BatchTexture& t, const BatchTexture (&units)[kBatchTextures]) {
        auto rank = [&](int i) {
            if (units[i].texture == t.texture && units[i].filter == t.filter) return 0;
            return units[i].texture == 0 ? 1 : 2;
        };
        int best = -1;
        for (int i = 0; i < kBatchTextures; ++i) {
            if (textures[i] == t) return i;
            if (textures[i].texture == 0 && (best < 0 || rank(i) < rank(best))) best = i;
        }
        if (best >= 0) textures[best] = t;
        return best;
    }
    bool Reads(GLuint texture) const { return ReadsTexture(textures, texture); }
};

// Batches open at once. A quad whose settings differ from the newest batch's may join an older batch
// of its own settings when it meets no quad queued after that batch: where draws share no pixel their
// order cannot show. A picture with a second pass in another blend equation, or a fifth texture, then
// costs no draw of its own.
constexpr int kOpenBatches = 4;

// A batch of the screen kept until the present.
struct RecordedBatch {
    BatchKey key;
    BatchTexture textures[kBatchTextures];
    bool scissor = false;
    int scissorRect[4] = {0, 0, 0, 0};
    std::vector<Vertex> vertices;
    bool operator==(const RecordedBatch&) const = default;
};

// The screen's draws of one frame. They reach the screen at the present, so a frame that starts with
// a clear of the whole screen and draws just what the frame on show drew needs neither drawing nor
// presenting: a game redraws every frame, most of them unchanged while it waits.
struct FrameRecord {
    bool recording = true;  // nothing of this frame has reached the screen yet
    bool cleared = false;   // it starts with a clear of the whole screen
    float clearColour[4] = {0, 0, 0, 0};
    std::vector<RecordedBatch> batches;
    size_t vertexCount = 0;

    // Keeps the batches' vertex stores for later batches.
    void Clear(std::vector<std::vector<Vertex>>& spare) {
        cleared = false;
        for (RecordedBatch& b : batches) {
            b.vertices.clear();
            spare.push_back(std::move(b.vertices));
        }
        batches.clear();
        vertexCount = 0;
    }
    bool Reads(GLuint texture) const {
        for (const RecordedBatch& b : batches) {
            if (ReadsTexture(b.textures, texture)) return true;
        }
        return false;
    }
    bool SameDrawing(const FrameRecord& o) const {
        return cleared == o.cleared && std::memcmp(clearColour, o.clearColour, sizeof clearColour) == 0 &&
               vertexCount == o.vertexCount && batches == o.batches;
    }
};

struct PresentShape {
    int w = 0, h = 0, fit = 0, filter = 0;
    bool windowed = true;
    bool operator==(const PresentShape&) const = default;
};

// A long run of screen draws without a present is drawn as it comes.
constexpr size_t kMaxRecordedVertices = size_t{1} << 16;

// The quad program in one of its builds, and where its uniforms are.
struct QuadProgram {
    GLuint id = 0;
    bool readsTarget = false;  // it blends, from the target's pixel
    GLint uViewOrigin = -1, uViewSize = -1, uTex = -1, uBlendTex = -1, uMask = -1, uUseMask = -1, uMaskSize = -1,
          uUseBlend = -1, uBorder = -1, uRange = -1;
};

struct Renderer {
    // The driver's blend, then the shader's (id 0 where the driver lets no shader read its target).
    QuadProgram programs[2];
    QuadProgram* quad = nullptr;  // the build in use
    GLuint vao = 0;
    GLuint vbo = 0;
    size_t streamBytes = 0;  // the vertex stream's store
    size_t streamUsed = 0;
    GLuint samplers[2] = {0, 0};
    GLuint whiteTexture = 0;
    BatchTexture units[kBatchTextures];  // what the batch units hold; 0 where unknown
    GLuint maskTexture = 0;
    int maskTexW = 0, maskTexH = 0;
    OpenBatch open[kOpenBatches];  // oldest first
    int openCount = 0;
    bool scissor = false;
    int scissorRect[4] = {0, 0, 0, 0};
    FrameRecord frame;      // this frame's screen draws
    FrameRecord shown;      // the frame on show, when known
    std::vector<std::vector<Vertex>> spareVertices;
    bool shownKnown = false;
    PresentShape shownShape;
    bool presentNeeded = true;  // the window lost or changed what it shows
    std::shared_ptr<Texture> screen;
    std::shared_ptr<Texture> target;  // current draw target
    int targetHandle = kDxScreen;
    GLuint boundFbo = 0;
    int64_t drawCalls = 0;
    int64_t presents = 0;
    GLint maxViewport[2] = {0, 0};
};

Renderer* g_r = nullptr;
uint64_t g_textureVersions = 0;

// Drawing state set by the Dx calls.
int g_blendMode = 0;
int g_blendParam = 255;
int g_bright[3] = {255, 255, 255};
int g_scaleFilter = 0;
bool g_useMask = false;

}  // namespace

GLuint CompileShader(GLenum type, std::initializer_list<const char*> parts) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, static_cast<GLsizei>(parts.size()), parts.begin(), nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Log("shader compile failed: %s", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

namespace {

void BindFbo(GLuint fbo) {
    if (g_r->boundFbo != fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        g_r->boundFbo = fbo;
    }
}

// Every quad draw sets the blend stage, so other passes may leave it as they like.
void ApplyBlendFunction(bool subtract) {
    if (g_r->quad->readsTarget) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    const GLenum equation = subtract ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD;
    glBlendEquationSeparate(equation, equation);  // the alpha factor keeps the destination alpha
    glBlendFuncSeparate(GL_ONE, GL_SRC1_COLOR, GL_ONE, GL_SRC1_ALPHA);
}

// Quads in subtraction need a batch of their own only where the driver blends.
BatchKey KeyFor(int mode) { return BatchKey{mode == 3 && !g_r->quad->readsTarget, g_useMask}; }

int EffectiveMode(int mode) {
    switch (mode) {
        case 0: case 1: case 2: case 3: case 4: case 10: case 11: return mode;
        default: return 1;
    }
}

// Uploads the mask screen when it changed; returns whether masking applies to this flush.
bool PrepareMask() {
    if (!g_useMask) return false;
    int w = 0, h = 0;
    bool dirty = false;
    const std::vector<uint8_t>* bits = ActiveMask(&w, &h, &dirty);
    if (!bits) return false;
    glActiveTexture(GL_TEXTURE2);
    if (g_r->maskTexture == 0) glGenTextures(1, &g_r->maskTexture);
    glBindTexture(GL_TEXTURE_2D, g_r->maskTexture);
    if (dirty || g_r->maskTexW != w || g_r->maskTexH != h) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, bits->data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g_r->maskTexW = w;
        g_r->maskTexH = h;
        MaskUploaded();
    }
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(g_r->quad->uUseMask, 1);
    glUniform2i(g_r->quad->uMaskSize, w, h);
    return true;
}

float PackSource(int slot, int flags) {
    return static_cast<float>(std::clamp(g_blendParam, 0, 255) + 256 * (slot + 4 * flags));
}

int SourceFlags(const Texture& tex, bool transparent, int mode) {
    int flags = mode * 8 + (tex.premultiplied ? kSourcePremultiplied : 0);
    if (transparent && tex.alpha) flags += kSourceTransparent;  // an image without alpha always draws opaque
    return flags;
}

void EmitBatch(OpenBatch& batch);

// The open batch the triangles join and their texture's slot in it: the newest batch of their settings
// with room for the texture that no later batch's quads come near, else a new batch (which sends the
// oldest out when all are open).
std::pair<OpenBatch*, int> BatchFor(const BatchKey& key, const BatchTexture& texture, const Bounds& bounds) {
    for (int i = g_r->openCount; i-- > 0;) {
        OpenBatch& b = g_r->open[i];
        if (b.key == key) {
            const int slot = b.Slot(texture, g_r->units);
            if (slot >= 0) return {&b, slot};
        }
        if (b.bounds.Meets(bounds)) break;
    }
    if (g_r->openCount == kOpenBatches) {
        EmitBatch(g_r->open[0]);
        std::rotate(g_r->open, g_r->open + 1, g_r->open + kOpenBatches);
        --g_r->openCount;
    }
    OpenBatch& b = g_r->open[g_r->openCount++];
    b.key = key;
    std::fill(std::begin(b.textures), std::end(b.textures), BatchTexture{});
    b.bounds = Bounds{};
    return {&b, b.Slot(texture, g_r->units)};
}

// Queues triangles whose source colour is brightness x colour.
void SubmitTinted(const DrawVertex* v, int count, const BatchKey& key, GLuint texture, uint64_t version, int filter,
                  int flags, int colour) {
    const Bounds bounds = BoundsOf(v, count);
    const auto [batch, slotIndex] = BatchFor(key, BatchTexture{texture, filter, version}, bounds);
    batch->bounds.Add(bounds);
    const float r = g_bright[0] / 255.0f * ((colour >> 16) & 255) / 255.0f;
    const float g = g_bright[1] / 255.0f * ((colour >> 8) & 255) / 255.0f;
    const float b = g_bright[2] / 255.0f * (colour & 255) / 255.0f;
    const float source = PackSource(slotIndex, flags);
    std::vector<Vertex>& out = batch->vertices;
    const size_t first = out.size();
    out.resize(first + static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[first + static_cast<size_t>(i)] = Vertex{v[i].x, v[i].y, v[i].u, v[i].v, r, g, b, source, 0, 0};
    }
}

// A unit the batch does not read keeps its texture, so a later batch may find its own there. One
// holding nothing or the draw target gets the white texture instead: a unit left holding a deleted
// (incomplete) texture changes the sampler state the driver compiles its shaders for, and software
// drivers then recompile per batch.
void BindBatchTextures(const BatchTexture (&textures)[kBatchTextures], GLuint target) {
    bool switched = false;
    for (int i = 0; i < kBatchTextures; ++i) {
        BatchTexture want = textures[i];
        BatchTexture& unit = g_r->units[i];
        if (want.texture == 0) {
            if (unit.texture != 0 && unit.texture != target) continue;
            want = BatchTexture{g_r->whiteTexture, 0, 0};
        }
        if (unit.texture == want.texture && unit.filter == want.filter) continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + kFirstBatchUnit + i));
        glBindTexture(GL_TEXTURE_2D, want.texture);
        glBindSampler(static_cast<GLuint>(kFirstBatchUnit + i), g_r->samplers[want.filter]);
        unit = want;
        switched = true;
    }
    if (switched) glActiveTexture(GL_TEXTURE0);
}

// The viewport reaches past each edge of the target, so a quad that sticks out of it (a tile at the
// edge of the view, a turned picture) is cut by the rasteriser's bounds and not clipped: a software
// driver sends every triangle that needs clipping down a slow path, and clipping makes new vertices
// whose texture coordinates are rounded. A power-of-two viewport keeps the mapping from target
// pixels to the viewport exact.
int ViewportSpan(int size, int limit) {
    int span = 1;
    while (span < 3 * size && span < limit) span *= 2;
    return std::max(size, std::min(span, limit));
}

void SetQuadViewport(const Texture& target) {
    const int spanX = ViewportSpan(target.w, g_r->maxViewport[0]);
    const int spanY = ViewportSpan(target.h, g_r->maxViewport[1]);
    const int mx = (spanX - target.w) / 2, my = (spanY - target.h) / 2;
    glViewport(-mx, -my, spanX, spanY);
    glUniform2f(g_r->quad->uViewOrigin, static_cast<float>(mx), static_cast<float>(my));
    glUniform2f(g_r->quad->uViewSize, static_cast<float>(spanX), static_cast<float>(spanY));
}

void ApplyScissor(bool on, const int* rect) {
    if (on) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect[0], rect[1], rect[2], rect[3]);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

}  // namespace

uint64_t NewTextureVersion() { return ++g_textureVersions; }

Texture::~Texture() {
    if (!Live()) return;  // the context (and every GL object) is already gone
    // Quads still batched or recorded from this texture must reach their target before its name is freed.
    if (g_r && id) TextureChanging(*this);
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (id) glDeleteTextures(1, &id);
    if (!g_r) return;
    if (g_r->boundFbo == fbo) g_r->boundFbo = ~0u;
    for (BatchTexture& unit : g_r->units) {
        if (unit.texture == id) unit = BatchTexture{};  // deleting it unbound it
    }
}

namespace {

bool HasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
}

// One build of the quad program with its uniforms found and its samplers on their units; id 0 when
// it does not build.
QuadProgram BuildQuadProgram(GLuint vs, bool readTarget) {
    QuadProgram q;
    const char* version = "#version 330 core\n";
    const char* options =
        readTarget ? "#extension GL_EXT_shader_framebuffer_fetch : require\n#define READ_TARGET 1\n" : "";
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, {version, options, kFragmentShader});
    if (!fs) return q;
    const GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(id);
        return q;
    }
    q.id = id;
    q.readsTarget = readTarget;
    glUseProgram(id);
    auto loc = [id](const char* n) { return glGetUniformLocation(id, n); };
    q.uViewOrigin = loc("u_viewOrigin");
    q.uViewSize = loc("u_viewSize");
    q.uTex = loc("u_tex");  // the array's first element
    q.uBlendTex = loc("u_blendTex");
    q.uMask = loc("u_mask");
    q.uUseMask = loc("u_useMask");
    q.uMaskSize = loc("u_maskSize");
    q.uUseBlend = loc("u_useBlend");
    q.uBorder = loc("u_border");
    q.uRange = loc("u_range");
    const GLint units[kBatchTextures] = {3, 4, 5, 6};
    static_assert(kFirstBatchUnit == 3);
    glUniform1iv(q.uTex, kBatchTextures, units);
    glUniform1i(q.uBlendTex, 1);
    glUniform1i(q.uMask, 2);
    return q;
}

}  // namespace

bool RendererInit(int screenW, int screenH) {
    g_r = new Renderer();
    GLuint vs = CompileShader(GL_VERTEX_SHADER, {kVertexShader});
    if (!vs) return false;
    g_r->programs[0] = BuildQuadProgram(vs, false);
    // Blending in the shader lets quads in subtraction share batches with the rest: far fewer draws.
    if (g_r->programs[0].id != 0 && HasExtension("GL_EXT_shader_framebuffer_fetch")) {
        g_r->programs[1] = BuildQuadProgram(vs, true);
        if (g_r->programs[1].id == 0) Log("the shader blend did not build; the driver blends");
    }
    glDeleteShader(vs);
    if (g_r->programs[0].id == 0) return false;
    g_r->quad = &g_r->programs[g_r->programs[1].id != 0 ? 1 : 0];
    glUseProgram(g_r->quad->id);

    glGenVertexArrays(1, &g_r->vao);
    glBindVertexArray(g_r->vao);
    glGenBuffers(1, &g_r->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g_r->vbo);
    // Three attributes and two outputs: a software driver's vertex work grows with each one.
    const struct {
        GLint size;
        size_t offset;
    } attributes[] = {{4, offsetof(Vertex, x)}, {4, offsetof(Vertex, r)}, {2, offsetof(Vertex, lx)}};
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, attributes[i].size, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(attributes[i].offset));
    }

    glGenSamplers(2, g_r->samplers);
    for (int i = 0; i < 2; ++i) {
        GLint f = i == 0 ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(g_r->samplers[i], GL_TEXTURE_MIN_FILTER, f);
        glSamplerParameteri(g_r->samplers[i], GL_TEXTURE_MAG_FILTER, f);
        glSamplerParameteri(g_r->samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(g_r->samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &g_r->whiteTexture);
    glBindTexture(GL_TEXTURE_2D, g_r->whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &St().maxTextureSize);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, g_r->maxViewport);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    g_r->screen = CreateTexture(screenW, screenH, nullptr, false, true);
    if (!g_r->screen) return false;
    g_r->target = g_r->screen;
    g_r->targetHandle = kDxScreen;
    g_r->boundFbo = ~0u;
    BindFbo(g_r->screen->fbo);
    glViewport(0, 0, screenW, screenH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

void RendererShutdown() {
    if (!g_r) return;
    g_r->openCount = 0;
    ReleaseFilterProgram();
    g_r->screen.reset();
    g_r->target.reset();
    if (g_r->maskTexture) glDeleteTextures(1, &g_r->maskTexture);
    glDeleteTextures(1, &g_r->whiteTexture);
    glDeleteSamplers(2, g_r->samplers);
    glDeleteBuffers(1, &g_r->vbo);
    glDeleteVertexArrays(1, &g_r->vao);
    for (const QuadProgram& q : g_r->programs) {
        if (q.id) glDeleteProgram(q.id);
    }
    delete g_r;
    g_r = nullptr;
    g_blendMode = 0;
    g_blendParam = 255;
    g_bright[0] = g_bright[1] = g_bright[2] = 255;
    g_scaleFilter = 0;
    g_useMask = false;
}

namespace {

// A texture name of the given size, bound and without mipmaps; nullptr when the size cannot be made.
std::shared_ptr<Texture> NewBoundTexture(int w, int h) {
    if (!Live() || w < 1 || h < 1 || w > St().maxTextureSize || h > St().maxTextureSize) return nullptr;
    Flush();
    auto t = std::make_shared<Texture>();
    t->w = w;
    t->h = h;
    glGenTextures(1, &t->id);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return t;
}

}  // namespace

std::shared_ptr<Texture> CreateTexture(int w, int h, const uint8_t* rgba, bool alpha, bool renderTarget) {
    auto t = NewBoundTexture(w, h);
    if (!t) return nullptr;
    t->alpha = alpha;
    t->premultiplied = renderTarget;
    std::vector<uint8_t> fill;
    if (!rgba) {
        // Opaque black, or transparent black for alpha targets.
        fill.assign(static_cast<size_t>(w) * h * 4, 0);
        if (!alpha) {
            for (size_t i = 3; i < fill.size(); i += 4) fill[i] = 255;
        }
        rgba = fill.data();
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (renderTarget) {
        glGenFramebuffers(1, &t->fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->id, 0);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, g_r->boundFbo == ~0u ? 0 : g_r->boundFbo);
        if (!complete) return nullptr;
    }
    return t;
}

std::shared_ptr<Texture> CreateSingleChannelTexture(int w, int h, const uint8_t* bytes) {
    auto t = NewBoundTexture(w, h);
    if (!t) return nullptr;
    t->singleChannel = true;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return t;
}

bool UploadTexture(Texture& t, int w, int h, const uint8_t* rgba) {
    if (!Live() || w < 1 || h < 1 || w > St().maxTextureSize || h > St().maxTextureSize) return false;
    TextureChanging(t);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    t.w = w;
    t.h = h;
    return true;
}

Texture& ScreenTexture() { return *g_r->screen; }
Texture& TargetTexture() { return *g_r->target; }
int CurrentTargetHandle() { return g_r ? g_r->targetHandle : kDxScreen; }

bool SetTarget(int handle) {
    if (!g_r) return false;
    std::shared_ptr<Texture> next;
    if (handle == kDxScreen) {
        next = g_r->screen;
    } else {
        ImageRecord* img = LookupImage(handle);
        if (!img || img->type != ImageType::kRenderTarget) return false;
        next = img->texture;
    }
    Flush();
    g_r->target = next;
    g_r->targetHandle = handle;
    return true;
}

void BindTargetForGl() {
    Flush();
    BindFbo(g_r->target->fbo);
    glViewport(0, 0, g_r->target->w, g_r->target->h);
}

void SetScissor(bool on, int x, int y, int w, int h) {
    Flush();
    g_r->scissor = on;
    const int rect[4] = {x, y, std::max(0, w), std::max(0, h)};
    std::copy(rect, rect + 4, g_r->scissorRect);
    ApplyScissor(on, rect);
}

// Batches go one after another into one streaming buffer, written unsynchronised: nothing already
// queued is overwritten, so the driver never waits, and the store is orphaned only when it is full.
// Orphaning (or resizing) the store on every flush made the driver allocate, fault in and copy a
// whole store per batch. The store stays small: a software driver clears each new store and unmaps
// the old one, and unmapping stops every core the process runs on; at 4 MiB that cost more than the
// drawing.
GLint UploadVertices(const Vertex* data, size_t count) {
    constexpr size_t kStreamBytes = size_t{1} << 20;
    const size_t bytes = count * sizeof(Vertex);
    glBindBuffer(GL_ARRAY_BUFFER, g_r->vbo);
    if (bytes > g_r->streamBytes || g_r->streamUsed + bytes > g_r->streamBytes) {
        g_r->streamBytes = std::max({g_r->streamBytes, kStreamBytes, bytes});
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_r->streamBytes), nullptr, GL_STREAM_DRAW);
        g_r->streamUsed = 0;
    }
    const size_t offset = g_r->streamUsed;
    void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (mapped) {
        std::memcpy(mapped, data, bytes);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    } else {
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
    }
    g_r->streamUsed = offset + bytes;
    return static_cast<GLint>(offset / sizeof(Vertex));
}

namespace {

void DrawBatch(Texture& target, const BatchKey& key, const BatchTexture (&textures)[kBatchTextures],
               const Vertex* v, size_t count) {
    BindFbo(target.fbo);
    glUseProgram(g_r->quad->id);
    SetQuadViewport(target);
    glBindVertexArray(g_r->vao);
    glUniform1i(g_r->quad->uUseBlend, 0);
    if (!(key.mask && PrepareMask())) glUniform1i(g_r->quad->uUseMask, 0);
    BindBatchTextures(textures, target.id);
    ApplyBlendFunction(key.subtract);
    const GLint first = UploadVertices(v, count);
    glDrawArrays(GL_TRIANGLES, first, static_cast<GLsizei>(count));
    ++g_r->drawCalls;
}

void DrawRecord(const FrameRecord& record) {
    Texture& screen = *g_r->screen;
    if (record.cleared) {
        BindFbo(screen.fbo);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(record.clearColour[0], record.clearColour[1], record.clearColour[2], record.clearColour[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    for (const RecordedBatch& b : record.batches) {
        ApplyScissor(b.scissor, b.scissorRect);
        DrawBatch(screen, b.key, b.textures, b.vertices.data(), b.vertices.size());
    }
    ApplyScissor(g_r->scissor, g_r->scissorRect);
}

// Draws what this frame recorded for the screen, so later work sees it; from then on the frame goes
// to the screen as it comes.
void Materialize() {
    FrameRecord& record = g_r->frame;
    if (!record.recording || (!record.cleared && record.batches.empty())) return;
    DrawRecord(record);
    record.Clear(g_r->spareVertices);
    record.recording = false;
}

}  // namespace

namespace {

// Records the batch for the present or draws it, leaving it empty.
void EmitBatch(OpenBatch& batch) {
    Texture& target = *g_r->target;
    FrameRecord& record = g_r->frame;
    const size_t count = batch.vertices.size();
    if (count == 0) return;
    if (&target == g_r->screen.get()) {
        // Masked draws read the mask as it is now: they are not kept.
        if (record.recording && !batch.key.mask && record.vertexCount + count <= kMaxRecordedVertices) {
            RecordedBatch& b = record.batches.emplace_back();
            b.key = batch.key;
            std::copy(std::begin(batch.textures), std::end(batch.textures), b.textures);
            b.scissor = g_r->scissor;
            if (b.scissor) std::copy(g_r->scissorRect, g_r->scissorRect + 4, b.scissorRect);
            // The batch's vertices move into the record; the next batch fills a spare store.
            b.vertices.swap(batch.vertices);
            if (!g_r->spareVertices.empty()) {
                batch.vertices.swap(g_r->spareVertices.back());
                g_r->spareVertices.pop_back();
            }
            record.vertexCount += count;
            return;
        }
        Materialize();
        record.recording = false;
        DrawBatch(target, batch.key, batch.textures, batch.vertices.data(), count);
    } else {
        if (record.Reads(target.id)) Materialize();
        DrawBatch(target, batch.key, batch.textures, batch.vertices.data(), count);
        target.version = NewTextureVersion();
    }
    batch.vertices.clear();
}

}  // namespace

void Flush() {
    if (!g_r) return;
    for (int i = 0; i < g_r->openCount; ++i) EmitBatch(g_r->open[i]);
    g_r->openCount = 0;
}

void TextureChanging(Texture& t) {
    if (!g_r) return;
    for (int i = 0; i < g_r->openCount; ++i) {
        if (g_r->open[i].Reads(t.id)) {
            Flush();
            break;
        }
    }
    if (g_r->frame.Reads(t.id)) Materialize();
    t.version = NewTextureVersion();
}

void ScreenReading() {
    if (!g_r) return;
    Flush();
    Materialize();
}

bool BlendInShader(bool on) {
    if (!g_r) return false;
    ScreenReading();  // what is queued or recorded was batched for the build in use
    g_r->quad = &g_r->programs[on && g_r->programs[1].id != 0 ? 1 : 0];
    return g_r->quad->readsTarget;
}

void ScreenChanging() {
    if (!g_r) return;
    Flush();
    Materialize();
    g_r->frame.recording = false;
}

bool RecordScreenClear(const float colour[4]) {
    if (!g_r || g_r->scissor) return false;
    Flush();
    FrameRecord& record = g_r->frame;
    if (!record.recording) return false;
    record.Clear(g_r->spareVertices);  // everything drawn so far is covered
    record.cleared = true;
    std::copy(colour, colour + 4, record.clearColour);
    return true;
}

void WindowNeedsPresent() {
    if (g_r) g_r->presentNeeded = true;
}

void DrawTriangles(const Texture& tex, const DrawVertex* v, int count, bool transparent, int colour) {
    if (!g_r || count <= 0) return;
    const int mode = EffectiveMode(g_blendMode);
    SubmitTinted(v, count, KeyFor(mode), tex.id, tex.version, g_scaleFilter == 0 ? 0 : 1,
                 SourceFlags(tex, transparent, mode), colour);
}

void DrawColourTriangles(const DrawVertex* v, int count, int colour) {
    if (!g_r || count <= 0) return;
    const int mode = EffectiveMode(g_blendMode);
    SubmitTinted(v, count, KeyFor(mode), g_r->whiteTexture, 0, 0, mode * 8 + kSourceSolid, colour);
}

void DrawBlendQuad(const Texture& tex, const DrawVertex* q, bool transparent, const Texture& blend, int border,
                   int range) {
    if (!g_r) return;
    Texture& target = *g_r->target;
    if (&target == g_r->screen.get()) {
        ScreenChanging();
    } else {
        Flush();
        TextureChanging(target);
    }
    const int mode = EffectiveMode(g_blendMode);
    const BatchKey key = KeyFor(mode);
    const int flags = SourceFlags(tex, transparent, mode);
    // q is TL, TR, BR, BL; the blend image spans the drawn quad.
    const float local[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const int order[6] = {0, 1, 3, 1, 2, 3};
    Vertex buf[6];
    for (int i = 0; i < 6; ++i) {
        const DrawVertex& d = q[order[i]];
        buf[i] = Vertex{d.x, d.y, d.u, d.v, g_bright[0] / 255.0f, g_bright[1] / 255.0f, g_bright[2] / 255.0f,
                        PackSource(0, flags), local[order[i]][0], local[order[i]][1]};
    }
    const BatchTexture textures[kBatchTextures] = {BatchTexture{tex.id, g_scaleFilter == 0 ? 0 : 1, tex.version}};
    // Flush with the blend image bound: set the extra uniforms, then draw.
    glUseProgram(g_r->quad->id);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, blend.id);
    glBindSampler(1, g_r->samplers[1]);
    glActiveTexture(GL_TEXTURE0);
    int r = std::clamp(range, 1, 255);
    float p = std::clamp(border, 0, 255) * (255.0f + r) / 255.0f;
    glUniform1f(g_r->quad->uBorder, p);
    glUniform1f(g_r->quad->uRange, static_cast<float>(r));
    // Flush() resets u_useBlend, so draw here with it on.
    BindFbo(target.fbo);
    SetQuadViewport(target);
    glBindVertexArray(g_r->vao);
    glUniform1i(g_r->quad->uUseBlend, 1);
    if (!PrepareMask()) glUniform1i(g_r->quad->uUseMask, 0);
    BindBatchTextures(textures, target.id);
    ApplyBlendFunction(key.subtract);
    glDrawArrays(GL_TRIANGLES, UploadVertices(buf, 6), 6);
    ++g_r->drawCalls;
    glUniform1i(g_r->quad->uUseBlend, 0);
}

void InvalidateFramebufferBinding() {
    if (g_r) g_r->boundFbo = ~0u;
}

void ReleaseMaskTexture() {
    if (!g_r || !g_r->maskTexture) return;
    Flush();
    glDeleteTextures(1, &g_r->maskTexture);
    g_r->maskTexture = 0;
    g_r->maskTexW = g_r->maskTexH = 0;
}

bool ReadTargetPixels(int x, int y, int w, int h, uint8_t* out) {
    if (!g_r) return false;
    return ReadTexturePixels(*g_r->target, x, y, w, h, out);
}

bool ReadTexturePixels(const Texture& t, int x, int y, int w, int h, uint8_t* out) {
    if (!g_r || w < 1 || h < 1 || t.singleChannel) return false;
    if (x < 0 || y < 0 || x + w > t.w || y + h > t.h) return false;
    Flush();
    if (&t == g_r->screen.get()) Materialize();
    GLuint fbo = t.fbo;
    if (fbo == 0) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.id, 0);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    g_r->boundFbo = ~0u;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (fbo != t.fbo) glDeleteFramebuffers(1, &fbo);
    BindTargetForGl();
    // Back to straight alpha for callers.
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        uint8_t* p = out + i * 4;
        if (!t.alpha) {
            p[3] = 255;
        } else if (t.premultiplied && p[3] != 0 && p[3] != 255) {
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
        }
    }
    return true;
}

void PresentToWindow() {
    Flush();
    State& st = St();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(st.window, &dw, &dh);
    const PresentShape shape{dw, dh, st.fullScreenFit, st.fullScreenFilter, st.windowed};
    FrameRecord& frame = g_r->frame;
    const bool known = frame.recording && frame.cleared;
    // Nothing reached the screen since the last present, or this frame draws what that one drew.
    const bool untouched = frame.recording && !frame.cleared && frame.batches.empty();
    const bool unchanged = (untouched || (known && g_r->shownKnown && frame.SameDrawing(g_r->shown))) &&
                           !g_r->presentNeeded && shape == g_r->shownShape;
    if (unchanged) {
        frame.Clear(g_r->spareVertices);
        return;
    }
    if (known) {
        DrawRecord(frame);
        std::swap(frame, g_r->shown);
    } else {
        Materialize();
    }
    if (!untouched) g_r->shownKnown = known;  // an untouched screen still shows the frame on show
    g_r->shownShape = shape;
    g_r->presentNeeded = false;
    frame.Clear(g_r->spareVertices);
    frame.recording = true;
    int sw = g_r->screen->w, sh = g_r->screen->h;
    int x = 0, y = 0, w = dw, h = dh;
    if (!(st.fullScreenFit == 1 && !st.windowed)) {
        // Keep proportions: the largest rectangle of the screen's shape, centred.
        double scale = std::min(static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
        w = static_cast<int>(sw * scale + 0.5);
        h = static_cast<int>(sh * scale + 0.5);
        x = (dw - w) / 2;
        y = (dh - h) / 2;
    }
    bool same = (w == sw && h == sh);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_r->screen->fbo);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, dw, dh);
    // Only bars around the picture need clearing; a blit that covers the window overwrites it all.
    if (x > 0 || y > 0 || w < dw || h < dh) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Window rows count from the bottom, screen rows from the top: the blit flips.
    glBlitFramebuffer(0, 0, sw, sh, x, dh - y, x + w, dh - y - h, GL_COLOR_BUFFER_BIT,
                      (same || st.fullScreenFilter == 1) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(st.window);
    ++g_r->presents;
    g_r->boundFbo = ~0u;
    if (g_r->scissor) glEnable(GL_SCISSOR_TEST);
    BindTargetForGl();
}

}  // namespace kit

// ---- Drawing state ------------------------------------------------------------------------------

void DxSetBlendMode(int mode, int param) {
    kit::g_blendMode = mode;
    kit::g_blendParam = std::clamp(param, 0, 255);
}

void DxSetDrawBrightness(int r, int g, int b) {
    kit::g_bright[0] = std::clamp(r, 0, 255);
    kit::g_bright[1] = std::clamp(g, 0, 255);
    kit::g_bright[2] = std::clamp(b, 0, 255);
}

void DxGetDrawBrightness(int* r, int* g, int* b) {
    if (r) *r = kit::g_bright[0];
    if (g) *g = kit::g_bright[1];
    if (b) *b = kit::g_bright[2];
}

void DxSetScaleFilter(int mode) {
    if (mode >= 0 && mode <= 2) kit::g_scaleFilter = mode;
}

int DxGetColorValue(int r, int g, int b) {
    return (std::clamp(r, 0, 255) << 16) | (std::clamp(g, 0, 255) << 8) | std::clamp(b, 0, 255);
}

int64_t DxGetDrawCallCount() { return kit::g_r ? kit::g_r->drawCalls : 0; }

int64_t DxGetPresentCount() { return kit::g_r ? kit::g_r->presents : 0; }

int DxSetUseMaskScreen(int on) {
    // Pictures set it for every draw; an unchanged state must not break the batch.
    if ((on != 0) == kit::g_useMask) return 0;
    kit::Flush();
    kit::g_useMask = on != 0;
    return 0;
}

int DxGetUseMaskScreen() { return kit::g_useMask ? 1 : 0; }
