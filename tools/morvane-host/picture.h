// Writing rendered pictures, in the file type the path's extension names.
#ifndef MORVANE_TOOLS_PICTURE_H
#define MORVANE_TOOLS_PICTURE_H

#include "hostsim/failure.h"

#include <string>
#include <vector>

namespace tool {

enum class PictureType { Png, Bmp, Tga, Jpg, Hdr };

// From the extension, in any case: .png .bmp .tga .jpg (.jpeg) .hdr.
bool pictureTypeOf(const std::string &path, PictureType &type);
extern const char *const pictureExtensions; // ".png, .bmp, .tga, .jpg or .hdr"
// Whether the path's extension is that of a picture (of any common type) or
// a program file, which a scene must not be written over by mistake.
bool namesOtherFile(const std::string &path);

// RGB rows, top row first: .hdr takes floats, the other types 8-bit
// samples. PNG and HDR are encoded in strips on threads threads (0: one per
// core). The file is written whole or not at all; a failure names the path.
hostsim::Failure writePicture(const std::string &path, PictureType type, int width, int height,
                              const std::vector<unsigned char> &rgb, int threads = 0);
hostsim::Failure writeHdr(const std::string &path, int width, int height,
                          const std::vector<float> &rgb, int threads = 0);
inline hostsim::Failure writePng(const std::string &path, int width, int height,
                                 const std::vector<unsigned char> &rgb) {
    return writePicture(path, PictureType::Png, width, height, rgb);
}

// The bytes of such a file (any type but Hdr, and Hdr); false when the
// picture cannot be encoded.
bool encodePicture(PictureType type, int width, int height, const std::vector<unsigned char> &rgb,
                   int threads, std::vector<unsigned char> &file);
bool encodeHdrPicture(int width, int height, const std::vector<float> &rgb, int threads,
                      std::vector<unsigned char> &file);

} // namespace tool

#endif
