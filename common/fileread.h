// Reading a whole input file (a scene, an image). Only regular files are
// read: a directory, a FIFO (which would block), a device or a socket is
// refused without a byte read. Paths are UTF-8; Windows opens them through
// the wide API. Nothing here throws.
#ifndef MORVANE_COMMON_FILEREAD_H
#define MORVANE_COMMON_FILEREAD_H

#include "common/failure.h"

#include <stddef.h>
#include <string>
#include <vector>

namespace common {

// Larger files are refused rather than read into memory.
constexpr size_t maxInputFileBytes = size_t(1) << 31;

// Returns the system's reason on failure, the bytes then empty.
Failure readRegularFile(const std::string &path, std::vector<unsigned char> &bytes);

// All of standard input, in binary, within the same size limit.
Failure readStandardInput(std::vector<unsigned char> &bytes);

} // namespace common

#endif
