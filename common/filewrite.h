// Writing an output file so that what stood at its path survives any failure.
//
// The bytes go to a new temporary file with a short unique name in the
// target's folder, created exclusively (a file or link planted at a name is
// never followed or overwritten), are flushed to disk and then put in place in
// one atomic step (rename; MoveFileExW on Windows). The old target is never
// removed first, so a concurrent reader or writer sees the old file or a whole
// new one. A symbolic link stays a link: the file it points to is replaced.
// Refused, with nothing written: a target that exists and is not a regular
// file, and an existing file without write permission (its permission bits
// count for root too, as an editor refuses a read-only file). A replaced file
// keeps its permissions. "-" is standard output, in binary mode on Windows.
// Paths are UTF-8; Windows opens them through the wide API.
#ifndef MORVANE_COMMON_FILEWRITE_H
#define MORVANE_COMMON_FILEWRITE_H

#include "common/failure.h"

#include <string>
#include <vector>

namespace common {

// The path that writes to standard output.
extern const char *const standardOutputPath;
// Temporary files start with this, in the target's folder.
extern const char *const temporaryFilePrefix;

// Returns one line naming the path and the reason on failure: the target is
// then as it was, and no temporary file is left.
Failure writeWholeFile(const std::string &path, const std::vector<unsigned char> &bytes);

} // namespace common

#endif
