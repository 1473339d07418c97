// The PNG writer of the recorder and the headless screen, read back by an independent decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/png_file.h"
#include "tests/recorded_media.h"
#include "tests/test_support.h"

namespace {

TEST(PngFile, PicturesReadBackExactly) {
    struct Case {
        uint32_t width, height;
        bool noise;  // random pixels: the deflated rows span several IDAT chunks
    };
    // A 3-pixel row is 9 bytes, so padding rows to 4 bytes would show up.
    const Case cases[] = {{1, 1, false}, {3, 5, false}, {320, 200, false}, {257, 301, true}};
    // A fixed seed gives the same noise in each run.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint32_t> pixels(size_t(c.width) * c.height);
        // Column and row add different steps, so swapped channels or shifted rows show: pixel 321
        // of the 320-wide picture is column 1, row 1, giving 0x040404.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = c.noise ? random() & 0xFFFFFF : uint32_t(i % c.width * 0x010203 + i / c.width * 0x030201) & 0xFFFFFF;
        const std::string path = testsupport::TempPath("png_file.png");
        ASSERT_TRUE(WritePngFile(path.c_str(), pixels.data(), c.width, c.height));
        const RgbPng read = ReadRgbPng(path);
        // Removed before the checks, so a failing one leaves no file behind.
        std::remove(path.c_str());
        ASSERT_EQ(read.Width, c.width);
        ASSERT_EQ(read.Height, c.height);
        // Must hold before the loop indexes Rgb; an unreadable picture comes back empty.
        ASSERT_EQ(read.Rgb.size(), pixels.size() * 3);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint32_t got = uint32_t(read.Rgb[3 * i]) << 16 | uint32_t(read.Rgb[3 * i + 1]) << 8 | read.Rgb[3 * i + 2];
            ASSERT_EQ(got, pixels[i]) << "pixel " << i;
        }
    }
}

TEST(PngFile, RefusesWhatItCannotWrite) {
    const uint32_t pixel = 0x123456;
    const std::string path = testsupport::TempPath("png_refused.png");
    EXPECT_FALSE(WritePngFile(nullptr, &pixel, 1, 1));
    EXPECT_FALSE(WritePngFile(path.c_str(), nullptr, 1, 1));
    EXPECT_FALSE(WritePngFile(path.c_str(), &pixel, 0, 1));
    EXPECT_FALSE(WritePngFile(path.c_str(), &pixel, 1, 0));
    // 0x40000000 pixels take 3 GiB as RGB. Only one pixel exists here, so the refusal has to come
    // before the row is read.
    EXPECT_FALSE(WritePngFile(path.c_str(), &pixel, 0x40000000, 1));  // a row beyond 2 GiB
    EXPECT_FALSE(WritePngFile((path + ".absent/picture.png").c_str(), &pixel, 1, 1));
    // None of the refused calls may leave a file at this path.
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

}  // namespace
