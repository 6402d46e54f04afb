// Arbitrary bytes as an uploaded scene archive: what is read stays within
// the limit, and every entry's name is relative and inside the archive.
#include "tools/morvane-host/serve/archive.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t limit = size_t(1) << 20;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::vector<tool::ArchiveEntry> entries;
    if (tool::readZip(bytes, limit, entries)) {
        return 0;
    }
    size_t total = 0;
    for (const tool::ArchiveEntry &entry : entries) {
        total += entry.bytes.size();
        // Parts between '/': none empty, "." or "..", and no backslash or drive.
        bool outside = entry.name.find_first_of("\\:") != std::string::npos;
        for (size_t at = 0; at <= entry.name.size() && !outside;) {
            size_t end = std::min(entry.name.find('/', at), entry.name.size());
            std::string part = entry.name.substr(at, end - at);
            outside = part.empty() || part == "." || part == "..";
            at = end + 1;
        }
        if (outside || total > limit) {
            std::abort();
        }
    }
    // What the server writes, it reads back as it was.
    std::vector<tool::ArchiveEntry> again;
    if (tool::readZip(tool::writeZip(entries), limit, again) || again.size() != entries.size()) {
        std::abort();
    }
    return 0;
}
