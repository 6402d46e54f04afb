// Zip archives of a scene and its images, as the workbench saves and opens
// them: written with the entries stored, read stored or deflated. Reading is
// bounded: the entries' names stay relative and inside the archive, and
// their sizes together stay within a limit.
#ifndef MORVANE_TOOLS_SERVE_ARCHIVE_H
#define MORVANE_TOOLS_SERVE_ARCHIVE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tool {

struct ArchiveEntry {
    std::string name; // "folder/file", '/' between the parts
    std::string bytes;
};

std::string writeZip(const std::vector<ArchiveEntry> &entries);

// Whether the bytes start as a zip archive does.
bool looksLikeZip(const std::string &bytes);

// The archive's files (folders left out); a reason when the archive is
// broken, encrypted, of a method other than stored or deflated, names a path
// that is absolute or leads out of it, or holds more than limit bytes.
std::optional<std::string> readZip(const std::string &bytes, size_t limit,
                                   std::vector<ArchiveEntry> &entries);

} // namespace tool

#endif
