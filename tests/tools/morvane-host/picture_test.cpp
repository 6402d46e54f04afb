// The PNG and HDR encoders, which encode strips of rows on many threads:
// the files decode (with stb_image) to the pixels they were given, and the
// HDR rows are stb_image_write's own bytes.
#include "tools/morvane-host/picture.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Size {
    const char *name;
    int width, height, threads;
};

const Size sizes[] = {
    {"one pixel", 1, 1, 4},
    {"one row", 300, 1, 4},
    {"one column", 1, 300, 4},
    {"strips of uneven length", 1000, 333, 3},
    {"one thread", 257, 190, 1},
    {"more threads than strips", 64, 64, 64},
    {"rows too narrow for runs", 7, 40, 4},
    {"narrowest rows with runs", 8, 40, 4},
    {"widest rows with runs", 32767, 3, 4},
    {"rows too wide for runs", 32768, 3, 4},
};

// Noise where a quarter of the picture is flat, so every filter gets used.
std::vector<unsigned char> noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = i % 4 == 0 ? (unsigned char)(i / 7) : (unsigned char)random();
    }
    return rgb;
}

TEST(PictureEncoding, PngDecodesToTheSamePixels) {
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        std::vector<unsigned char> rgb = noise(size.width, size.height, 7);
        std::vector<unsigned char> file;
        ASSERT_TRUE(tool::encodePicture(tool::PictureType::Png, size.width, size.height, rgb.data(),
                                        size.threads, file));
        int w = 0, h = 0, channels = 0;
        unsigned char *decoded =
            stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 3);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, size.width);
        EXPECT_EQ(h, size.height);
        EXPECT_EQ(channels, 3);
        EXPECT_EQ(std::memcmp(decoded, rgb.data(), rgb.size()), 0);
        stbi_image_free(decoded);
    }
}

// Floats for RGBE rows: runs of equal pixels of every length the run-length
// form splits (2, 3, 127, 128, 129, 300), noise, values above 1, and values
// at the edges of RGBE: 0, below and at 1e-32, powers of two, 1e30.
std::vector<float> hdrPixels(int width, int height, unsigned seed) {
    static const int runs[] = {1, 2, 3, 127, 128, 129, 300};
    static const float edges[] = {0.0f, 1e-33f, 1e-32f, 1.0f, 0.5f, 0x1p-100f, 1e30f, 255.0f};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    std::vector<float> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int run = runs[y % 7];
        float colour[3] = {};
        for (int x = 0; x < width; ++x) {
            if (x % run == 0) {
                for (float &c : colour) {
                    c = random() % 5 == 0 ? edges[random() % 8] : value(random);
                }
            }
            for (int c = 0; c < 3; ++c) {
                rgb[(size_t(y) * width + x) * 3 + c] = colour[c];
            }
        }
    }
    return rgb;
}

// What follows a Radiance header's size line.
std::vector<unsigned char> hdrRows(const std::vector<unsigned char> &file) {
    static const char sizeLine[] = "\n\n-Y ";
    auto at = std::search(file.begin(), file.end(), sizeLine, sizeLine + 5);
    EXPECT_NE(at, file.end());
    auto end = std::find(at + 2, file.end(), '\n');
    return std::vector<unsigned char>(end == file.end() ? end : end + 1, file.end());
}

TEST(PictureEncoding, HdrRowsAreStbsAndDecodeToThePixels) {
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        std::vector<float> rgb = hdrPixels(size.width, size.height, 11);
        std::vector<unsigned char> rgbe(rgb.size() / 3 * 4);
        for (size_t i = 0; i < rgb.size() / 3; ++i) {
            tool::rgbeOf(&rgb[i * 3], &rgbe[i * 4]);
        }
        std::vector<unsigned char> strips, whole;
        ASSERT_TRUE(tool::encodePicture(tool::PictureType::Hdr, size.width, size.height,
                                        rgbe.data(), size.threads, strips));
        ASSERT_NE(stbi_write_hdr_to_func(
                      [](void *to, void *data, int n) {
                          auto *out = static_cast<std::vector<unsigned char> *>(to);
                          out->insert(out->end(), static_cast<unsigned char *>(data),
                                      static_cast<unsigned char *>(data) + n);
                      },
                      &whole, size.width, size.height, 3, rgb.data()),
                  0);
        EXPECT_TRUE(hdrRows(strips) == hdrRows(whole));
        int w = 0, h = 0, channels = 0;
        float *a = stbi_loadf_from_memory(strips.data(), int(strips.size()), &w, &h, &channels, 3);
        ASSERT_NE(a, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, size.width);
        EXPECT_EQ(h, size.height);
        // Truncated to 8 bits under the shared exponent: each value within
        // 1/128 of its pixel's largest, and a pixel below 1e-32 black.
        size_t far = 0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            const float *pixel = &rgb[i / 3 * 3];
            float top = std::max(pixel[0], std::max(pixel[1], pixel[2]));
            far += std::abs(a[i] - rgb[i]) > (top < 1e-32f ? top : top / 128.0f);
        }
        EXPECT_EQ(far, 0u);
        stbi_image_free(a);
    }
}

// Colours stb_image_write leaves to the compiler, which rgbeOf defines.
TEST(PictureEncoding, RgbeOfColoursOutsideItsRange) {
    const float largest = std::nextafter(0x1p127f, 0.0f), nan = std::nanf("");
    const struct {
        const char *name;
        float colour[3], as[3];
    } rows[] = {
        {"negative as 0", {-1.0f, 0.5f, -0.0f}, {0.0f, 0.5f, 0.0f}},
        {"NaN as 0", {nan, 0.25f, nan}, {0.0f, 0.25f, 0.0f}},
        {"infinity as the largest", {INFINITY, 1.0f, 0.0f}, {largest, 1.0f, 0.0f}},
        {"2^127 as the largest", {0x1p127f, 0x1p127f, 0x1p127f}, {largest, largest, largest}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        unsigned char got[4], want[4];
        tool::rgbeOf(row.colour, got);
        tool::rgbeOf(row.as, want);
        EXPECT_EQ(std::memcmp(got, want, 4), 0);
    }
}

} // namespace

namespace {

// The pixels of text drawn white on black in a picture just large enough,
// at (1, 1), as strings of '#' and '.', one a row.
std::vector<std::string> drawn(const std::string &text, int scale, int x = 1, int y = 1) {
    const int width = tool::textWidth(text, scale) + 2, height = 7 * scale + 2;
    std::vector<unsigned char> rgb(size_t(width) * height * 3, 0);
    const unsigned char white[3] = {255, 255, 255};
    tool::drawText(rgb.data(), width, height, x, y, text, white, scale);
    std::vector<std::string> rows;
    for (int r = 0; r < height; ++r) {
        std::string row;
        for (int c = 0; c < width; ++c) {
            row += rgb[(size_t(r) * width + c) * 3] ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

size_t lit(const std::vector<std::string> &rows) {
    size_t n = 0;
    for (const std::string &row : rows) {
        n += size_t(std::count(row.begin(), row.end(), '#'));
    }
    return n;
}

} // namespace

// The labels' font: every glyph the labels use is drawn and unlike the
// others, anything else is a blank of the same width, and the text is
// clipped to the picture.
TEST(PictureText, GlyphsOfTheLabels) {
    const std::vector<std::string> glyphs = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".",
                                             ":", "-", "=", "/", "E", "Δ", "a", "b", "c", "d", "e",
                                             "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
                                             "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    for (size_t i = 0; i < glyphs.size(); ++i) {
        SCOPED_TRACE(glyphs[i]);
        std::vector<std::string> own = drawn(glyphs[i], 1);
        EXPECT_GT(lit(own), 0u);
        EXPECT_EQ(tool::textWidth(glyphs[i], 1), 5);
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(own, drawn(glyphs[j], 1)) << "the same as " << glyphs[j];
        }
    }
    struct Row {
        const char *name;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"an unknown character is a blank of a glyph's width",
         [] {
             EXPECT_EQ(lit(drawn("#", 1)), 0u);
             EXPECT_EQ(tool::textWidth("1#1", 1), tool::textWidth("111", 1));
             EXPECT_EQ(lit(drawn("1#1", 1)), 2 * lit(drawn("1", 1)));
         }},
        {"a cut character is one blank",
         [] { EXPECT_EQ(tool::textWidth(std::string("1\xce"), 1), tool::textWidth("11", 1)); }},
        {"scale 2 draws each pixel as four",
         [] {
             EXPECT_EQ(lit(drawn("ΔE 2.3", 2)), 4 * lit(drawn("ΔE 2.3", 1)));
             EXPECT_EQ(tool::textWidth("ΔE 2.3", 2), 2 * tool::textWidth("ΔE 2.3", 1));
         }},
        {"clipped at the picture's edges",
         [] {
             size_t whole = lit(drawn("88", 1));
             EXPECT_LT(lit(drawn("88", 1, -3, 1)), whole);
             EXPECT_LT(lit(drawn("88", 1, 1, -3)), whole);
             EXPECT_LT(lit(drawn("88", 1, 8, 4)), whole);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}
