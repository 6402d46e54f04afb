#include "picture.h"

#include "hostsim/filewrite.h"

#include <algorithm>
#include <cctype>
#include <iterator>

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

bool encode(PictureType type, int width, int height, const std::vector<unsigned char> &rgb,
            std::vector<unsigned char> &file) {
    switch (type) {
    case PictureType::Png:
        return stbi_write_png_to_func(appendBytes, &file, width, height, 3, rgb.data(),
                                      width * 3) != 0;
    case PictureType::Bmp:
        return stbi_write_bmp_to_func(appendBytes, &file, width, height, 3, rgb.data()) != 0;
    case PictureType::Tga:
        return stbi_write_tga_to_func(appendBytes, &file, width, height, 3, rgb.data()) != 0;
    case PictureType::Jpg:
        return stbi_write_jpg_to_func(appendBytes, &file, width, height, 3, rgb.data(),
                                      jpegQuality) != 0;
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

bool namesOtherFile(const std::string &path) {
    static const char *const others[] = {"gif", "psd",  "pnm", "ppm", "pgm", "tif", "tiff",
                                         "exr", "webp", "p",   "dll", "so",  "exe", "dylib"};
    PictureType type;
    std::string ext = extensionOf(path);
    return pictureTypeOf(path, type) ||
           std::find(std::begin(others), std::end(others), ext) != std::end(others);
}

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

hostsim::Failure writePicture(const std::string &path, PictureType type, int width, int height,
                              const std::vector<unsigned char> &rgb) {
    std::vector<unsigned char> file;
    if (!encode(type, width, height, rgb, file)) {
        return path + ": the picture could not be encoded";
    }
    return hostsim::writeWholeFile(path, file);
}

hostsim::Failure writeHdr(const std::string &path, int width, int height,
                          const std::vector<float> &rgb) {
    std::vector<unsigned char> file;
    if (stbi_write_hdr_to_func(appendBytes, &file, width, height, 3, rgb.data()) == 0) {
        return path + ": the picture could not be encoded";
    }
    return hostsim::writeWholeFile(path, file);
}

} // namespace tool
