// Image and primitive draws, render targets and the screen.
#include <algorithm>
#include <cmath>

#include "kit/handle_table.h"
#include "kit/kit.h"
#include "kit/kit_internal.h"

namespace kit {
namespace {

// A position in double precision; corners stay in doubles through rotation and scaling and are
// narrowed to float only when a vertex is built.
struct Point {
    double x, y;
};

// Source rectangle in image pixels.
struct SrcRect {
    // Offsets are relative to the image's own corner. EmitImageQuad adds img.x and img.y to place
    // them inside the shared texture.
    double x, y, w, h;
};

// Emits the quad as the triangles (TL, TR, BL) and (TR, BR, BL).
void EmitImageQuad(const ImageRecord& img, const Point c[4], SrcRect src, bool flipX, bool flipY, bool transparent) {
    const Texture& t = *img.texture;
    // Texture coordinates are the image's offset in its texture plus the source offset, divided by
    // the texture size. For example, img.x 64, src.x 0, src.w 32 and t.w 256 give u0 0.25 and u1
    // 0.375.
    double u0 = (img.x + src.x) / t.w, u1 = (img.x + src.x + src.w) / t.w;
    double v0 = (img.y + src.y) / t.h, v1 = (img.y + src.y + src.h) / t.h;
    // Mirroring swaps the texture coordinates rather than the corners, so the covered screen area
    // is the same either way.
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    auto vx = [](Point p, double u, double v) {
        return DrawVertex{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(u), static_cast<float>(v)};
    };
    // Corners must arrive in the order TL, TR, BR, BL, so c[2] is the bottom-right corner. The two
    // triangles then share the TR–BL diagonal.
    DrawVertex tl = vx(c[0], u0, v0), tr = vx(c[1], u1, v0), br = vx(c[2], u1, v1), bl = vx(c[3], u0, v1);
    DrawVertex tris[6] = {tl, tr, bl, tr, br, bl};
    DrawTriangles(t, tris, 6, transparent);
}

// The corner order is not enforced. Passing x2 < x1 puts u0 on the right edge, so the image is
// drawn mirrored, which the stretched draws rely on.
void EmitRectQuad(const ImageRecord& img, double x1, double y1, double x2, double y2, SrcRect src, bool flipX,
                  bool flipY, bool transparent) {
    Point c[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    EmitImageQuad(img, c, src, flipX, flipY, transparent);
}

// An empty or inverted rectangle emits nothing. This keeps zero-width pieces of box outlines from
// reaching the GPU.
void EmitColourRect(double x1, double y1, double x2, double y2, int colour) {
    if (x2 <= x1 || y2 <= y1) return;
    DrawVertex tl{float(x1), float(y1), 0, 0}, tr{float(x2), float(y1), 0, 0}, br{float(x2), float(y2), 0, 0},
        bl{float(x1), float(y2), 0, 0};
    DrawVertex tris[6] = {tl, tr, bl, tr, br, bl};
    DrawColourTriangles(tris, 6, colour);
}

// A quad of the given thickness along the segment a -> b (pixel-centre coordinates).
void EmitThickSegment(Point a, Point b, double thickness, int colour, bool squareEnds) {
    // The unit direction and a normal half the thickness long give the quad's four corners.
    double dx = b.x - a.x, dy = b.y - a.y;
    double len = std::sqrt(dx * dx + dy * dy);
    // A zero-length segment has no direction, so it returns before dividing by len.
    if (len <= 0) return;
    double ux = dx / len, uy = dy / len;
    double nx = -uy * thickness / 2, ny = ux * thickness / 2;
    // Square ends start half a pixel before the first centre, stop half before the excluded end.
    double back = squareEnds ? 0.5 : 0.0;
    // For a=(0.5,0.5), b=(10.5,0.5) and thickness 1, s is (0,0.5) and e is (10,0.5). With ny=0.5
    // the quad spans x 0..10 and y 0..1, which covers pixels 0 to 9 and leaves out the end pixel
    // 10.
    Point s{a.x - ux * back, a.y - uy * back}, e{b.x - ux * back, b.y - uy * back};
    DrawVertex p1{float(s.x + nx), float(s.y + ny), 0, 0}, p2{float(e.x + nx), float(e.y + ny), 0, 0},
        p3{float(e.x - nx), float(e.y - ny), 0, 0}, p4{float(s.x - nx), float(s.y - ny), 0, 0};
    DrawVertex tris[6] = {p1, p2, p4, p2, p3, p4};
    DrawColourTriangles(tris, 6, colour);
}

// Rotates by the angle whose cosine and sine are c and s. In y-down screen coordinates a positive
// angle turns clockwise. Passing -s turns back.
Point Rotate(Point p, double c, double s) { return {p.x * c - p.y * s, p.x * s + p.y * c}; }

}  // namespace
}  // namespace kit

using kit::ImageRecord;
using kit::Point;
using kit::SrcRect;

namespace {

// Returns null when the kit is not live, the handle is unknown or the image is a blend image.
// Blend images are accepted only as the second image of DxDrawBlendImage.
ImageRecord* Drawable(int handle) {
    if (!kit::Live()) return nullptr;
    ImageRecord* img = kit::LookupImage(handle);
    if (!img || img->type == kit::ImageType::kBlend) return nullptr;
    return img;
}

// Rejects NaN, infinities and magnitudes of 1e9 or more before they reach trigonometry and float
// vertices.
bool Finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

struct QuadFlags {
    bool flipX, flipY, transparent;
};

// The whole image into `corners`, given around the turning point: turned by the angle's cosine and
// sine (the callers take them at their own precision), then moved to `at`.
void EmitTurnedImage(const ImageRecord& img, Point (&corners)[4], Point cosSin, Point at, QuadFlags flags) {
    // Corners arrive relative to the turning point, so each one is rotated first and then moved to
    // `at`.
    for (Point& p : corners) {
        p = kit::Rotate(p, cosSin.x, cosSin.y);
        p.x += at.x;
        p.y += at.y;
    }
    kit::EmitImageQuad(img, corners, SrcRect{0, 0, double(img.w), double(img.h)}, flags.flipX, flags.flipY,
                       flags.transparent);
}

}  // namespace

// Draws the image unscaled with its top-left at (x,y). Returns -1 for a bad handle and 0
// otherwise.
int DxDrawImage(int x, int y, int image, int transparent) {
    ImageRecord* img = Drawable(image);
    if (!img) return -1;
    // The right and bottom edges are computed in double so that x + w cannot overflow int.
    kit::EmitRectQuad(*img, x, y, static_cast<double>(x) + img->w, static_cast<double>(y) + img->h,
                      SrcRect{0, 0, double(img->w), double(img->h)}, false, false, transparent != 0);
    return 0;
}

// The source rectangle is clipped to the image and the destination is shifted by the amount
// clipped. An empty or fully clipped request still returns 0.
int DxDrawImageRect(int x, int y, int srcX, int srcY, int w, int h, int image, int transparent, int flipX,
                    int flipY) {
    ImageRecord* img = Drawable(image);
    if (!img) return -1;
    if (w < 1 || h < 1) return 0;
    // long long keeps srcX + w from overflowing when both are near the int limits.
    long long cx1 = std::max<long long>(srcX, 0), cy1 = std::max<long long>(srcY, 0);
    long long cx2 = std::min<long long>(static_cast<long long>(srcX) + w, img->w);
    long long cy2 = std::min<long long>(static_cast<long long>(srcY) + h, img->h);
    if (cx2 <= cx1 || cy2 <= cy1) return 0;
    // Mirrored draws lose the clipped columns from the other side of the destination.
    double dx = flipX ? x + (static_cast<long long>(srcX) + w - cx2) : x + (cx1 - srcX);
    double dy = flipY ? y + (static_cast<long long>(srcY) + h - cy2) : y + (cy1 - srcY);
    double cw = double(cx2 - cx1), ch = double(cy2 - cy1);
    kit::EmitRectQuad(*img, dx, dy, dx + cw, dy + ch, SrcRect{double(cx1), double(cy1), cw, ch}, flipX != 0,
                      flipY != 0, transparent != 0);
    return 0;
}

int DxDrawImageRectStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int w, int h, int image,
                             int transparent) {
    ImageRecord* img = Drawable(image);
    if (!img) return -1;
    if (w < 1 || h < 1 || x1 == x2 || y1 == y2) return 0;
    // Destination pixels per source pixel. x1 0, x2 20 and w 10 give sx 2. A negative span gives a
    // negative scale and a mirrored image.
    double sx = double(x2 - x1) / w, sy = double(y2 - y1) / h;
    long long cx1 = std::max<long long>(srcX, 0), cy1 = std::max<long long>(srcY, 0);
    long long cx2 = std::min<long long>(static_cast<long long>(srcX) + w, img->w);
    long long cy2 = std::min<long long>(static_cast<long long>(srcY) + h, img->h);
    if (cx2 <= cx1 || cy2 <= cy1) return 0;
    // Clipped source edges map to the destination through the same scale. srcX -2 clipped to 0
    // with sx 2 moves dx1 to x1+4.
    double dx1 = x1 + (cx1 - srcX) * sx, dy1 = y1 + (cy1 - srcY) * sy;
    double dx2 = x1 + (cx2 - srcX) * sx, dy2 = y1 + (cy2 - srcY) * sy;
    kit::EmitRectQuad(*img, dx1, dy1, dx2, dy2, SrcRect{double(cx1), double(cy1), double(cx2 - cx1), double(cy2 - cy1)},
                      false, false, transparent != 0);
    return 0;
}

int DxDrawImageStretched(int x1, int y1, int x2, int y2, int image, int transparent) {
    // Forwards to the float version, so both share its finiteness checks and mirroring.
    return DxDrawImageStretchedF(float(x1), float(y1), float(x2), float(y2), image, transparent);
}

int DxDrawImageStretchedF(float x1, float y1, float x2, float y2, int image, int transparent) {
    ImageRecord* img = Drawable(image);
    if (!img || !Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return -1;
    // A zero-width or zero-height target draws nothing but still succeeds. Reversed edges mirror
    // the image through EmitRectQuad.
    if (x1 == x2 || y1 == y2) return 0;
    kit::EmitRectQuad(*img, x1, y1, x2, y2, SrcRect{0, 0, double(img->w), double(img->h)}, false, false,
                      transparent != 0);
    return 0;
}

// Draws the image centred on (cx,cy), scaled evenly and turned by angle in radians.
int DxDrawImageRotatedF(float cx, float cy, double scale, double angle, int image, int transparent, int flipX,
                        int flipY) {
    ImageRecord* img = Drawable(image);
    if (!img || !Finite(cx) || !Finite(cy) || !Finite(scale) || !Finite(angle)) return -1;
    // Half extents after scaling, so the corners sit symmetrically around the centre.
    double hw = img->w * scale / 2, hh = img->h * scale / 2;
    double c = std::cos(angle), s = std::sin(angle);
    Point corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    EmitTurnedImage(*img, corners, {c, s}, {cx, cy}, {flipX != 0, flipY != 0, transparent != 0});
    return 0;
}

int DxDrawImageRotated3(int x, int y, int cx, int cy, double sx, double sy, double angle, int image, int transparent,
                        int flipX, int flipY) {
    // Every argument, including the double scales and angle, is narrowed to float before the
    // shared path.
    return DxDrawImageRotated3Fast(float(x), float(y), float(cx), float(cy), float(sx), float(sy), float(angle), image,
                                   transparent, flipX, flipY);
}

// (cx,cy) is the turning point in image pixels, placed at (x,y). sx and sy scale each axis before
// the turn.
int DxDrawImageRotated3Fast(float x, float y, float cx, float cy, float sx, float sy, float angle, int image,
                            int transparent, int flipX, int flipY) {
    ImageRecord* img = Drawable(image);
    if (!img || !Finite(x) || !Finite(y) || !Finite(cx) || !Finite(cy) || !Finite(sx) || !Finite(sy) ||
        !Finite(angle)) {
        return -1;
    }
    double c = std::cos(angle), s = std::sin(angle);
    // Corners are measured from the pivot. A 100×50 image with pivot (50,25) and unit scale gives
    // (-50,-25), (50,-25), (50,25) and (-50,25), the same as the centred draw.
    Point corners[4] = {{-cx * sx, -cy * sy},
                        {(img->w - cx) * sx, -cy * sy},
                        {(img->w - cx) * sx, (img->h - cy) * sy},
                        {-cx * sx, (img->h - cy) * sy}};
    EmitTurnedImage(*img, corners, {c, s}, {x, y}, {flipX != 0, flipY != 0, transparent != 0});
    return 0;
}

// Maps the whole image onto four corners given in TL, TR, BR, BL order.
int DxDrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int image,
                     int transparent) {
    ImageRecord* img = Drawable(image);
    const float all[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    if (!img || !std::all_of(all, all + 8, [](float v) { return Finite(v); })) return -1;
    // Texture coordinates are interpolated per triangle, so a quad that is not a parallelogram
    // bends the image along the TR–BL diagonal.
    Point corners[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    kit::EmitImageQuad(*img, corners, SrcRect{0, 0, double(img->w), double(img->h)}, false, false, transparent != 0);
    return 0;
}

// Fills the rectangle with copies of the scaled image. The pattern is shifted by the offset in
// image pixels and turned by angle about the rectangle's centre, and a scissor clips it to the
// rectangle.
int DxDrawImageTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle, int image,
                     int transparent) {
    ImageRecord* img = Drawable(image);
    if (!img || !Finite(scale) || !Finite(angle) || scale <= 0) return -1;
    if (x2 <= x1 || y2 <= y1) return 0;
    double tw = img->w * scale, th = img->h * scale;
    // The offset is in image pixels, so it is scaled with the tiles.
    double ox = x1 + offsetX * scale, oy = y1 + offsetY * scale;
    double cx = (double(x1) + x2) / 2, cy = (double(y1) + y2) / 2;
    double c = std::cos(angle), s = std::sin(angle);
    // The rectangle's corners in pattern space (turned back) bound the tiles that can show.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    const Point rect[4] = {{double(x1), double(y1)}, {double(x2), double(y1)}, {double(x2), double(y2)},
                           {double(x1), double(y2)}};
    for (Point p : rect) {
        // Turning by -angle (sine negated) takes screen corners back into the unturned pattern.
        Point q = kit::Rotate({p.x - cx, p.y - cy}, c, -s);
        minX = std::min(minX, q.x + cx);
        maxX = std::max(maxX, q.x + cx);
        minY = std::min(minY, q.y + cy);
        maxY = std::max(maxY, q.y + cy);
    }
    // Tile indices run over [i0,i1). With minX ox+25, maxX ox+95 and tw 10, i0 is 2 and i1 is 10,
    // so tiles 2 to 9 cover 20..100.
    double i0 = std::floor((minX - ox) / tw), i1 = std::ceil((maxX - ox) / tw);
    double j0 = std::floor((minY - oy) / th), j1 = std::ceil((maxY - oy) / th);
    if ((i1 - i0) * (j1 - j0) > 1e6) return -1;  // a tile too small to be meant
    kit::Texture& target = kit::TargetTexture();
    // The scissor box is clamped to the current target. A rectangle wholly outside it returns
    // before the scissor is touched.
    int sx1 = std::clamp(x1, 0, target.w), sy1 = std::clamp(y1, 0, target.h);
    int sx2 = std::clamp(x2, 0, target.w), sy2 = std::clamp(y2, 0, target.h);
    if (sx2 <= sx1 || sy2 <= sy1) return 0;
    // The scissor is set before any tile is emitted and turned off after the loops. Both returns
    // above happen before it is enabled.
    kit::SetScissor(true, sx1, sy1, sx2 - sx1, sy2 - sy1);
    for (double j = j0; j < j1; ++j) {
        for (double i = i0; i < i1; ++i) {
            double px = ox + i * tw, py = oy + j * th;
            Point corners[4] = {{px, py}, {px + tw, py}, {px + tw, py + th}, {px, py + th}};
            for (Point& p : corners) {
                // Each tile corner is turned forward about the same centre used to bound the loop.
                Point q = kit::Rotate({p.x - cx, p.y - cy}, c, s);
                p = {q.x + cx, q.y + cy};
            }
            kit::EmitImageQuad(*img, corners, SrcRect{0, 0, double(img->w), double(img->h)}, false, false,
                               transparent != 0);
        }
    }
    kit::SetScissor(false);
    return 0;
}

int DxDrawBlendImage(int x, int y, int image, int transparent, int blendImage, int border, int range) {
    ImageRecord* img = Drawable(image);
    // The second handle must be a blend image, and Drawable rejects one as the first.
    ImageRecord* blend = kit::Live() ? kit::LookupImage(blendImage) : nullptr;
    if (!img || !blend || blend->type != kit::ImageType::kBlend) return -1;
    const kit::Texture& t = *img->texture;
    // Texture coordinates of the image's region inside its texture, computed in float as in the
    // other draws but without flipping.
    float u0 = float(img->x) / t.w, u1 = float(img->x + img->w) / t.w;
    float v0 = float(img->y) / t.h, v1 = float(img->y + img->h) / t.h;
    float fx1 = float(x), fy1 = float(y), fx2 = float(x + img->w), fy2 = float(y + img->h);
    // Four corners TL, TR, BR, BL rather than two triangles. DrawBlendQuad receives them with
    // border and range unchanged.
    kit::DrawVertex quad[4] = {{fx1, fy1, u0, v0}, {fx2, fy1, u1, v0}, {fx2, fy2, u1, v1}, {fx1, fy2, u0, v1}};
    kit::DrawBlendQuad(t, quad, transparent != 0, *blend->texture, border, range);
    return 0;
}

// ---- Primitives ---------------------------------------------------------------------------------

int DxDrawBox(int x1, int y1, int x2, int y2, int colour, int fill) {
    // Returns -1 when the kit is not live.
    if (!kit::Live()) return -1;
    // Corners may come in either order. The box covers pixels [ax,bx) × [ay,by).
    double ax = std::min(x1, x2), bx = std::max(x1, x2), ay = std::min(y1, y2), by = std::max(y1, y2);
    if (bx <= ax || by <= ay) return 0;
    if (fill) {
        kit::EmitColourRect(ax, ay, bx, by, colour);
        return 0;
    }
    // Four non-overlapping edges, so blended outlines never double a pixel.
    kit::EmitColourRect(ax, ay, bx, ay + 1, colour);
    if (by - ay >= 2) kit::EmitColourRect(ax, by - 1, bx, by, colour);
    // Side columns fill the rows between top and bottom, and the right one only when the box is at
    // least two wide. A 3×3 box gets top row 0, bottom row 2, and pixels (0,1) and (2,1), so 8
    // pixels, each drawn once.
    if (by - ay > 2) {
        kit::EmitColourRect(ax, ay + 1, ax + 1, by - 1, colour);
        if (bx - ax >= 2) kit::EmitColourRect(bx - 1, ay + 1, bx, by - 1, colour);
    }
    return 0;
}

// The start pixel is drawn and the end pixel is left out. A thickness below 1 counts as 1.
int DxDrawLine(int x1, int y1, int x2, int y2, int colour, int thickness) {
    if (!kit::Live()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    double t = std::max(1, thickness);
    // Pixel corners are moved to pixel centres so square ends cover whole pixels.
    kit::EmitThickSegment({x1 + 0.5, y1 + 0.5}, {x2 + 0.5, y2 + 0.5}, t, colour, true);
    return 0;
}

int DxDrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int colour, int fill) {
    if (!kit::Live()) return -1;
    if (fill) {
        // A filled triangle uses the corner coordinates as they are, without the half-pixel shift.
        kit::DrawVertex tri[3] = {{float(x1), float(y1), 0, 0}, {float(x2), float(y2), 0, 0}, {float(x3), float(y3), 0, 0}};
        kit::DrawColourTriangles(tri, 3, colour);
        return 0;
    }
    // Each line leaves out its end point, which is the next line's start, so each corner pixel is
    // drawn once.
    DxDrawLine(x1, y1, x2, y2, colour, 1);
    DxDrawLine(x2, y2, x3, y3, colour, 1);
    DxDrawLine(x3, y3, x1, y1, colour, 1);
    return 0;
}

int DxDrawEllipse(int cx, int cy, int rx, int ry, int colour, int fill, int thickness) {
    if (!kit::Live()) return -1;
    // Negative radii and radii above a million fail. A zero radius draws nothing and succeeds.
    if (rx < 0 || ry < 0 || rx > 1000000 || ry > 1000000) return -1;
    if (rx == 0 || ry == 0) return 0;
    // Four segments per pixel of the larger radius, kept within 16..4096. rx 10 gives 40, rx 2
    // gives 16 and rx 2000 gives 4096.
    int segments = std::clamp(4 * std::max(rx, ry), 16, 4096);
    double ox = cx + 0.5, oy = cy + 0.5;
    std::vector<kit::DrawVertex> v;
    double t = std::max(1, thickness);
    for (int i = 0; i < segments; ++i) {
        double a0 = 2 * M_PI * i / segments, a1 = 2 * M_PI * (i + 1) / segments;
        Point p0{ox + rx * std::cos(a0), oy + ry * std::sin(a0)}, p1{ox + rx * std::cos(a1), oy + ry * std::sin(a1)};
        // A filled ellipse is a fan of triangles from the centre and ignores thickness.
        if (fill) {
            v.push_back({float(ox), float(oy), 0, 0});
            v.push_back({float(p0.x), float(p0.y), 0, 0});
            v.push_back({float(p1.x), float(p1.y), 0, 0});
        } else {
            // The inner ring is the outer one shrunk by the thickness and floored at zero. An
            // outline thicker than the radius reaches the centre.
            double irx = std::max(0.0, rx - t), iry = std::max(0.0, ry - t);
            Point q0{ox + irx * std::cos(a0), oy + iry * std::sin(a0)}, q1{ox + irx * std::cos(a1), oy + iry * std::sin(a1)};
            kit::DrawVertex a{float(p0.x), float(p0.y), 0, 0}, b{float(p1.x), float(p1.y), 0, 0},
                c{float(q1.x), float(q1.y), 0, 0}, d{float(q0.x), float(q0.y), 0, 0};
            // Two triangles per segment join the outer arc to the inner arc.
            v.insert(v.end(), {a, b, d, b, c, d});
        }
    }
    // All segments go in a single call with one colour.
    kit::DrawColourTriangles(v.data(), static_cast<int>(v.size()), colour);
    return 0;
}

// ---- Render targets and the screen --------------------------------------------------------------

int DxCreateRenderTarget(int w, int h, int alpha) {
    auto tex = kit::CreateTexture(w, h, nullptr, alpha != 0, true);
    if (!tex) return -1;
    // The record covers the whole new texture from offset 0,0 and is marked kRenderTarget. The
    // handle from HandleAllocate is returned unchanged.
    auto* rec = new ImageRecord{tex, 0, 0, w, h, kit::ImageType::kRenderTarget};
    return kit::HandleAllocate(kit::kKindGraphic, rec);
}

int DxSetDrawTarget(int target) {
    if (!kit::Live()) return -1;
    // A target that SetTarget refuses gives -1.
    return kit::SetTarget(target) ? 0 : -1;
}

int DxGetDrawTarget() { return kit::CurrentTargetHandle(); }

int DxClearDrawTarget(const int* rect) {
    if (!kit::Live()) return -1;
    kit::Texture& t = kit::TargetTexture();
    // Alpha targets clear to transparent black, others to opaque black.
    const float colour[4] = {0, 0, 0, t.alpha ? 0.0f : 1.0f};
    if (&t == &kit::ScreenTexture()) {
        // A full clear of the screen that RecordScreenClear accepts issues no GL call here.
        if (!rect && kit::RecordScreenClear(colour)) return 0;
        // The changing notice comes before any GL write to the screen or to a texture.
        kit::ScreenChanging();
    } else {
        kit::TextureChanging(t);
    }
    kit::BindTargetForGl();
    using namespace kit::gl;
    if (rect) {
        // The rectangle is x1,y1,x2,y2 in either order, clamped to the target. An empty result
        // returns before the scissor is enabled.
        int x1 = std::clamp(std::min(rect[0], rect[2]), 0, t.w), x2 = std::clamp(std::max(rect[0], rect[2]), 0, t.w);
        int y1 = std::clamp(std::min(rect[1], rect[3]), 0, t.h), y2 = std::clamp(std::max(rect[1], rect[3]), 0, t.h);
        if (x2 <= x1 || y2 <= y1) return 0;
        glEnable(GL_SCISSOR_TEST);
        glScissor(x1, y1, x2 - x1, y2 - y1);
    }
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor is turned off again so later GL clears and draws are not clipped.
    if (rect) glDisable(GL_SCISSOR_TEST);
    return 0;
}

int DxClearScreen() {
    if (!kit::Live()) return -1;
    // The previous handle is saved and restored, so the caller's target is unchanged afterwards.
    int previous = kit::CurrentTargetHandle();
    kit::SetTarget(kDxScreen);
    DxClearDrawTarget(nullptr);
    kit::SetTarget(previous);
    return 0;
}

int DxCopyScreenToImage(int x1, int y1, int x2, int y2, int image, int) {
    ImageRecord* img = kit::Live() ? kit::LookupImage(image) : nullptr;
    if (!img || img->type == kit::ImageType::kBlend) return -1;
    // The source is the current draw target, which is the screen only when the screen is selected.
    kit::Texture& src = kit::TargetTexture();
    if (img->texture.get() == &src) return -1;  // a target cannot copy onto itself
    int ax = std::max(0, std::min(x1, x2)), ay = std::max(0, std::min(y1, y2));
    int bx = std::min(std::max(x1, x2), src.w), by = std::min(std::max(y1, y2), src.h);
    // The copy is limited by both the clamped source area and the image size. It lands at the
    // image's own offset inside its texture.
    int w = std::min(bx - ax, img->w), h = std::min(by - ay, img->h);
    // An empty copy fails, unlike the draws, which return 0 for empty input.
    if (w <= 0 || h <= 0) return -1;
    // The screen is notified before its pixels are read.
    if (&src == &kit::ScreenTexture()) kit::ScreenReading();
    kit::TextureChanging(*img->texture);
    // glCopyTexSubImage2D reads the bound framebuffer, so the current target is bound first.
    kit::BindTargetForGl();
    using namespace kit::gl;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, img->texture->id);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, img->x, img->y, ax, ay, w, h);
    return 0;
}

int DxPresentScreen() {
    if (!kit::Live()) return -1;
    kit::PresentToWindow();
    return 0;
}

int DxReadDrawTargetPixels(int x, int y, int w, int h, uint8_t* rgba) {
    // A null buffer or a dead kit gives -1 before ReadTargetPixels is called.
    if (!kit::Live() || !rgba) return -1;
    return kit::ReadTargetPixels(x, y, w, h, rgba) ? 0 : -1;
}
