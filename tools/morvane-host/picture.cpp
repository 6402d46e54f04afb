#include "tools/morvane-host/picture.h"

#include "common/filewrite.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>

#include <zlib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FILENAME_CHECK
#include <stb_image_write.h>

namespace tool {

namespace {

void appendBytes(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Below this JPEG quality banding shows in smooth ramps.
constexpr int jpegQuality = 95;

// The threads forEachStrip runs for count strips on up to threads threads
// (0: one per core).
int stripThreads(int count, int threads) {
    if (threads <= 0) {
        threads = int(std::thread::hardware_concurrency());
    }
    return std::max(1, std::min(threads, count));
}

// Runs work(i, worker) for i = 0 .. count - 1 on stripThreads(count,
// threads) threads, worker numbering the thread from 0.
template <typename Work>
void forEachStrip(int count, int threads, const Work &work) {
    threads = stripThreads(count, threads);
    std::atomic<int> next{0};
    auto run = [&](int worker) {
        for (int i = next++; i < count; i = next++) {
            work(i, worker);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back(run, i);
    }
    run(0);
    for (std::thread &t : pool) {
        t.join();
    }
}

// Rows per strip: strips of about 64 KiB, each encoded on its own. With a
// thread's deflate state they stay within a core's own cache, which larger
// strips overran: the encoding then ran faster on one thread and on all.
int stripRows(size_t rowBytes) {
    return int(std::max<size_t>(1, (size_t(1) << 16) / rowBytes));
}

void appendBigEndian(std::vector<unsigned char> &out, uint32_t v) {
    const unsigned char bytes[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16),
                                    (unsigned char)(v >> 8), (unsigned char)v};
    out.insert(out.end(), bytes, bytes + 4);
}

void appendChunk(std::vector<unsigned char> &out, const char *type,
                 const std::vector<unsigned char> &data) {
    appendBigEndian(out, uint32_t(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    appendBigEndian(out, uint32_t(crc32(crc, data.data(), uInt(data.size()))));
}

// PNG filter types.
enum { FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH, FILTER_COUNT };

int paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// One row filtered each way into out (type byte first, n + 1 bytes each),
// and the type whose bytes, read as signed, sum to the least: the usual
// guess at what deflates best. above is a row of zeros for the top row.
// Each filter has its own loop, so that the compiler keeps them branch-free.
int filterRow(const unsigned char *row, const unsigned char *above, size_t n, unsigned char *out) {
    unsigned char *f[FILTER_COUNT];
    for (int type = 0; type < FILTER_COUNT; ++type) {
        f[type] = out + size_t(type) * (n + 1) + 1;
        f[type][-1] = (unsigned char)type;
    }
    // The first pixel has no left neighbour: Sub takes 0, Average and Paeth
    // the byte above.
    const size_t first = std::min<size_t>(3, n);
    for (size_t i = 0; i < first; ++i) {
        f[FILTER_SUB][i] = row[i];
        f[FILTER_AVERAGE][i] = (unsigned char)(row[i] - (above[i] >> 1));
        f[FILTER_PAETH][i] = (unsigned char)(row[i] - above[i]);
    }
    std::memcpy(f[FILTER_NONE], row, n);
    for (size_t i = 0; i < n; ++i) {
        f[FILTER_UP][i] = (unsigned char)(row[i] - above[i]);
    }
    for (size_t i = first; i < n; ++i) {
        f[FILTER_SUB][i] = (unsigned char)(row[i] - row[i - 3]);
    }
    for (size_t i = first; i < n; ++i) {
        f[FILTER_AVERAGE][i] = (unsigned char)(row[i] - ((row[i - 3] + above[i]) >> 1));
    }
    for (size_t i = first; i < n; ++i) {
        f[FILTER_PAETH][i] = (unsigned char)(row[i] - paeth(row[i - 3], above[i], above[i - 3]));
    }
    uint32_t best = 0;
    int bestType = FILTER_NONE;
    for (int type = 0; type < FILTER_COUNT; ++type) {
        uint32_t sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += uint32_t(std::abs(int(static_cast<signed char>(f[type][i]))));
        }
        if (type == FILTER_NONE || sum < best) {
            best = sum;
            bestType = type;
        }
    }
    return bestType;
}

// A strip of rows filtered and deflated as raw deflate data that ends on a
// byte boundary (the last strip with the final block), and the Adler-32 of
// its filtered bytes: such strips join into one zlib stream.
struct PngStrip {
    std::vector<unsigned char> deflated;
    uLong adler = 1;
    size_t filteredBytes = 0;
    uLong crc = 0; // of deflated, for the chunk's CRC
};

// What one thread keeps from strip to strip: its deflate state (about a
// quarter megabyte), made once and reset for each strip, and room for a row
// filtered each way.
struct PngWorker {
    z_stream z{};
    bool ready = false;
    std::vector<unsigned char> filtered;

    PngWorker() = default;
    PngWorker(const PngWorker &) = delete;
    PngWorker &operator=(const PngWorker &) = delete;
    ~PngWorker() {
        if (ready) {
            deflateEnd(&z);
        }
    }
};

bool deflateStrip(const unsigned char *rgb, int width, int firstRow, int rows, bool last,
                  PngStrip &strip, PngWorker &worker) {
    const size_t n = size_t(width) * 3;
    std::vector<unsigned char> &filtered = worker.filtered, zeros(firstRow == 0 ? n : 0);
    filtered.resize(FILTER_COUNT * (n + 1));
    z_stream &z = worker.z;
    if (worker.ready) {
        if (deflateReset(&z) != Z_OK) {
            return false;
        }
    } else if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
        worker.ready = true;
    } else {
        return false;
    }
    strip.filteredBytes = size_t(rows) * (n + 1);
    // The output grows as deflate fills it: most pictures of the node
    // deflate to a small part of their bytes, so room for a whole strip
    // stored would mostly be made and cleared for nothing.
    strip.deflated.resize(std::min<size_t>(deflateBound(&z, uLong(strip.filteredBytes)), 1 << 14));
    z.next_out = strip.deflated.data();
    z.avail_out = uInt(strip.deflated.size());
    bool ok = true;
    for (int y = firstRow; y < firstRow + rows && ok; ++y) {
        const unsigned char *row = rgb + size_t(y) * n;
        int type = filterRow(row, y > 0 ? row - n : zeros.data(), n, filtered.data());
        unsigned char *chosen = filtered.data() + size_t(type) * (n + 1);
        strip.adler = adler32(strip.adler, chosen, uInt(n + 1));
        z.next_in = chosen;
        z.avail_in = uInt(n + 1);
        bool end = y + 1 == firstRow + rows;
        const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        // Done when the row is taken and, for a flush, all of it is out:
        // deflate leaves output space over only once it has nothing left.
        for (;;) {
            if (z.avail_out == 0) {
                size_t used = strip.deflated.size();
                strip.deflated.resize(used * 2);
                z.next_out = strip.deflated.data() + used;
                z.avail_out = uInt(used);
            }
            int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && z.avail_out != 0)) {
                ok = false;
                break;
            }
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) {
                break;
            }
        }
    }
    strip.deflated.resize(z.total_out);
    strip.crc = crc32(0, strip.deflated.data(), uInt(strip.deflated.size()));
    return ok;
}

// The strips, each filtered and deflated on its own as pigz does, joined
// into one zlib stream with their checksums combined.
void joinPng(int width, int height, std::vector<PngStrip> &parts,
             std::vector<unsigned char> &file) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    file.assign(signature, signature + 8);
    std::vector<unsigned char> header;
    appendBigEndian(header, uint32_t(width));
    appendBigEndian(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, filtered, not interlaced
    appendChunk(file, "IHDR", header);
    // IDAT is written in place, its CRC combined from the strips' own.
    static const unsigned char zlibHeader[2] = {0x78, 0x9c}; // deflate, 32 KiB window
    size_t size = 2 + 4;
    for (const PngStrip &part : parts) {
        size += part.deflated.size();
    }
    file.reserve(file.size() + 12 + size + 12);
    appendBigEndian(file, uint32_t(size));
    file.insert(file.end(), {'I', 'D', 'A', 'T'});
    file.insert(file.end(), zlibHeader, zlibHeader + 2);
    uLong crc = crc32(0, file.data() + file.size() - 6, 6);
    uLong adler = 1;
    for (PngStrip &part : parts) {
        file.insert(file.end(), part.deflated.begin(), part.deflated.end());
        crc = crc32_combine(crc, part.crc, z_off_t(part.deflated.size()));
        adler = adler32_combine(adler, part.adler, z_off_t(part.filteredBytes));
        part.deflated = std::vector<unsigned char>();
    }
    appendBigEndian(file, uint32_t(adler));
    appendBigEndian(file, uint32_t(crc32(crc, file.data() + file.size() - 4, 4)));
    appendChunk(file, "IEND", {});
}

// The bytes a Radiance row of RGBE pixels may take: flat for widths the
// run-length form cannot hold, else the row's mark and per channel at most
// one count byte for each 128 values and each break between runs.
size_t hdrRowBound(int width) {
    return width < 8 || width > 32767 ? size_t(width) * 4
                                      : 4 + 4 * (size_t(width) + size_t(width) / 128 + 2);
}

// One row as stb_image_write writes it: each channel in turn, runs of 3 or
// more equal values as runs (up to 127), the rest copied (up to 128). plane
// is scratch for 4 * width bytes; returns the end of what was written.
unsigned char *encodeHdrRow(const unsigned char *rgbe, int width, unsigned char *plane,
                            unsigned char *out) {
    if (width < 8 || width > 32767) {
        std::memcpy(out, rgbe, size_t(width) * 4);
        return out + size_t(width) * 4;
    }
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) {
            plane[size_t(c) * size_t(width) + size_t(x)] = rgbe[size_t(x) * 4 + size_t(c)];
        }
    }
    *out++ = 2;
    *out++ = 2;
    *out++ = (unsigned char)(width >> 8);
    *out++ = (unsigned char)width;
    for (int c = 0; c < 4; ++c) {
        const unsigned char *v = plane + size_t(c) * size_t(width);
        int x = 0;
        while (x < width) {
            int r = x;
            while (r + 2 < width && !(v[r] == v[r + 1] && v[r] == v[r + 2])) {
                ++r;
            }
            const bool run = r + 2 < width;
            if (!run) {
                r = width;
            }
            while (x < r) {
                int length = std::min(r - x, 128);
                *out++ = (unsigned char)length;
                std::memcpy(out, v + x, size_t(length));
                out += length;
                x += length;
            }
            if (run) {
                while (r < width && v[r] == v[x]) {
                    ++r;
                }
                while (x < r) {
                    int length = std::min(r - x, 127);
                    *out++ = (unsigned char)(128 + length);
                    *out++ = v[x];
                    x += length;
                }
            }
        }
    }
    return out;
}

// A strip of encoded rows; its buffer holds the worst case, uncleared.
struct HdrStrip {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
};

// Radiance rows are encoded one by one, so strips of them join in order
// under one header.
void joinHdr(int width, int height, std::vector<HdrStrip> &parts,
             std::vector<unsigned char> &file) {
    char header[96];
    int length =
        std::snprintf(header, sizeof header, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n",
                      height, width);
    size_t size = size_t(length);
    for (const HdrStrip &part : parts) {
        size += part.size;
    }
    file.reserve(size);
    file.assign(header, header + length);
    for (HdrStrip &part : parts) {
        file.insert(file.end(), part.bytes.get(), part.bytes.get() + part.size);
        part.bytes.reset();
    }
}

// Types stb_image_write encodes whole.
bool encodeWhole(PictureType type, int width, int height, const unsigned char *pixels,
                 std::vector<unsigned char> &file) {
    switch (type) {
    case PictureType::Bmp:
        return stbi_write_bmp_to_func(appendBytes, &file, width, height, 3, pixels) != 0;
    case PictureType::Tga:
        return stbi_write_tga_to_func(appendBytes, &file, width, height, 3, pixels) != 0;
    case PictureType::Jpg:
        return stbi_write_jpg_to_func(appendBytes, &file, width, height, 3, pixels, jpegQuality) !=
               0;
    case PictureType::Png:
    case PictureType::Hdr:
        break;
    }
    return false;
}

} // namespace

const char *const pictureExtensions = ".png, .bmp, .tga, .jpg or .hdr";

namespace {

// The extension in lower case, without its dot; empty for none.
std::string extensionOf(const std::string &path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    std::string ext;
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ext;
    }
    for (char c : path.substr(dot + 1)) {
        ext += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext;
}

} // namespace

bool pictureTypeOf(const std::string &path, PictureType &type) {
    std::string ext = extensionOf(path);
    static const struct {
        const char *ext;
        PictureType type;
    } types[] = {{"png", PictureType::Png}, {"bmp", PictureType::Bmp},  {"tga", PictureType::Tga},
                 {"jpg", PictureType::Jpg}, {"jpeg", PictureType::Jpg}, {"hdr", PictureType::Hdr}};
    for (const auto &t : types) {
        if (ext == t.ext) {
            type = t.type;
            return true;
        }
    }
    return false;
}

void rgbeOf(const float rgb[3], unsigned char rgbe[4]) {
    // The largest float whose exponent RGBE holds (2^127 and up wrap around).
    static const float largest = std::nextafter(0x1p127f, 0.0f);
    float v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = rgb[i] > 0.0f ? std::min(rgb[i], largest) : 0.0f;
    }
    float top = std::max(v[0], std::max(v[1], v[2]));
    if (top < 1e-32f) {
        rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
        return;
    }
    // frexp by its bits, top being a normal number: top = fraction * 2^exponent,
    // the fraction in [0.5, 1); normalize is then exactly 2^(8 - exponent).
    uint32_t bits;
    std::memcpy(&bits, &top, 4);
    int exponent = int((bits >> 23) & 0xff) - 126;
    bits = (bits & 0x807fffffu) | 0x3f000000u;
    float fraction;
    std::memcpy(&fraction, &bits, 4);
    float normalize = fraction * 256.0f / top;
    for (int i = 0; i < 3; ++i) {
        rgbe[i] = (unsigned char)(v[i] * normalize);
    }
    rgbe[3] = (unsigned char)(exponent + 128);
}

// A strip's state: not encoded yet (finish encodes it), encoded, or failed.
enum class StripState : unsigned char { Waiting, Encoded, Failed };

struct StripEncoder::State {
    State(PictureType type, int width, int height, int workers)
        : type(type), width(width), height(height), workers(workers) {}
    PictureType type;
    int width, height, workers;
    int rowsPerStrip = 0, strips = 0;
    std::vector<StripState> states; // each written by the strip's one encoder
    std::vector<PngStrip> png;
    std::vector<PngWorker> pngWorkers;
    std::vector<HdrStrip> hdr;
    std::vector<std::vector<unsigned char>> hdrPlanes; // a row's channels, per worker
};

StripEncoder::StripEncoder(PictureType type, int width, int height, int threads)
    : state(new State(type, width, height, stripThreads(INT_MAX, threads))) {
    State &s = *state;
    const bool striped = type == PictureType::Png || type == PictureType::Hdr;
    if (!striped || width <= 0 || height <= 0) {
        return;
    }
    s.rowsPerStrip = stripRows(size_t(width) * (type == PictureType::Png ? 3 : 4));
    s.strips = (height + s.rowsPerStrip - 1) / s.rowsPerStrip;
    s.states.assign(size_t(s.strips), StripState::Waiting);
    if (type == PictureType::Png) {
        s.png.resize(size_t(s.strips));
        s.pngWorkers = std::vector<PngWorker>(size_t(s.workers));
    } else {
        s.hdr.resize(size_t(s.strips));
        s.hdrPlanes.resize(size_t(s.workers));
    }
}

StripEncoder::~StripEncoder() = default;

int StripEncoder::strips() const {
    return state->strips;
}

void StripEncoder::rowsOf(int strip, int &first, int &end) const {
    const State &s = *state;
    first = strip * s.rowsPerStrip;
    end = std::min(first + s.rowsPerStrip, s.height);
    if (s.type == PictureType::Png && first > 0) {
        --first;
    }
}

void StripEncoder::encodeStrip(int strip, int worker, const unsigned char *pixels) {
    State &s = *state;
    if (strip < 0 || strip >= s.strips || worker < 0 || worker >= s.workers ||
        s.states[size_t(strip)] != StripState::Waiting) {
        return;
    }
    const int first = strip * s.rowsPerStrip, rows = std::min(s.rowsPerStrip, s.height - first);
    bool ok = true;
    if (s.type == PictureType::Png) {
        ok = deflateStrip(pixels, s.width, first, rows, strip + 1 == s.strips, s.png[size_t(strip)],
                          s.pngWorkers[size_t(worker)]);
    } else {
        const size_t rowBytes = size_t(s.width) * 4;
        HdrStrip &part = s.hdr[size_t(strip)];
        std::vector<unsigned char> &plane = s.hdrPlanes[size_t(worker)];
        plane.resize(rowBytes);
        part.bytes.reset(new unsigned char[hdrRowBound(s.width) * size_t(rows)]);
        unsigned char *out = part.bytes.get();
        for (int y = first; y < first + rows; ++y) {
            out = encodeHdrRow(pixels + size_t(y) * rowBytes, s.width, plane.data(), out);
        }
        part.size = size_t(out - part.bytes.get());
    }
    s.states[size_t(strip)] = ok ? StripState::Encoded : StripState::Failed;
}

bool StripEncoder::finish(const unsigned char *pixels, std::vector<unsigned char> &file) {
    State &s = *state;
    if (s.type != PictureType::Png && s.type != PictureType::Hdr) {
        return encodeWhole(s.type, s.width, s.height, pixels, file);
    }
    if (s.strips == 0) {
        return false;
    }
    std::vector<int> waiting;
    for (int i = 0; i < s.strips; ++i) {
        if (s.states[size_t(i)] == StripState::Waiting) {
            waiting.push_back(i);
        }
    }
    forEachStrip(int(waiting.size()), s.workers,
                 [&](int i, int worker) { encodeStrip(waiting[size_t(i)], worker, pixels); });
    if (std::count(s.states.begin(), s.states.end(), StripState::Encoded) != s.strips) {
        return false;
    }
    if (s.type == PictureType::Png) {
        joinPng(s.width, s.height, s.png, file);
    } else {
        joinHdr(s.width, s.height, s.hdr, file);
    }
    return true;
}

bool encodePicture(PictureType type, int width, int height, const unsigned char *pixels,
                   int threads, std::vector<unsigned char> &file) {
    StripEncoder encoder(type, width, height, threads);
    return encoder.finish(pixels, file);
}

common::Failure writePicture(const std::string &path, PictureType type, int width, int height,
                             const unsigned char *pixels, int threads) {
    StripEncoder encoder(type, width, height, threads);
    return writePicture(path, encoder, pixels);
}

common::Failure writePicture(const std::string &path, StripEncoder &encoder,
                             const unsigned char *pixels) {
    std::vector<unsigned char> file;
    if (!encoder.finish(pixels, file)) {
        return path + ": the picture could not be encoded";
    }
    return common::writeWholeFile(path, file);
}

namespace {

// A glyph: its code point and seven rows of five pixels, the leftmost the
// highest of the five bits.
struct Glyph {
    char32_t code;
    unsigned char rows[7];
};

const Glyph font[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
    {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
    {'3', {0x1e, 0x01, 0x01, 0x0e, 0x01, 0x01, 0x1e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}},
    {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}},
    {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}},
    {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'=', {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {0x394, {0x00, 0x04, 0x04, 0x0a, 0x0a, 0x11, 0x1f}},
    {'a', {0x00, 0x00, 0x0e, 0x01, 0x0f, 0x11, 0x0f}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1e}},
    {'c', {0x00, 0x00, 0x0e, 0x10, 0x10, 0x11, 0x0e}},
    {'d', {0x01, 0x01, 0x0d, 0x13, 0x11, 0x11, 0x0f}},
    {'e', {0x00, 0x00, 0x0e, 0x11, 0x1f, 0x10, 0x0e}},
    {'f', {0x06, 0x09, 0x08, 0x1c, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0f, 0x11, 0x11, 0x0f, 0x01, 0x0e}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0c, 0x04, 0x04, 0x04, 0x0e}},
    {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0c}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0c, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'m', {0x00, 0x00, 0x1a, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0e, 0x11, 0x11, 0x11, 0x0e}},
    {'p', {0x00, 0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10}},
    {'q', {0x00, 0x0d, 0x13, 0x11, 0x0f, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0f, 0x10, 0x0e, 0x01, 0x1e}},
    {'t', {0x08, 0x08, 0x1c, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0d}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0a}},
    {'x', {0x00, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11}},
    {'y', {0x00, 0x11, 0x11, 0x0f, 0x01, 0x11, 0x0e}},
    {'z', {0x00, 0x00, 0x1f, 0x02, 0x04, 0x08, 0x1f}},
};

const Glyph *glyphOf(char32_t code) {
    for (const Glyph &g : font) {
        if (g.code == code) {
            return &g;
        }
    }
    return nullptr;
}

// The code points of UTF-8 text; a byte that starts no character counts as
// one of its own.
std::vector<char32_t> codePoints(const std::string &text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        size_t length = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 1;
        if (i + length > text.size()) {
            length = 1;
        }
        char32_t code = length == 1 ? b : char32_t(b & (0x7f >> length));
        for (size_t k = 1; k < length; ++k) {
            code = (code << 6) | char32_t(static_cast<unsigned char>(text[i + k]) & 0x3f);
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

} // namespace

int textWidth(const std::string &text, int scale) {
    size_t n = codePoints(text).size();
    return n == 0 ? 0 : int(n) * 6 * scale - scale;
}

void drawText(unsigned char *rgb, int width, int height, int x, int y, const std::string &text,
              const unsigned char colour[3], int scale) {
    for (char32_t code : codePoints(text)) {
        if (const Glyph *g = glyphOf(code)) {
            for (int row = 0; row < 7 * scale; ++row) {
                for (int column = 0; column < 5 * scale; ++column) {
                    int px = x + column, py = y + row;
                    if ((g->rows[row / scale] >> (4 - column / scale) & 1) == 0 || px < 0 ||
                        py < 0 || px >= width || py >= height) {
                        continue;
                    }
                    std::memcpy(rgb + (size_t(py) * size_t(width) + size_t(px)) * 3, colour, 3);
                }
            }
        }
        x += 6 * scale;
    }
}

} // namespace tool
