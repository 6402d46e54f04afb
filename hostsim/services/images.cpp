#include "hostsim/services/images.h"

#include "common/fileread.h"
#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <math.h>

// The list reads files itself; stb_image's own file functions, which tests
// use, take UTF-8 paths too, as a host of a late build hands them on.
#define STBI_WINDOWS_UTF8
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO_WARNINGS
#include <stb_image.h>

namespace hostsim {

const char *const memoryImageMark = "memory:";

namespace {

const char *const listNames[] = {"LW Image List 3", "LW Image List 4", "LW Image List 5",
                                 "LW Image List 6"};

// The scene reference buffer, as the host reads references.
enum { REFERENCE_BUFFER = 1024 };

ImageList *currentList() {
    Host *host = Host::current();
    return host != nullptr ? &host->images() : nullptr;
}

LWImageID listFirst() {
    ImageList *list = currentList();
    return list != nullptr ? list->first() : nullptr;
}

LWImageID listNext(LWImageID image) {
    return image != nullptr ? Image::of(image).list->next(image) : nullptr;
}

const char *listName(LWImageID image) {
    return image != nullptr ? Image::of(image).name.c_str() : nullptr;
}

LWImageID listLoad(const char *path) {
    ImageList *list = currentList();
    return list != nullptr && path != nullptr ? list->load(path) : nullptr;
}

int edgeClamped(int i, int size) {
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// The pixel index holding coordinate c of an axis of size pixels.
int nearestPixel(double c, int size) {
    double at = floor(c * size);
    if (!(at >= 0.0)) {
        return 0;
    }
    return at >= size ? size - 1 : int(at);
}

// A channel's value: bytes and words scaled to 0..1, doubles as they are.
// Bytes go through a table of value / 255, the very doubles a division gives.
struct ByteValues {
    double of[256];
    constexpr ByteValues() : of() {
        for (int i = 0; i < 256; ++i) {
            of[i] = i / 255.0;
        }
    }
};
constexpr ByteValues byteValues;

inline double channelValue(unsigned char v) {
    return byteValues.of[v];
}
inline double channelValue(uint16_t v) {
    return v / 65535.0;
}
inline double channelValue(double v) {
    return v;
}

template <typename Channel>
struct PixelRows {
    const Channel *first;
    int width;
    const Channel *pixel(int column, int row) const {
        return first + (size_t(row) * size_t(width) + size_t(column)) * 3;
    }
};

template <typename Channel>
void nearestSample(const Image &image, double x, double y, double rgb[3]) {
    PixelRows<Channel> rows{reinterpret_cast<const Channel *>(image.pixels.get()), image.width};
    const Channel *p = rows.pixel(nearestPixel(x, image.width), nearestPixel(y, image.height));
    rgb[0] = channelValue(p[0]);
    rgb[1] = channelValue(p[1]);
    rgb[2] = channelValue(p[2]);
}

template <typename Channel>
void blendedSample(const Image &image, double x, double y, double rgb[3]) {
    PixelRows<Channel> rows{reinterpret_cast<const Channel *>(image.pixels.get()), image.width};
    // Pixel centres sit at (i + 0.5) / size.
    double fx = x * image.width - 0.5;
    double fy = y * image.height - 0.5;
    double cx = floor(fx);
    double cy = floor(fy);
    double wx = fx - cx;
    double wy = fy - cy;
    int x0 = edgeClamped(int(fmax(fmin(cx, image.width), -1.0)), image.width);
    int x1 = edgeClamped(int(fmax(fmin(cx + 1.0, image.width), -1.0)), image.width);
    int y0 = edgeClamped(int(fmax(fmin(cy, image.height), -1.0)), image.height);
    int y1 = edgeClamped(int(fmax(fmin(cy + 1.0, image.height), -1.0)), image.height);
    const Channel *p00 = rows.pixel(x0, y0), *p10 = rows.pixel(x1, y0);
    const Channel *p01 = rows.pixel(x0, y1), *p11 = rows.pixel(x1, y1);
    for (int c = 0; c < 3; ++c) {
        double top = channelValue(p00[c]) * (1.0 - wx) + channelValue(p10[c]) * wx;
        double bottom = channelValue(p01[c]) * (1.0 - wx) + channelValue(p11[c]) * wx;
        rgb[c] = top * (1.0 - wy) + bottom * wy;
    }
}

// One sampler per kind of sample and pixel type, in PixelType order, so that
// a sample runs only the code of its own kind.
using Sampler = void (*)(const Image &image, double x, double y, double rgb[3]);
const Sampler nearestSamplers[] = {nearestSample<unsigned char>, nearestSample<uint16_t>,
                                   nearestSample<double>};
const Sampler blendedSamplers[] = {blendedSample<unsigned char>, blendedSample<uint16_t>,
                                   blendedSample<double>};

void spotSample(const Image &image, double x, double y, int blend, double rgb[3]) {
    if (image.width <= 0 || image.height <= 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        return;
    }
    bool nearest = blend == 0 || !isfinite(x) || !isfinite(y);
    (nearest ? nearestSamplers : blendedSamplers)[size_t(image.type)](image, x, y, rgb);
}

void listRGBSpot(LWImageID id, double x, double y, double spotSize, int blend, double rgb[3]) {
    if (id == nullptr) {
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        return;
    }
    Image &image = Image::of(id);
    if (image.list->recording()) {
        image.list->recordSample(SpotSample{id, x, y, spotSize, blend});
    }
    spotSample(image, x, y, blend, rgb);
}

// Paths are UTF-8, with '/' between folders in scene files on every system.
namespace fs = std::filesystem;

// Windows converts paths to UTF-16, and throws on bytes that are no UTF-8,
// which a scene file may hold: such a path is left as it is, and fails to
// load with its reason.
template <typename Function>
std::string unlessNotUtf8(const std::string &path, Function function) {
    try {
        return function();
    } catch (const std::exception &) {
        return path;
    }
}

std::string relativeOrAbsolute(const std::string &path, const std::string &folder) {
    fs::path p = fs::u8path(path);
    if (p.is_absolute() || folder.empty()) {
        return p.generic_u8string();
    }
    std::error_code error;
    fs::path base = fs::absolute(fs::u8path(folder), error).lexically_normal();
    fs::path relative = fs::absolute(p, error).lexically_normal().lexically_relative(base);
    return error || relative.empty() ? fs::absolute(p, error).generic_u8string()
                                     : relative.generic_u8string();
}

std::string joined(const std::string &reference, const std::string &folder) {
    fs::path p = fs::u8path(reference);
    if (p.is_absolute() || folder.empty()) {
        return reference;
    }
    return (fs::u8path(folder) / p).lexically_normal().generic_u8string();
}

std::string relativeToFolder(const std::string &path, const std::string &folder) {
    return unlessNotUtf8(path, [&]() { return relativeOrAbsolute(path, folder); });
}

std::string inFolder(const std::string &reference, const std::string &folder) {
    return unlessNotUtf8(reference, [&]() { return joined(reference, folder); });
}

// A path as findPath compares it.
std::string comparable(const std::string &path) {
    return unlessNotUtf8(path,
                         [&]() { return fs::u8path(path).lexically_normal().generic_u8string(); });
}

void listSceneSave(const LWSaveState *save, LWImageID id) {
    std::string reference;
    if (id != nullptr) {
        const Image &image = Image::of(id);
        reference = image.path.empty() ? memoryImageMark + image.name
                                       : relativeToFolder(image.path, image.list->sceneFolder());
    }
    save->writeStr(save->writeData, reference.c_str());
}

LWImageID listSceneLoad(const LWLoadState *load) {
    // One byte more than the host's buffer tells a reference that would not
    // fit from one that just fits.
    char text[REFERENCE_BUFFER + 1] = {};
    load->readStr(load->readData, text, REFERENCE_BUFFER + 1);
    text[REFERENCE_BUFFER] = '\0';
    ImageList *list = currentList();
    std::string reference = text;
    if (list == nullptr || reference.empty()) {
        return nullptr;
    }
    if (reference.size() >= REFERENCE_BUFFER) {
        list->addLoadFailure(reference.substr(0, 40) + "...",
                             "the reference is longer than the host's " +
                                 std::to_string(REFERENCE_BUFFER - 1) + " bytes");
        return nullptr;
    }
    const std::string mark = memoryImageMark;
    if (reference.compare(0, mark.size(), mark) == 0) {
        std::string name = reference.substr(mark.size());
        for (LWImageID image : list->images()) {
            const Image &listed = Image::of(image);
            if (listed.path.empty() && listed.name == name) {
                return image;
            }
        }
        list->addLoadFailure(reference, "no in-memory image of that name is in the list");
        return nullptr;
    }
    std::string path = inFolder(reference, list->sceneFolder());
    LWImageID found = list->findPath(path);
    // A missing file is tried once; later references share the missing image.
    found = found != nullptr ? found : list->findMissing(path);
    found = found != nullptr ? found : list->load(path);
    return found != nullptr ? found : list->keepMissing(path);
}

std::string fileName(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// An in-memory image of the given channels, missing ones 0; null for an
// image without pixels.
template <typename Channel>
std::unique_ptr<Image> inMemory(const std::string &name, int width, int height, PixelType type,
                                const std::vector<Channel> &rgb) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    size_t count = size_t(width) * size_t(height) * 3;
    auto image = std::make_unique<Image>();
    image->pixels.reset(static_cast<unsigned char *>(std::calloc(count, sizeof(Channel))));
    if (!image->pixels) {
        return nullptr;
    }
    if (!rgb.empty()) {
        std::memcpy(image->pixels.get(), rgb.data(),
                    (rgb.size() < count ? rgb.size() : count) * sizeof(Channel));
    }
    image->name = name;
    image->width = width;
    image->height = height;
    image->type = type;
    return image;
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The decoder reads the file through these, which note when it asks for
// bytes past the end: it would make up the rest of the pixels as zeros.
struct FileSource {
    const std::vector<unsigned char> &file;
    size_t at;
    bool pastEnd;
};

// The decoder refills its buffer by this much, and takes fewer bytes at the
// end; any other read, and a refill with nothing left, wants the bytes whole.
constexpr int refillSize = int(sizeof(stbi__context::buffer_start));

int sourceRead(void *user, char *data, int size) {
    FileSource &source = *static_cast<FileSource *>(user);
    size_t left = source.file.size() - source.at;
    size_t n = size > 0 && size_t(size) < left ? size_t(size) : left;
    source.pastEnd =
        source.pastEnd || (size > 0 && (n == 0 || (size != refillSize && n < size_t(size))));
    std::memcpy(data, source.file.data() + source.at, n);
    source.at += n;
    return int(n);
}

void sourceSkip(void *user, int n) {
    FileSource &source = *static_cast<FileSource *>(user);
    size_t left = source.file.size() - source.at;
    if (n < 0) {
        source.at -= size_t(-(long long)n) < source.at ? size_t(-(long long)n) : source.at;
    } else {
        source.pastEnd = source.pastEnd || size_t(n) > left;
        source.at += size_t(n) < left ? size_t(n) : left;
    }
}

int sourceAtEnd(void *user) {
    const FileSource &source = *static_cast<const FileSource *>(user);
    return source.at >= source.file.size() ? 1 : 0;
}

uint32_t littleEndian(const std::vector<unsigned char> &file, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | (at + size_t(i) < file.size() ? file[at + size_t(i)] : 0);
    }
    return value;
}

// The fewest bytes that the pixels of a file kept without compression need:
// BMP without compression and binary PNM, whose headers may claim any size.
// Other files are judged as they are decoded.
uint64_t uncompressedBytes(const std::vector<unsigned char> &file, int width, int height,
                           int channels) {
    if (file.size() >= 30 && file[0] == 'B' && file[1] == 'M') {
        uint32_t header = littleEndian(file, 14, 4);
        uint32_t bits = littleEndian(file, header == 12 ? 24 : 28, 2);
        uint32_t compression = header == 12 ? 0 : littleEndian(file, 30, 4);
        if (compression != 0 && compression != 3 && compression != 6) {
            return 0;
        }
        uint64_t row = (uint64_t(width) * bits + 31) / 32 * 4;
        return littleEndian(file, 10, 4) + row * uint64_t(height);
    }
    if (file.size() >= 2 && file[0] == 'P' && (file[1] == '5' || file[1] == '6')) {
        return uint64_t(width) * uint64_t(height) * uint64_t(channels);
    }
    return 0;
}

enum class Walk { Sound, Truncated, Stuck };

// Radiance pixels walked as the decoder walks them: flat, or a run-length
// coded scanline per row. The decoder reads zeros past the end, and makes
// no progress on a run of length 0: such a file would keep it forever.
Walk walkRadiance(const std::vector<unsigned char> &file, int width, int height) {
    const unsigned char *at = file.data(), *end = file.data() + file.size();
    const char blankLine[] = "\n\n";
    at = std::search(at, end, blankLine, blankLine + 2);
    at = at == end ? end : std::find(at + 2, end, '\n');
    if (at == end) {
        return Walk::Sound; // no pixels follow; the decoder refuses the header
    }
    ++at;
    uint64_t flat = uint64_t(width) * uint64_t(height) * 4;
    for (int row = 0; row < height; ++row) {
        if (width < 8 || width >= 32768 || end - at < 4 || at[0] != 2 || at[1] != 2 ||
            (at[2] & 0x80) != 0) {
            // Flat from here, the decoder starting over at the first row.
            return uint64_t(end - at) < flat ? Walk::Truncated : Walk::Sound;
        }
        at += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (int left = width; left > 0;) {
                if (at == end) {
                    return Walk::Truncated;
                }
                int count = *at++;
                bool run = count > 128;
                count -= run ? 128 : 0;
                if (count == 0) {
                    return Walk::Stuck;
                }
                if (count > left) {
                    return Walk::Sound; // the decoder refuses it
                }
                if (end - at < (run ? 1 : count)) {
                    return Walk::Truncated;
                }
                at += run ? 1 : count;
                left -= count;
            }
        }
    }
    return Walk::Sound;
}

// Decodes the file's bytes into image, or returns why not.
std::string decode(const std::vector<unsigned char> &file, uint64_t maxPixels, Image &image) {
    if (file.size() > size_t(INT_MAX)) {
        return "the file is too large to be an image";
    }
    const stbi_uc *data = file.data();
    int size = int(file.size());
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(data, size, &width, &height, &channels) == 0) {
        return std::string("not an image file (") + stbi_failure_reason() + ")";
    }
    if (width < 1 || height < 1) {
        return "the image has no pixels (" + sizeText(width, height) + ")";
    }
    if (uint64_t(width) * uint64_t(height) > maxPixels) {
        return "the image is " + sizeText(width, height) + ", more than the limit of " +
               std::to_string(maxPixels) + " pixels";
    }
    const std::string truncated =
        "truncated image: the file is shorter than its " + sizeText(width, height) + " need";
    Walk walk = file.size() >= 2 && file[0] == '#' && file[1] == '?'
                    ? walkRadiance(file, width, height)
                    : Walk::Sound;
    if (walk == Walk::Stuck) {
        return "the image cannot be decoded (a run of length 0)";
    }
    if (walk == Walk::Truncated || file.size() < uncompressedBytes(file, width, height, channels)) {
        return truncated;
    }
    bool words = stbi_is_16_bit_from_memory(data, size) != 0;
    const stbi_io_callbacks reader = {sourceRead, sourceSkip, sourceAtEnd};
    FileSource source{file, 0, false};
    void *pixels = words ? static_cast<void *>(stbi_load_16_from_callbacks(&reader, &source, &width,
                                                                           &height, &channels, 3))
                         : static_cast<void *>(stbi_load_from_callbacks(&reader, &source, &width,
                                                                        &height, &channels, 3));
    if (pixels == nullptr) {
        return std::string("the image cannot be decoded (") + stbi_failure_reason() + ")";
    }
    image.pixels.reset(static_cast<unsigned char *>(pixels));
    if (source.pastEnd) {
        return truncated;
    }
    if (width < 1 || height < 1) {
        return "the image has no pixels (" + sizeText(width, height) + ")";
    }
    image.width = width;
    image.height = height;
    image.type = words ? PixelType::Word : PixelType::Byte;
    return std::string();
}

} // namespace

void PixelFree::operator()(unsigned char *pixels) const {
    stbi_image_free(pixels); // the decoder's free, which is also malloc's
}

ImageList::ImageList(Registry &registry) : registry_(registry) {
    armTraps(&funcs_, imageListLayout);
    serve<listFirst>(funcs_, &LWImageList::first, imageListLayout);
    serve<listNext>(funcs_, &LWImageList::next, imageListLayout);
    serve<listLoad>(funcs_, &LWImageList::load, imageListLayout);
    serve<listName>(funcs_, &LWImageList::name, imageListLayout);
    serve<listRGBSpot>(funcs_, &LWImageList::RGBSpot, imageListLayout);
    serve<listSceneLoad>(funcs_, &LWImageList::sceneLoad, imageListLayout);
    serve<listSceneSave>(funcs_, &LWImageList::sceneSave, imageListLayout);
}

void ImageList::offer() {
    for (const char *name : listNames) {
        registry_.offer(name, &funcs_);
    }
}

LWImageID ImageList::list(std::unique_ptr<Image> image) {
    if (!image) {
        return nullptr;
    }
    image->list = this;
    image->serial = serials_++;
    listed_.push_back(std::move(image));
    return listed_.back()->id();
}

LWImageID ImageList::add(const std::string &name, int width, int height,
                         const std::vector<double> &rgb) {
    return list(inMemory(name, width, height, PixelType::Double, rgb));
}

LWImageID ImageList::addBytes(const std::string &name, int width, int height,
                              const std::vector<unsigned char> &rgb) {
    return list(inMemory(name, width, height, PixelType::Byte, rgb));
}

LWImageID ImageList::load(const std::string &path) {
    loadRequests_.push_back(path);
    std::vector<unsigned char> file;
    std::string error;
    auto image = std::make_unique<Image>();
    if (common::Failure reason = common::readRegularFile(path, file)) {
        error = *reason;
    } else {
        error = decode(file, maxPixels_, *image);
    }
    if (!error.empty()) {
        loadFailures_.push_back({path, error});
        return nullptr;
    }
    image->name = fileName(path);
    image->path = path;
    return list(std::move(image));
}

void ImageList::remove(LWImageID id) {
    for (auto at = listed_.begin(); at != listed_.end(); ++at) {
        if ((*at)->id() == id) {
            removed_.push_back(std::move(*at));
            listed_.erase(at);
            return;
        }
    }
}

std::vector<LWImageID> ImageList::images() const {
    std::vector<LWImageID> ids;
    for (const auto &image : listed_) {
        ids.push_back(image->id());
    }
    return ids;
}

LWImageID ImageList::first() const {
    return listed_.empty() ? nullptr : listed_.front()->id();
}

LWImageID ImageList::next(LWImageID id) const {
    for (size_t i = 0; i + 1 < listed_.size(); ++i) {
        if (listed_[i]->id() == id) {
            return listed_[i + 1]->id();
        }
    }
    return nullptr;
}

// One file may be named with either separator on Windows ("C:\a\b.png", and the
// "C:/a/b.png" a scene file keeps): paths compare in their generic form.
LWImageID ImageList::findPath(const std::string &path) const {
    const std::string wanted = comparable(path);
    for (const auto &image : listed_) {
        if (!image->path.empty() && comparable(image->path) == wanted) {
            return image->id();
        }
    }
    return nullptr;
}

LWImageID ImageList::findMissing(const std::string &path) const {
    const std::string wanted = comparable(path);
    for (const auto &image : missing_) {
        if (comparable(image->path) == wanted) {
            return image->id();
        }
    }
    return nullptr;
}

LWImageID ImageList::keepMissing(const std::string &path) {
    auto image = std::make_unique<Image>();
    image->list = this;
    image->name = fileName(path);
    image->path = path;
    image->missing = true;
    image->serial = serials_++;
    missing_.push_back(std::move(image));
    return missing_.back()->id();
}

std::vector<LWImageID> ImageList::sceneImages() const {
    std::vector<const Image *> all;
    for (const auto *images : {&listed_, &missing_}) {
        for (const auto &image : *images) {
            all.push_back(image.get());
        }
    }
    std::sort(all.begin(), all.end(),
              [](const Image *a, const Image *b) { return a->serial < b->serial; });
    std::vector<LWImageID> ids;
    for (const Image *image : all) {
        ids.push_back(const_cast<Image *>(image)->id());
    }
    return ids;
}

std::vector<std::string> ImageList::loadRequests() const {
    return loadRequests_;
}

std::vector<SpotSample> ImageList::samples() const {
    std::lock_guard<std::mutex> hold(sampleLock_);
    return samples_;
}

void ImageList::clearSamples() {
    std::lock_guard<std::mutex> hold(sampleLock_);
    samples_.clear();
}

void ImageList::recordSample(const SpotSample &sample) {
    std::lock_guard<std::mutex> hold(sampleLock_);
    samples_.push_back(sample);
}

} // namespace hostsim
