/*
 * Encodes a picture as PNG wholly in memory, then hands the finished bytes to the file writer, so
 * an encoding failure never touches the path.
 */
#include "png.h"

#include "hostsim/filewrite.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FILENAME_CHECK
#include <stb_image_write.h>

namespace tool {

namespace {

void appendBytes(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    // Appended, since the encoder may deliver one picture in several pieces.
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

bool writePng(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb,
              std::string &error) {
    std::vector<unsigned char> png;
    // Rows are packed without padding: rgb must hold width * height * 3 bytes.
    if (stbi_write_png_to_func(appendBytes, &png, width, height, 3, rgb.data(), width * 3) == 0) {
        error = path + ": the picture could not be encoded";
        return false;
    }
    if (std::optional<std::string> failure = hostsim::writeWholeFile(path, png)) {
        error = *failure;
        return false;
    }
    return true;
}

} // namespace tool
