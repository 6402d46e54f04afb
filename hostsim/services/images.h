// The host's image list ("LW Image List 3" to "6"): the scene's images in a
// stable order, loaded from files with stb_image or built by a test in
// memory, with sampling, scene references and a log of the samples taken.
//
// Sampling convention, RGBSpot(image, x, y, ...): x runs across the width
// from the left edge (0) to the right edge (1); y runs down the rows from the
// top row (0) to the bottom row (1). Pixel (column i, row j) covers
// [i/width, (i+1)/width) x [j/height, (j+1)/height). Without the blend flag
// the sample is the pixel that holds (x, y), coordinates outside 0..1 taking
// the edge pixel; with it, a bilinear blend of the four pixels whose centres
// surround (x, y), edges repeated. The spot size is accepted and not used.
// Pixels are kept as compactly as they came: 8 or 16 bits per channel as a
// file decoded (sampled as value / 255 or value / 65535), bytes as
// addBytes gave them, and the doubles that add gave, which may lie outside
// 0..1.
//
// Loading a file checks it before decoding: only a regular file is read (a
// FIFO would block), and an image without pixels or with more than
// maxPixels() of them is refused, as is a truncated image, whose file is
// shorter than its pixels need (the decoder would make up the rest).
// loadFailures() says what failed and why.
//
// Scene references (sceneSave/sceneLoad): a loaded image is saved as its file
// path, an in-memory image as memoryImageMark followed by its name, a null
// image as the empty text. With a scene folder set, a relative path is saved
// relative to that folder, and read relative to it; absolute paths stay as
// they are. A reference that does not fit the host's reference buffer is
// refused, never cut. A file reference whose image cannot be loaded is kept
// as a missing image: unlisted, without pixels (it samples black), and saved
// back as the same reference, so that a scene read and saved again loses
// nothing of it. sceneImages() gives the listed and the missing images in the
// order they came, which is the order a scene saves them in.
#ifndef MORVANE_HOSTSIM_IMAGES_H
#define MORVANE_HOSTSIM_IMAGES_H

#include "module/host/lwhost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostsim {

class Registry;
class ImageList;

// Marks the scene reference of an image that has no file.
extern const char *const memoryImageMark;

// Images larger than this are refused unless the list is told otherwise.
constexpr uint64_t defaultMaxPixels = 256000000;

// What one channel of a pixel is kept in.
enum class PixelType { Byte, Word, Double };

// Frees pixel memory, which comes from the decoder or from malloc.
struct PixelFree {
    void operator()(unsigned char *pixels) const;
};

struct Image {
    ImageList *list = nullptr;
    std::string name;
    std::string path;     // empty for an in-memory image
    bool missing = false; // a scene's reference whose file gave no image
    uint64_t serial = 0;  // the order images came into the list
    int width = 0;
    int height = 0;
    PixelType type = PixelType::Byte;
    // Rows top to bottom, three channels per pixel, of type.
    std::unique_ptr<unsigned char, PixelFree> pixels;

    LWImageID id() { return reinterpret_cast<LWImageID>(this); }
    static Image &of(LWImageID id) { return *reinterpret_cast<Image *>(id); }
};

// One RGBSpot call.
struct SpotSample {
    LWImageID image;
    double x, y, spotSize;
    int blend;
};

class ImageList {
public:
    explicit ImageList(Registry &registry);
    ImageList(const ImageList &) = delete;
    ImageList &operator=(const ImageList &) = delete;

    // Not offered until a test offers it, under all four names.
    void offer();
    LWImageList *funcs() { return &funcs_; }

    // In-memory images, rgb holding width * height * 3 values, top row first
    // (missing values are 0); null for an image without pixels.
    LWImageID add(const std::string &name, int width, int height, const std::vector<double> &rgb);
    LWImageID addBytes(const std::string &name, int width, int height,
                       const std::vector<unsigned char> &rgb);
    // Adds the file's image, named by the file's name; null, with a load
    // failure recorded, for a missing file, one that is not a regular file or
    // not an image, and an image without pixels or too large.
    LWImageID load(const std::string &path);
    // Every load and scene reference that gave no image, in order.
    struct LoadFailure {
        std::string reference; // the path, or the scene's reference
        std::string reason;
    };
    const std::vector<LoadFailure> &loadFailures() const { return loadFailures_; }
    void setMaxPixels(uint64_t pixels) { maxPixels_ = pixels; }
    uint64_t maxPixels() const { return maxPixels_; }
    // Takes the image out of the scene. Its ID stays valid but unlisted.
    void remove(LWImageID image);
    void rename(LWImageID image, const std::string &name) { Image::of(image).name = name; }
    // The folder of the scene file being saved or loaded; empty for none.
    void setSceneFolder(const std::string &folder) { sceneFolder_ = folder; }
    const std::string &sceneFolder() const { return sceneFolder_; }

    std::vector<LWImageID> images() const;
    // The listed images and the missing ones, in the order they came.
    std::vector<LWImageID> sceneImages() const;
    // A missing image for a scene reference that gave none: the path is the
    // reference joined to the scene folder. findMissing finds it again.
    LWImageID keepMissing(const std::string &path);
    LWImageID findMissing(const std::string &path) const;
    LWImageID first() const;
    LWImageID next(LWImageID image) const;
    // The listed image loaded from path, or null.
    LWImageID findPath(const std::string &path) const;

    // Paths handed to the list's load, in order.
    std::vector<std::string> loadRequests() const;

    // Samples are logged while recording is on, as it is at first.
    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }
    std::vector<SpotSample> samples() const;
    void clearSamples();
    void recordSample(const SpotSample &sample);
    // Used by the scene reference reader.
    void addLoadFailure(const std::string &reference, const std::string &reason) {
        loadFailures_.push_back({reference, reason});
    }

private:
    LWImageID list(std::unique_ptr<Image> image);

    Registry &registry_;
    LWImageList funcs_;
    std::vector<std::unique_ptr<Image>> listed_;
    std::vector<std::unique_ptr<Image>> removed_;
    std::vector<std::unique_ptr<Image>> missing_;
    uint64_t serials_ = 0;
    std::vector<std::string> loadRequests_;
    std::vector<LoadFailure> loadFailures_;
    uint64_t maxPixels_ = defaultMaxPixels;
    std::string sceneFolder_;
    std::atomic<bool> recording_{true};
    mutable std::mutex sampleLock_;
    std::vector<SpotSample> samples_;
};

} // namespace hostsim

#endif
