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
// File bytes become 0..1 doubles (byte / 255); in-memory images keep the
// doubles they were given, which may lie outside 0..1.
//
// Scene references (sceneSave/sceneLoad): a loaded image is saved as its file
// path, an in-memory image as memoryImageMark followed by its name, a null
// image as the empty text. With a scene folder set, a relative path is saved
// relative to that folder, and read relative to it; absolute paths stay as
// they are.
#ifndef MORVANE_HOSTSIM_IMAGES_H
#define MORVANE_HOSTSIM_IMAGES_H

#include "../module/host/lwhost.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostsim {

class Registry;
class ImageList;

// Marks the scene reference of an image that has no file.
extern const char *const memoryImageMark;

struct Image {
    ImageList *list = nullptr;
    std::string name;
    std::string path; // empty for an in-memory image
    int width = 0;
    int height = 0;
    std::vector<double> rgb; // rows top to bottom, three doubles per pixel

    LWImageID id() { return reinterpret_cast<LWImageID>(this); }
    static Image &of(LWImageID id) { return *reinterpret_cast<Image *>(id); }
    const double *pixel(int column, int row) const {
        return &rgb[(size_t(row) * size_t(width) + size_t(column)) * 3];
    }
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

    // In-memory images, rgb holding width * height * 3 values, top row first.
    LWImageID add(const std::string &name, int width, int height, const std::vector<double> &rgb);
    LWImageID addBytes(const std::string &name, int width, int height,
                       const std::vector<unsigned char> &rgb);
    // Adds the file's image, named by the file's name; null for a missing
    // file or one that is not an image.
    LWImageID load(const std::string &path);
    // Takes the image out of the scene. Its ID stays valid but unlisted.
    void remove(LWImageID image);
    void rename(LWImageID image, const std::string &name) { Image::of(image).name = name; }
    // The folder of the scene file being saved or loaded; empty for none.
    void setSceneFolder(const std::string &folder) { sceneFolder_ = folder; }
    const std::string &sceneFolder() const { return sceneFolder_; }

    std::vector<LWImageID> images() const;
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

private:
    Registry &registry_;
    LWImageList funcs_;
    std::vector<std::unique_ptr<Image>> listed_;
    std::vector<std::unique_ptr<Image>> removed_;
    std::vector<std::string> loadRequests_;
    std::string sceneFolder_;
    std::atomic<bool> recording_{true};
    mutable std::mutex sampleLock_;
    std::vector<SpotSample> samples_;
};

} // namespace hostsim

#endif
