// Handles, bad calls and damaged image files: refused cleanly, never touching foreign memory.
#include <functional>

#include "support/kit_fixture.h"

namespace dunro_test {
namespace {

// Every pixel of this 8 x 8 image names where it lies, with red x * 30 and green y * 30. The last
// pixel, (7, 7), reads back as red 210, and the bad-call test checks that value once its calls are
// done.
RgbaImage Small() {
    return MakeImage(8, 8, [](int x, int y) { return Rgba{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 30), 90, 255}; });
}

TEST_F(KitTest, ReleasedHandlesNeverReachNewObjects) {
    int first = LoadImage(Small());
    ASSERT_GT(first, 0);
    int count = DxGetImageHandleCount();
    EXPECT_EQ(DxDeleteHandle(first), 0);
    EXPECT_EQ(DxGetImageHandleCount(), count - 1);
    int second = LoadImage(Small());  // reuses the slot
    // The slot is used again but the handle value differs, so the deleted handle cannot reach the
    // new image; every call on `first` below must be refused.
    EXPECT_NE(second, first);
    EXPECT_EQ(DxDeleteHandle(first), -1);
    EXPECT_EQ(DxDrawImage(0, 0, first, 1), -1);
    // w and h start at 5 so the checks after the call show that a refused size query writes 0 into
    // them rather than leaving them as they were.
    int w = 5, h = 5;
    EXPECT_EQ(DxGetImageSize(first, &w, &h), -1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(DxGetImageSize(second, &w, &h), 0);
    EXPECT_EQ(w, 8);
    // -1, 0 and the largest int are never handed out as image handles, so each delete is refused.
    EXPECT_EQ(DxDeleteHandle(-1), -1);
    EXPECT_EQ(DxDeleteHandle(0), -1);
    EXPECT_EQ(DxDeleteHandle(0x7FFFFFFF), -1);
}

TEST_F(KitTest, HandleKindsStaySeparate) {
    int soft = DxCreateSoftImageRgb(4, 4);
    DxCreateMaskScreen();
    WritePngFile("m.png", Small());
    int mask = DxLoadMask("m.png");
    ASSERT_NE(soft, -1);
    ASSERT_NE(mask, -1);
    // Each handle is refused by calls meant for another kind: soft images and masks are not drawn
    // as images, a mask does not become an image, and a soft image is not drawn as a mask.
    EXPECT_EQ(DxDrawImage(0, 0, soft, 1), -1);
    EXPECT_EQ(DxDrawImage(0, 0, mask, 1), -1);
    EXPECT_EQ(DxCreateImageFromSoftImage(mask), -1);
    EXPECT_EQ(DxDrawMask(0, 0, soft, 0), -1);
    // One loaded image gives the delete-all below something to remove.
    LoadImage(Small());
    EXPECT_GT(DxGetImageHandleCount(), 0);
    // Deleting all images leaves soft images and masks alone.
    EXPECT_EQ(DxDeleteAllImages(), 0);
    EXPECT_EQ(DxGetImageHandleCount(), 0);
    // Both survivors still work: the soft image still converts and the mask still reports its
    // size.
    EXPECT_NE(DxCreateImageFromSoftImage(soft), -1);
    int w = 0, h = 0;
    EXPECT_EQ(DxGetMaskSize(&w, &h, mask), 0);
}

TEST_F(KitTest, RegisteredKindsGetZeroedRecordsAndTheirReleaseRuns) {
    // The count is static so that the lambda, which captures nothing, can add to it.
    static int released = 0;
    struct Record {
        int value;
        int pad[7];
    };
    // This registers a kind named "Test" with room for two records of sizeof(Record) bytes. The
    // lambda runs on a record when its handle is released and adds the record's value to
    // `released`.
    int kind = DxRegisterHandleKind("Test", 2, sizeof(Record), [](void* r) { released += static_cast<Record*>(r)->value; });
    ASSERT_GT(kind, 0);
    int a = DxAllocHandle(kind), b = DxAllocHandle(kind);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(DxAllocHandle(kind), -1) << "the kind holds two";
    auto* rec = static_cast<Record*>(DxGetHandleRecord(a, kind));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->value, 0);
    rec->value = 7;
    // DxCloseFile also releases a handle of a registered kind. It runs the release with the
    // record, so released goes from 0 to 7, and afterwards the record can no longer be looked up.
    EXPECT_EQ(DxCloseFile(a), 0);
    EXPECT_EQ(released, 7);
    EXPECT_EQ(DxGetHandleRecord(a, kind), nullptr);
    // b is live, yet looking it up under the wrong kind still gives null.
    EXPECT_EQ(DxGetHandleRecord(b, kind + 1), nullptr) << "a handle is looked up only under its own kind";
    EXPECT_NE(DxAllocHandle(kind), -1) << "the released slot is free again";
}

TEST_F(KitTest, DeletingTheDrawTargetSendsDrawsToTheScreen) {
    int target = DxCreateRenderTarget(16, 16, 0);
    ASSERT_EQ(DxSetDrawTarget(target), 0);
    EXPECT_EQ(DxGetDrawTarget(), target);
    // Deleting the current target makes the screen the draw target again. The white box then lands
    // on the screen, so (1, 1) reads red 255.
    DxDeleteHandle(target);
    EXPECT_EQ(DxGetDrawTarget(), kDxScreen);
    DxDrawBox(0, 0, 4, 4, 0xFFFFFF, 1);
    EXPECT_EQ(Read(1, 1, 1, 1).At(0, 0).r, 255);
    int image = LoadImage(Small());
    // The refused call leaves the draw target where it was, on the screen.
    EXPECT_EQ(DxSetDrawTarget(image), -1) << "a loaded image is no draw target";
    EXPECT_EQ(DxGetDrawTarget(), kDxScreen);
}

// The batch may still hold quads that sample a target when the target is deleted.
TEST_F(KitTest, DeletingATargetKeepsTheQuadsAlreadyDrawnFromIt) {
    int target = DxCreateRenderTarget(8, 8, 0);
    ASSERT_EQ(DxSetDrawTarget(target), 0);
    DxDrawBox(0, 0, 8, 8, 0x00FF00, 1);
    ASSERT_EQ(DxSetDrawTarget(kDxScreen), 0);
    // The green target is queued for drawing on the screen. It is deleted before the read, and the
    // read still finds green at (3, 3).
    ASSERT_EQ(DxDrawImage(0, 0, target, 0), 0);
    DxDeleteHandle(target);
    Rgba got = Read(3, 3, 1, 1).At(0, 0);
    EXPECT_EQ(got.r, 0);
    EXPECT_EQ(got.g, 255);
}

TEST_F(KitTest, SubImageOutlivesItsParentAndFollowsReloads) {
    int parent = LoadImage(Small());
    // The sub-image covers the parent's pixels (2, 2) to (5, 5), so drawn at the origin its (1, 1)
    // shows the parent's (3, 3).
    int sub = DxCreateSubImage(2, 2, 4, 4, parent);
    ASSERT_NE(sub, -1);
    std::vector<uint8_t> red = EncodePng(MakeImage(8, 8, [](int, int) { return Rgba{255, 0, 0, 255}; }));
    // The parent is reloaded as all red and then deleted. The sub-image still draws, now red, and
    // keeps its own 4 x 4 size.
    ASSERT_EQ(DxReloadImageFromMemory(red.data(), static_cast<int>(red.size()), parent), 0);
    DxDeleteHandle(parent);
    EXPECT_EQ(DxDrawImage(0, 0, sub, 1), 0);
    Rgba got = Read(1, 1, 1, 1).At(0, 0);
    EXPECT_EQ(got.r, 255);
    EXPECT_EQ(got.g, 0);
    int w = 0, h = 0;
    DxGetImageSize(sub, &w, &h);
    EXPECT_EQ(w, 4);
}

// Every call here is wrong in some way; each must be refused (or do nothing) without a crash.
TEST_F(KitTest, BadCallsAreRefused) {
    int image = LoadImage(Small());
    int stale = LoadImage(Small());
    DxDeleteHandle(stale);
    struct BadCall {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // Each entry pairs a bad call with its expected result: -1 where the call is refused, 0 where
    // it is accepted but draws nothing.
    const BadCall calls[] = {
        {"sub-image of a stale handle", [&] { return DxCreateSubImage(0, 0, 2, 2, stale); }, -1},
        {"sub-image of zero width", [&] { return DxCreateSubImage(0, 0, 0, 2, image); }, -1},
        {"sub-image of negative height", [&] { return DxCreateSubImage(0, 0, 2, -3, image); }, -1},
        {"sub-image outside the image", [&] { return DxCreateSubImage(8, 8, 4, 4, image); }, -1},
        {"sub-image with wrapping size", [&] { return DxCreateSubImage(0x7FFFFFF0, 0, 0x7FFFFFFF, 2, image); }, -1},
        {"render target of negative size", [] { return DxCreateRenderTarget(-5, 10, 1); }, -1},
        {"render target of huge size", [] { return DxCreateRenderTarget(1 << 30, 1 << 30, 1); }, -1},
        {"blank image of zero size", [] { return DxCreateBlankImage(0, 0); }, -1},
        {"soft image of huge size", [] { return DxCreateSoftImageRgb(1 << 20, 1 << 20); }, -1},
        {"image from null memory", [] { return DxCreateImageFromMemory(nullptr, 10); }, -1},
        {"image from negative size", [&] { return DxCreateImageFromMemory("x", -1); }, -1},
        {"missing file", [] { return DxLoadImageFile("no/such/file.png"); }, -1},
        {"null path", [] { return DxLoadImageFile(nullptr); }, -1},
        {"draw stale", [&] { return DxDrawImage(0, 0, stale, 1); }, -1},
        {"stretched stale", [&] { return DxDrawImageStretched(0, 0, 9, 9, stale, 1); }, -1},
        {"rotated with NaN", [&] { return DxDrawImageRotatedF(0, 0, 1.0, 0.0 / 0.0, image, 1); }, -1},
        {"quad with infinity", [&] { return DxDrawImageQuadF(0, 0, 1e30f * 1e30f, 0, 1, 1, 0, 1, image, 1); }, -1},
        {"tiled with zero scale", [&] { return DxDrawImageTiled(0, 0, 50, 50, 0, 0, 0.0, 0.0, image, 1); }, -1},
        {"tiled with a tiny scale", [&] { return DxDrawImageTiled(0, 0, 160, 120, 0, 0, 1e-6, 0.0, image, 1); }, -1},
        {"blend draw without a blend image", [&] { return DxDrawBlendImage(0, 0, image, 1, image, 10, 10); }, -1},
        {"rect with empty size draws nothing", [&] { return DxDrawImageRect(0, 0, 0, 0, 0, 5, image, 1); }, 0},
        {"rect source far outside", [&] { return DxDrawImageRect(0, 0, 1 << 30, 1 << 30, 100, 100, image, 1); }, 0},
        {"ellipse of negative radius", [] { return DxDrawEllipse(10, 10, -4, 4, 0xFFFFFF, 1); }, -1},
        {"copy to a stale image", [&] { return DxCopyScreenToImage(0, 0, 10, 10, stale); }, -1},
        {"copy of an empty rectangle", [&] { return DxCopyScreenToImage(5, 5, 5, 9, image); }, -1},
        {"soft copy into a stale handle", [&] { return DxCopyScreenToSoftImage(0, 0, 5, 5, stale); }, -1},
        {"soft copy far outside", [&] {
             // A valid 4 x 4 soft image; only the destination offsets, 100000 and -100000, put the
             // copy out of reach.
             int soft = DxCreateSoftImageRgb(4, 4);
             return DxCopyScreenToSoftImage(0, 0, 10, 10, soft, 100000, -100000);
         }, -1},
        {"filter of a stale handle", [&] { return DxApplyImageFilter(stale, kDxFilterInvert); }, -1},
        {"save a stale handle", [&] { return DxSaveImagePng(stale, "x.png", 5); }, -1},
        {"jpeg of an empty rectangle", [] { return DxSaveScreenJpeg(4, 4, 4, 4, "x.jpg", 85, 0); }, -1},
        {"read pixels outside", [] {
             uint8_t px[16];
             // A 2 x 2 read that starts at the screen's last column runs one column past the right
             // edge.
             return DxReadDrawTargetPixels(kKitScreenW - 1, 0, 2, 2, px);
         }, -1},
        {"mask size of a stale handle", [] {
             int w, h;
             return DxGetMaskSize(&w, &h, 12345);
         }, -1},
        {"mask from a missing file", [] { return DxLoadMask("none.png"); }, -1},
        {"blend image from a missing file", [] { return DxLoadBlendImage("none.png"); }, -1},
        {"reload of a stale handle", [&] { return DxReloadImageFile("none.png", stale); }, -1},
        {"alloc of an unregistered kind", [] { return DxAllocHandle(30); }, -1},
        {"alloc of a kit kind", [] { return DxAllocHandle(1); }, -1},
    };
    for (const BadCall& c : calls) EXPECT_EQ(c.call(), c.expected) << c.what;
    // The image the bad calls were aimed at is intact.
    DxClearScreen();
    EXPECT_EQ(DxDrawImage(0, 0, image, 1), 0);
    // Pixel (7, 7) still has red 7 * 30 = 210, so none of the bad calls changed the image.
    EXPECT_EQ(Read(7, 7, 1, 1).At(0, 0).r, 7 * 30);
}

// Damaged and hostile image files are refused, never decoded into garbage or a crash.
TEST_F(KitTest, DamagedImageFilesAreRefused) {
    // The same 32 x 32 gradient is encoded as PNG and as JPEG. The asserts below show that both
    // whole files load, so each refusal after them comes from the damage alone.
    std::vector<uint8_t> png = EncodePng(MakeImage(32, 32, [](int x, int y) { return Rgba{uint8_t(x * 7), uint8_t(y * 7), 0, 255}; }));
    std::vector<uint8_t> jpeg = EncodeJpeg(MakeImage(32, 32, [](int x, int y) { return Rgba{uint8_t(x * 7), uint8_t(y * 7), 0, 255}; }));
    ASSERT_NE(DxCreateImageFromMemory(png.data(), static_cast<int>(png.size())), -1);
    ASSERT_NE(DxCreateImageFromMemory(jpeg.data(), static_cast<int>(jpeg.size())), -1);

    auto refused = [](std::vector<uint8_t> bytes) {
        return DxCreateImageFromMemory(bytes.data(), static_cast<int>(bytes.size())) == -1;
    };
    // The PNG cuts: 8 bytes keeps only the signature, 33 ends just after the header chunk, then
    // half the file, and finally 13 bytes short of the end, which loses the 12-byte end chunk and
    // one byte more.
    for (size_t cut : {size_t(8), size_t(33), png.size() / 2, png.size() - 13}) {
        EXPECT_TRUE(refused(std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(cut)))) << "png cut at " << cut;
    }
    // The JPEG cuts: 4 bytes, 100 bytes, half the file, and 2 bytes short, which drops the
    // end-of-image marker.
    for (size_t cut : {size_t(4), size_t(100), jpeg.size() / 2, jpeg.size() - 2}) {
        EXPECT_TRUE(refused(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(cut)))) << "jpeg cut at " << cut;
    }
    // A PNG header claiming 100000 x 100000 pixels must not be allocated for.
    std::vector<uint8_t> huge = png;
    // Bytes 16 to 19 and 20 to 23 are the big-endian width and height in the PNG header chunk.
    // Both are set to 0x000186A0, which is 100000.
    huge[16] = 0x00; huge[17] = 0x01; huge[18] = 0x86; huge[19] = 0xA0;
    huge[20] = 0x00; huge[21] = 0x01; huge[22] = 0x86; huge[23] = 0xA0;
    EXPECT_TRUE(refused(huge));
    // Flipped bytes in the middle of the data stream.
    std::vector<uint8_t> corrupt = png;
    // Every 7th byte from offset 60 up to 20 bytes before the end is flipped. This leaves the
    // signature and the header at the start untouched.
    for (size_t i = 60; i < corrupt.size() - 20; i += 7) corrupt[i] ^= 0x5A;
    EXPECT_TRUE(refused(corrupt));
    // 200 bytes of the same value match no image signature.
    EXPECT_TRUE(refused(std::vector<uint8_t>(200, 0xAB)));
    // The bytes begin with the Ogg page marker. sizeof counts the literal's closing NUL as well,
    // so 17 bytes are passed.
    const char ogg[] = "OggS\0\2\0\0\0\0\0\0\0\0\0\0";
    EXPECT_TRUE(refused(std::vector<uint8_t>(ogg, ogg + sizeof ogg))) << "movie data is no image";
}

// After shut-down every call is refused or does nothing (global destructors run after it). Runs
// in a child process, as shut-down is final for the process.
TEST(KitShutdownTest, CallsAfterShutdownDoNothing) {
    // The threadsafe style runs the test binary again for the child, so the child starts with a
    // fresh kit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if every call after shut-down gives its listed result. These
    // include a second DxInitialise being refused and a second DxShutdown returning 0.
    EXPECT_EXIT(
        {
            int image = DxCreateRenderTarget(8, 8, 1);
            DxShutdown();
            bool ok = DxDrawImage(0, 0, image, 1) == -1 && DxDeleteHandle(image) == -1 &&
                      DxCreateRenderTarget(8, 8, 1) == -1 && DxPresentScreen() == -1 && DxProcessMessages() == -1 &&
                      DxIsEnding() == 1 && DxDrawBox(0, 0, 4, 4, 0, 1) == -1 && DxInitialise() == -1 &&
                      DxDeleteAllImages() == 0 && DxShutdown() == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dunro_test
