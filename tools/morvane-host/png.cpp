#include "png.h"

#include <cstdio>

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

} // namespace

bool writePng(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb,
              std::string &error) {
    std::vector<unsigned char> png;
    if (stbi_write_png_to_func(appendBytes, &png, width, height, 3, rgb.data(), width * 3) == 0) {
        error = path + ": the picture could not be encoded";
        return false;
    }
    std::string temporary = path + ".part";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": cannot be written";
        return false;
    }
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    written = std::fclose(file) == 0 && written;
    if (written) {
        std::remove(path.c_str()); // rename does not replace on Windows
        written = std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!written) {
        std::remove(temporary.c_str());
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace tool
