/*
 * Serves the image list as a table of plain functions over an ImageList. Calls that get an image
 * reach its list through the image's back pointer, while loading calls, which have none, go
 * through the current host. An image ID is the address of its Image, so images are held by
 * unique_ptr and stay put while the vectors grow or shrink. File images pass from bytes to doubles
 * and end in add, as in-memory ones do; an empty path is what tells the two apart afterwards. Only
 * the sample log is kept under a lock.
 */
#include "images.h"

#include "host.h"

#include <filesystem>
#include <math.h>

// Paths reach the list in UTF-8, as a host of a late build hands them on.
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

// Null while no host is current; the callers then answer null.
ImageList *currentList() {
    Host *host = Host::current();
    return host != nullptr ? &host->images() : nullptr;
}

LWImageID listFirst() {
    ImageList *list = currentList();
    return list != nullptr ? list->first() : nullptr;
}

// Asks the image's own list. A removed image is no longer found there, so a walk that stands on it
// ends.
LWImageID listNext(LWImageID image) {
    return image != nullptr ? Image::of(image).list->next(image) : nullptr;
}

// The text belongs to the image, so renaming the image can invalidate the pointer.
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
    // Written as a negation so that NaN also lands on pixel 0.
    if (!(at >= 0.0)) {
        return 0;
    }
    // Compared as a double before the cast, since a large value would not fit an int. With size 4,
    // 0.5 gives pixel 2, and 1.0 gives 4, which becomes 3.
    return at >= size ? size - 1 : int(at);
}

void spotSample(const Image &image, double x, double y, int blend, double rgb[3]) {
    // An image without pixels is black; the code below can then count on at least one column and
    // row.
    if (image.width <= 0 || image.height <= 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        return;
    }
    // An infinite or NaN coordinate would turn the blend weights into NaN, so it takes the
    // single-pixel way even with blend on.
    if (blend == 0 || !isfinite(x) || !isfinite(y)) {
        const double *p = image.pixel(nearestPixel(x, image.width), nearestPixel(y, image.height));
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
        return;
    }
    // Pixel centres sit at (i + 0.5) / size.
    double fx = x * image.width - 0.5;
    double fy = y * image.height - 0.5;
    double cx = floor(fx);
    double cy = floor(fy);
    // At width 4 and x 0.5, fx is 1.5, so columns 1 and 2 count half each. At x 0, fx is -0.5:
    // columns -1 and 0 both become 0 and the edge pixel comes out unblended.
    double wx = fx - cx;
    double wy = fy - cy;
    // Bounded to -1..size while still a double, because casting an out-of-range double to int is
    // undefined; edgeClamped then brings the index into the image.
    int x0 = edgeClamped(int(fmax(fmin(cx, image.width), -1.0)), image.width);
    int x1 = edgeClamped(int(fmax(fmin(cx + 1.0, image.width), -1.0)), image.width);
    int y0 = edgeClamped(int(fmax(fmin(cy, image.height), -1.0)), image.height);
    int y1 = edgeClamped(int(fmax(fmin(cy + 1.0, image.height), -1.0)), image.height);
    for (int c = 0; c < 3; ++c) {
        double top = image.pixel(x0, y0)[c] * (1.0 - wx) + image.pixel(x1, y0)[c] * wx;
        double bottom = image.pixel(x0, y1)[c] * (1.0 - wx) + image.pixel(x1, y1)[c] * wx;
        rgb[c] = top * (1.0 - wy) + bottom * wy;
    }
}

void listRGBSpot(LWImageID id, double x, double y, double spotSize, int blend, double rgb[3]) {
    if (id == nullptr) {
        rgb[0] = rgb[1] = rgb[2] = 0.0;
        return;
    }
    Image &image = Image::of(id);
    // Logged with the arguments as passed, before any clamping; a null image has returned above
    // and leaves no entry.
    if (image.list->recording()) {
        image.list->recordSample(SpotSample{id, x, y, spotSize, blend});
    }
    spotSample(image, x, y, blend, rgb);
}

// Paths are UTF-8, with '/' between folders in scene files on every system.
namespace fs = std::filesystem;

std::string relativeToFolder(const std::string &path, const std::string &folder) {
    fs::path p = fs::u8path(path);
    if (p.is_absolute() || folder.empty()) {
        return p.generic_u8string();
    }
    // A relative path is first taken from the process's working folder. From /work, with scene
    // folder /work/scene, tex/a.png becomes ../tex/a.png.
    std::error_code error;
    fs::path base = fs::absolute(fs::u8path(folder), error).lexically_normal();
    fs::path relative = fs::absolute(p, error).lexically_normal().lexically_relative(base);
    // lexically_relative gives an empty path when the roots differ, as with two drives; the
    // absolute path is saved then.
    return error || relative.empty() ? fs::absolute(p, error).generic_u8string()
                                     : relative.generic_u8string();
}

std::string inFolder(const std::string &reference, const std::string &folder) {
    fs::path p = fs::u8path(reference);
    if (p.is_absolute() || folder.empty()) {
        return reference;
    }
    // Normalised as text, without touching the disk: /work/scene and ../tex/a.png give
    // /work/tex/a.png.
    return (fs::u8path(folder) / p).lexically_normal().generic_u8string();
}

void listSceneSave(const LWSaveState *save, LWImageID id) {
    std::string reference;
    if (id != nullptr) {
        const Image &image = Image::of(id);
        reference = image.path.empty() ? memoryImageMark + image.name
                                       : relativeToFolder(image.path, image.list->sceneFolder());
    }
    // Written for a null image too, so that each save matches the one string that listSceneLoad
    // reads.
    save->writeStr(save->writeData, reference.c_str());
}

LWImageID listSceneLoad(const LWLoadState *load) {
    char text[REFERENCE_BUFFER] = {};
    // Read before the checks below, so the string is consumed even when no image can be given. The
    // zeroed buffer and the forced last byte keep the text terminated.
    load->readStr(load->readData, text, REFERENCE_BUFFER);
    text[REFERENCE_BUFFER - 1] = '\0';
    ImageList *list = currentList();
    std::string reference = text;
    if (list == nullptr || reference.empty()) {
        return nullptr;
    }
    const std::string mark = memoryImageMark;
    if (reference.compare(0, mark.size(), mark) == 0) {
        std::string name = reference.substr(mark.size());
        // A file image of the same name does not count, and the first match wins. With no file to
        // fall back on, a missing name gives null.
        for (LWImageID image : list->images()) {
            const Image &listed = Image::of(image);
            if (listed.path.empty() && listed.name == name) {
                return image;
            }
        }
        return nullptr;
    }
    std::string path = inFolder(reference, list->sceneFolder());
    // An image already listed under exactly this path is reused, so repeated references do not add
    // copies.
    LWImageID found = list->findPath(path);
    return found != nullptr ? found : list->load(path);
}

std::string fileName(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

// The table is filled by position, so the functions must stay in the order of LWImageList's
// members.
ImageList::ImageList(Registry &registry)
    : registry_(registry), funcs_{listFirst,   listNext,      listName,     listLoad,
                                  listRGBSpot, listSceneSave, listSceneLoad} {}

void ImageList::offer() {
    for (const char *name : listNames) {
        registry_.offer(name, &funcs_);
    }
}

LWImageID ImageList::add(const std::string &name, int width, int height,
                         const std::vector<double> &rgb) {
    auto image = std::make_unique<Image>();
    image->list = this;
    image->name = name;
    image->width = width;
    image->height = height;
    image->rgb = rgb;
    // Pads with black or cuts to the size, counting a negative side as 0, so that pixel stays in
    // bounds: 2 by 2 needs 12 values, and 9 leave the last pixel black.
    image->rgb.resize(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 3, 0.0);
    listed_.push_back(std::move(image));
    return listed_.back()->id();
}

LWImageID ImageList::addBytes(const std::string &name, int width, int height,
                              const std::vector<unsigned char> &rgb) {
    std::vector<double> values(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) {
        values[i] = rgb[i] / 255.0;
    }
    return add(name, width, height, values);
}

LWImageID ImageList::load(const std::string &path) {
    // Logged before decoding, so failed loads are listed as well.
    loadRequests_.push_back(path);
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 3 asks for RGB whatever the file holds, hence three bytes per pixel below and not
    // the channels reported.
    unsigned char *pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr) {
        return nullptr;
    }
    std::vector<unsigned char> bytes(pixels, pixels + size_t(width) * size_t(height) * 3);
    stbi_image_free(pixels);
    LWImageID id = addBytes(fileName(path), width, height, bytes);
    // Until this is set the image counts as an in-memory one.
    Image::of(id).path = path;
    return id;
}

void ImageList::remove(LWImageID id) {
    for (auto at = listed_.begin(); at != listed_.end(); ++at) {
        if ((*at)->id() == id) {
            // Kept rather than destroyed, since the module may still hold the ID, which is the
            // address. An unlisted ID changes nothing.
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
    // Adding 1 to i, rather than taking 1 from the size, keeps an empty list from wrapping around.
    // The last image and an unlisted one both give null.
    for (size_t i = 0; i + 1 < listed_.size(); ++i) {
        if (listed_[i]->id() == id) {
            return listed_[i + 1]->id();
        }
    }
    return nullptr;
}

LWImageID ImageList::findPath(const std::string &path) const {
    for (const auto &image : listed_) {
        if (!image->path.empty() && image->path == path) {
            return image->id();
        }
    }
    return nullptr;
}

std::vector<std::string> ImageList::loadRequests() const {
    return loadRequests_;
}

std::vector<SpotSample> ImageList::samples() const {
    std::lock_guard<std::mutex> hold(sampleLock_);
    // A copy, so the caller can walk it while further samples are recorded.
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
