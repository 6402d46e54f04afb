/*
 * Moves the bytes into place only after both the write and the close of a sibling file have
 * succeeded.
 */
#include "filewrite.h"

#include <cstdio>

namespace hostsim {

bool writeWholeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::string temporary = path + ".part";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its flush can fail
    // too.
    written = std::fclose(file) == 0 && written;
    if (written) {
        std::remove(path.c_str()); // rename does not replace a file on Windows
        written = std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!written) {
        std::remove(temporary.c_str());
    }
    return written;
}

} // namespace hostsim
