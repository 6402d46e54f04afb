// The PNG and HDR encoders, which encode strips of rows on many threads:
// the files decode (with stb_image) to the pixels they were given.
#include "tools/morvane-host/picture.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Encodes noise pictures of several shapes and thread counts as PNG and as HDR in memory, then
// decodes them with stb_image to see that the pixels survive. Both tests walk the same table of
// sizes and take their input from noise with a fixed seed, so a failure repeats. The PNG test asks
// for identical bytes; the HDR test asks for values near the input and for the same floats that
// stb's own writer gives.
struct Size {
    const char *name;
    int width, height, threads;
};

const Size sizes[] = {
    {"one pixel", 1, 1, 4},      {"one row", 300, 1, 4},
    {"one column", 1, 300, 4},   {"strips of uneven length", 1000, 333, 3},
    {"one thread", 257, 190, 1}, {"more threads than strips", 64, 64, 64},
};

// Noise where a quarter of the picture is flat, so every filter gets used.
std::vector<unsigned char> noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        // Four and three share no factor, so the slow bytes land on red, green and blue in turn. i
        // / 7 is cut to eight bits: byte 28 is 4, byte 1792 is 256 and so 0.
        rgb[i] = i % 4 == 0 ? (unsigned char)(i / 7) : (unsigned char)random();
    }
    return rgb;
}

TEST(PictureEncoding, PngDecodesToTheSamePixels) {
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        std::vector<unsigned char> rgb = noise(size.width, size.height, 7);
        std::vector<unsigned char> file;
        ASSERT_TRUE(tool::encodePicture(tool::PictureType::Png, size.width, size.height, rgb,
                                        size.threads, file));
        int w = 0, h = 0, channels = 0;
        unsigned char *decoded =
            stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 3);
        ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, size.width);
        EXPECT_EQ(h, size.height);
        // channels is what the file itself holds, not the 3 asked for, so a grey file or one with
        // alpha fails here.
        EXPECT_EQ(channels, 3);
        EXPECT_EQ(std::memcmp(decoded, rgb.data(), rgb.size()), 0);
        stbi_image_free(decoded);
    }
}

TEST(PictureEncoding, HdrInStripsDecodesAsInOnePiece) {
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.name);
        std::vector<unsigned char> bytes = noise(size.width, size.height, 11);
        std::vector<float> rgb(bytes.size());
        for (size_t i = 0; i < rgb.size(); ++i) {
            // RGBE steps by 1/64 in a pixel whose largest channel is from 2 up to 4, so multiples
            // of 1/64 fit it: 255 gives 3.984375.
            rgb[i] = float(bytes[i]) / 64.0f; // above 1 too
        }
        std::vector<unsigned char> strips, whole;
        ASSERT_TRUE(tool::encodeHdrPicture(size.width, size.height, rgb, size.threads, strips));
        ASSERT_NE(stbi_write_hdr_to_func(
                      [](void *to, void *data, int n) {
                          // stb hands the file over in pieces, so each call appends.
                          auto *out = static_cast<std::vector<unsigned char> *>(to);
                          out->insert(out->end(), static_cast<unsigned char *>(data),
                                      static_cast<unsigned char *>(data) + n);
                      },
                      &whole, size.width, size.height, 3, rgb.data()),
                  0);
        int w = 0, h = 0, channels = 0, w1 = 0, h1 = 0;
        float *a = stbi_loadf_from_memory(strips.data(), int(strips.size()), &w, &h, &channels, 3);
        ASSERT_NE(a, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, size.width);
        EXPECT_EQ(h, size.height);
        // Rounded to RGBE alike: every decoded value within 1 % of the input.
        size_t far = 0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            // Counted, not checked one by one: the 1000 by 333 picture has 999,000 values. The
            // 1e-6 leaves room at 0, where 1 % is nothing.
            far += std::abs(a[i] - rgb[i]) > 0.01f * rgb[i] + 1e-6f;
        }
        EXPECT_EQ(far, 0u);
        float *b = stbi_loadf_from_memory(whole.data(), int(whole.size()), &w1, &h1, &channels, 3);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::memcmp(a, b, rgb.size() * sizeof(float)), 0);
        stbi_image_free(a);
        stbi_image_free(b);
    }
}

} // namespace
