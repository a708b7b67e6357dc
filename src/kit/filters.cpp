// In-place image filters: each pass renders the image into a scratch target and copies it back.
#include <algorithm>
#include <cmath>

#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {
using namespace gl;
namespace {

// One triangle with corners (-1,-1), (3,-1) and (-1,3), built from gl_VertexID, covers the whole
// clip square. No vertex data is needed, only the empty VAO and glDrawArrays with 3 vertices.
const char* kFilterVertex = R"(#version 330 core
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Colour filters work on straight colour; blur averages premultiplied colour.
const char* kFilterFragment = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_kind;
uniform int u_premultiplied;
uniform ivec4 u_args0;
uniform ivec4 u_args1;
uniform int u_taps;
uniform float u_weights[33];
uniform ivec2 u_dir;
out vec4 o_colour;

vec3 rgb2hsl(vec3 c) {
    float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));
    float l = (mx + mn) * 0.5;
    float h = 0.0, s = 0.0;
    float d = mx - mn;
    if (d > 0.0) {
        s = (l > 0.5) ? d / (2.0 - mx - mn) : d / (mx + mn);
        if (mx == c.r) h = (c.g - c.b) / d + ((c.g < c.b) ? 6.0 : 0.0);
        else if (mx == c.g) h = (c.b - c.r) / d + 2.0;
        else h = (c.r - c.g) / d + 4.0;
        h /= 6.0;
    }
    return vec3(h, s, l);
}

float hue2rgb(float p, float q, float t) {
    t = fract(t);
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

vec3 hsl2rgb(vec3 hsl) {
    if (hsl.y <= 0.0) return vec3(hsl.z);
    float q = (hsl.z < 0.5) ? hsl.z * (1.0 + hsl.y) : hsl.z + hsl.y - hsl.z * hsl.y;
    float p = 2.0 * hsl.z - q;
    return vec3(hue2rgb(p, q, hsl.x + 1.0 / 3.0), hue2rgb(p, q, hsl.x), hue2rgb(p, q, hsl.x - 1.0 / 3.0));
}

float levels(float x) {
    float inMin = float(u_args0.x) / 255.0, inMax = float(u_args0.y) / 255.0;
    float gamma = max(float(u_args0.z), 1.0);
    float outMin = float(u_args0.w) / 255.0, outMax = float(u_args1.x) / 255.0;
    float t = (inMax <= inMin) ? ((x >= inMin) ? 1.0 : 0.0) : clamp((x - inMin) / (inMax - inMin), 0.0, 1.0);
    t = pow(t, 100.0 / gamma);
    return outMin + t * (outMax - outMin);
}

void main() {
    ivec2 size = textureSize(u_src, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (u_kind == 1) {
        vec4 sum = vec4(0.0);
        int r = u_taps / 2;
        for (int i = 0; i < u_taps; ++i) {
            ivec2 q = clamp(p + u_dir * (i - r), ivec2(0), size - 1);
            vec4 t = texelFetch(u_src, q, 0);
            if (u_premultiplied == 0) t.rgb *= t.a;
            sum += t * u_weights[i];
        }
        if (u_premultiplied == 0) sum.rgb = (sum.a > 0.0) ? sum.rgb / sum.a : vec3(0.0);
        o_colour = sum;
        return;
    }
    vec4 t = texelFetch(u_src, p, 0);
    vec3 c = (u_premultiplied == 0) ? t.rgb : ((t.a > 0.0) ? clamp(t.rgb / t.a, 0.0, 1.0) : vec3(0.0));
    if (u_kind == 6) {
        c = 1.0 - c;
    } else if (u_kind == 5) {
        vec3 hsl = rgb2hsl(c);
        if (u_args0.x == 0) hsl.x = fract(hsl.x + float(u_args0.y) / 360.0);
        else hsl.x = fract(float(u_args0.y) / 360.0);
        hsl.y = clamp(hsl.y * (255.0 + float(u_args0.z)) / 255.0, 0.0, 1.0);
        float v = float(clamp(u_args0.w, -255, 255));
        if (v > 0.0) hsl.z = hsl.z + (1.0 - hsl.z) * v / 255.0;
        else if (v < 0.0) hsl.z = hsl.z * (255.0 + v) / 255.0;
        c = hsl2rgb(hsl);
    } else if (u_kind == 7) {
        c = vec3(levels(c.r), levels(c.g), levels(c.b));
    }
    c = clamp(c, 0.0, 1.0);
    o_colour = vec4((u_premultiplied == 0) ? c : c * t.a, t.a);
}
)";

// One linked filter program, an attribute-less VAO and the uniform locations, created once and
// shared by every pass through g_fp.
struct FilterProgram {
    GLuint program = 0;
    GLuint vao = 0;
    GLint uSrc, uKind, uPremultiplied, uArgs0, uArgs1, uTaps, uWeights, uDir;
};
// Stays null until EnsureProgram succeeds and is reset by ReleaseFilterProgram.
FilterProgram* g_fp = nullptr;

// A compile or link failure leaves g_fp null, so the next call tries again.
bool EnsureProgram() {
    if (g_fp) return true;
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, {kFilterVertex});
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, {kFilterFragment});
    if (vs == 0 || fs == 0) {
        glDeleteShader(vs);  // 0 is ignored
        glDeleteShader(fs);
        return false;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    // Deleting shaders after linking only marks them. GL frees them when the program is deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(prog);
        return false;
    }
    g_fp = new FilterProgram();
    g_fp->program = prog;
    // Core profile needs a bound VAO to draw, even with no attributes.
    glGenVertexArrays(1, &g_fp->vao);
    g_fp->uSrc = glGetUniformLocation(prog, "u_src");
    g_fp->uKind = glGetUniformLocation(prog, "u_kind");
    g_fp->uPremultiplied = glGetUniformLocation(prog, "u_premultiplied");
    g_fp->uArgs0 = glGetUniformLocation(prog, "u_args0");
    g_fp->uArgs1 = glGetUniformLocation(prog, "u_args1");
    g_fp->uTaps = glGetUniformLocation(prog, "u_taps");
    g_fp->uWeights = glGetUniformLocation(prog, "u_weights");
    g_fp->uDir = glGetUniformLocation(prog, "u_dir");
    return true;
}

// Renders `src` through the filter into `scratch`, then copies the result back into `src`.
void RunPass(Texture& src, Texture& scratch, int kind, const int args[5], int dx, int dy, int taps,
             const float* weights) {
    // Output goes to the scratch framebuffer with a viewport the size of src. Because the viewport
    // starts at 0,0, gl_FragCoord gives texel coordinates directly.
    glBindFramebuffer(GL_FRAMEBUFFER, scratch.fbo);
    glViewport(0, 0, src.w, src.h);
    // Blending is off so results replace scratch texels, and scissor is off so every texel is
    // written.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(g_fp->program);
    glBindVertexArray(g_fp->vao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src.id);
    glBindSampler(0, 0);
    glUniform1i(g_fp->uSrc, 0);
    // The shader treats 1 as the one-direction blur, 6 as inversion, 5 as the hue, saturation and
    // lightness change, and 7 as levels. Any other value only clamps the colour.
    glUniform1i(g_fp->uKind, kind);
    // For colour filters the shader unpremultiplies premultiplied texels and premultiplies again
    // on output. Blur instead weights straight colour by alpha.
    glUniform1i(g_fp->uPremultiplied, src.premultiplied ? 1 : 0);
    glUniform4i(g_fp->uArgs0, args[0], args[1], args[2], args[3]);
    glUniform4i(g_fp->uArgs1, args[4], 0, 0, 0);
    glUniform1i(g_fp->uTaps, taps);
    // Weights are uploaded only for blur. The other kinds pass zero taps.
    if (weights) glUniform1fv(g_fp->uWeights, taps, weights);
    // (1,0) blurs along rows and (0,1) along columns. Neighbours past the edge repeat the edge
    // texel.
    glUniform2i(g_fp->uDir, dx, dy);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, src.id);
    // The scratch framebuffer is still bound for reading, so this copies the result over src. A
    // second blur pass therefore reads the first pass's output.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, src.w, src.h);
}

}  // namespace

void ReleaseFilterProgram() {
    if (!g_fp) return;
    glDeleteVertexArrays(1, &g_fp->vao);
    glDeleteProgram(g_fp->program);
    delete g_fp;
    // Clearing the pointer lets a later EnsureProgram rebuild the program and makes a second
    // release return at once.
    g_fp = nullptr;
}

}  // namespace kit

int DxApplyImageFilter(int image, int kind, int a, int b, int c, int d, int e) {
    kit::ImageRecord* img = kit::Live() ? kit::LookupImage(image) : nullptr;
    if (!img) return -1;
    // Sub, movie and blend images are refused before any GL work.
    if (img->type == kit::ImageType::kSub || img->type == kit::ImageType::kMovie ||
        img->type == kit::ImageType::kBlend) {
        return -1;
    }
    if (kind != kDxFilterBlur && kind != kDxFilterHsb && kind != kDxFilterInvert && kind != kDxFilterLevels) return -1;
    kit::Texture& src = *img->texture;
    kit::TextureChanging(src);
    if (!kit::EnsureProgram()) return -1;
    auto scratch = kit::CreateTexture(src.w, src.h, nullptr, true, true);
    if (!scratch) return -1;
    // The kinds read the arguments differently. Levels takes input min and max, gamma in
    // hundredths and output min and max on a 0–255 scale; gamma 200 raises t 0.25 to 0.5. HSB uses
    // a 0 for a relative hue shift of b degrees, otherwise b sets the hue; c changes saturation
    // and d lightness within ±255.
    const int args[5] = {a, b, c, d, e};
    if (kind == kDxFilterBlur) {
        // Symmetric kernel: the pixel width is the diameter.
        int taps = 2 * (std::clamp(a, 1, 32) / 2) + 1;
        double sigma = b / 100.0;
        // A non-positive sigma or a single tap skips both passes and leaves the image unchanged,
        // yet still returns 0.
        if (sigma > 0 && taps > 1) {
            float weights[33];
            double sum = 0;
            int r = taps / 2;
            for (int i = 0; i < taps; ++i) {
                double x = i - r;
                weights[i] = static_cast<float>(std::exp(-x * x / (2 * sigma * sigma)));
                sum += weights[i];
            }
            // Weights are normalised to sum to 1 so the blur keeps brightness. Three taps at sigma
            // 1 give about 0.274, 0.452 and 0.274.
            for (int i = 0; i < taps; ++i) weights[i] = static_cast<float>(weights[i] / sum);
            // The kernel is separable, so a row pass then a column pass gives the two-dimensional
            // blur.
            kit::RunPass(src, *scratch, kind, args, 1, 0, taps, weights);
            kit::RunPass(src, *scratch, kind, args, 0, 1, taps, weights);
        }
    } else {
        kit::RunPass(src, *scratch, kind, args, 0, 0, 0, nullptr);
    }
    scratch.reset();
    // RunPass rebound the framebuffer, viewport and program without the kit knowing. The cached
    // binding is marked stale and the current target is bound again.
    kit::InvalidateFramebufferBinding();
    kit::BindTargetForGl();
    return 0;
}
