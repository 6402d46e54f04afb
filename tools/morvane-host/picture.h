// Writing rendered pictures, in the file type the path's extension names.
#ifndef MORVANE_TOOLS_PICTURE_H
#define MORVANE_TOOLS_PICTURE_H

#include "common/failure.h"

#include <memory>
#include <string>
#include <vector>

namespace tool {

enum class PictureType { Png, Bmp, Tga, Jpg, Hdr };

// From the extension, in any case: .png .bmp .tga .jpg (.jpeg) .hdr.
bool pictureTypeOf(const std::string &path, PictureType &type);
extern const char *const pictureExtensions; // ".png, .bmp, .tga, .jpg or .hdr"

// A picture encoded strip by strip: PNG and HDR strips are independent, so
// each can be encoded as soon as its rows are in, on any thread, while
// other rows render. Other types are encoded whole by finish.
class StripEncoder {
public:
    // threads: how many threads may encode at once (0: one per core).
    StripEncoder(PictureType type, int width, int height, int threads);
    ~StripEncoder();
    StripEncoder(const StripEncoder &) = delete;
    StripEncoder &operator=(const StripEncoder &) = delete;

    // 0 for the types encoded whole.
    int strips() const;
    // The rows [first, end) strip reads: its own and, for PNG, the row
    // above, which its filters take.
    void rowsOf(int strip, int &first, int &end) const;
    // Encodes the strip from the picture, whose rows it reads must be in,
    // as the thread numbered worker (below threads) does. Threads may encode
    // different strips at once, each with its own number; a strip encoded
    // already, or a number out of range, is left alone.
    void encodeStrip(int strip, int worker, const unsigned char *pixels);
    // The file's bytes: strips not encoded yet are encoded now, on the
    // encoder's threads, and all joined. False when the picture cannot be
    // encoded.
    bool finish(const unsigned char *pixels, std::vector<unsigned char> &file);

private:
    struct State;
    std::unique_ptr<State> state;
};

// The pixels, top row first: for .hdr RGBE, 4 bytes a pixel (rgbeOf), for
// the other types 8-bit RGB, 3 bytes a pixel. PNG and HDR are encoded in
// strips on threads threads (0: one per core). The file is written whole or
// not at all; a failure names the path.
common::Failure writePicture(const std::string &path, PictureType type, int width, int height,
                             const unsigned char *pixels, int threads = 0);
// The same with the strips an encoder has encoded already.
common::Failure writePicture(const std::string &path, StripEncoder &encoder,
                             const unsigned char *pixels);
inline common::Failure writePng(const std::string &path, int width, int height,
                                const std::vector<unsigned char> &rgb) {
    return writePicture(path, PictureType::Png, width, height, rgb.data());
}

// The bytes of such a file; false when the picture cannot be encoded.
bool encodePicture(PictureType type, int width, int height, const unsigned char *pixels,
                   int threads, std::vector<unsigned char> &file);

// A colour in Radiance RGBE, rounded as stb_image_write rounds it: a shared
// exponent and three 8-bit mantissas, truncated. Values below 0 (and NaN)
// count as 0, values past what RGBE holds (2^127, infinity) as its largest.
void rgbeOf(const float rgb[3], unsigned char rgbe[4]);

// Labels in a small bitmap font: glyphs of 5 x 7 pixels times scale, one
// pixel times scale apart, for digits, '.', ':', '-', '=', '/', the capitals
// 'E' and 'Δ' and the lower-case letters a-z; any other character is a
// blank of the same width. The text is UTF-8.
int textWidth(const std::string &text, int scale);
// Draws text with its top left at (x, y) on 8-bit RGB pixels, top row
// first; what falls outside the picture is left out.
void drawText(unsigned char *rgb, int width, int height, int x, int y, const std::string &text,
              const unsigned char colour[3], int scale);

} // namespace tool

#endif
