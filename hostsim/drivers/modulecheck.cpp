/*
 * Works out from a module file's own headers whether the file is long enough for what the loader
 * would map. The bytes are read whole, then go to the PE or the ELF check, chosen when this is
 * compiled; both take numbers through field, test ranges with within and word a failure with
 * cutShort. An empty result is no proof of a valid module: it also stands for files left to the
 * system loader.
 */
#include "hostsim/drivers/modulecheck.h"

#include "common/fileread.h"

#include <cstdint>
#include <cstring>

namespace hostsim {

namespace {

// Little-endian fields; reads past the end give 0, which the bounds below
// then refuse.
uint64_t field(const std::vector<unsigned char> &file, uint64_t at, int bytes) {
    // Runs from the highest byte down: the bytes 34 12 (hex) give 0x12 first, then 0x1234.
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        uint64_t byte = at + uint64_t(i);
        value = value << 8 | (byte < file.size() ? file[size_t(byte)] : 0);
    }
    return value;
}

std::string cutShort(const std::vector<unsigned char> &file, const char *part, uint64_t end) {
    return "not a complete module file: its " + std::string(part) + " end at byte " +
           std::to_string(end) + ", but the file has " + std::to_string(file.size());
}

// Whether [offset, offset + length) lies in the file, without wrapping.
bool within(const std::vector<unsigned char> &file, uint64_t offset, uint64_t length) {
    // Testing the offset first keeps the subtraction from going below zero. With 100 bytes, offset
    // 90 and length 20 fail as 20 > 10; adding the two instead could wrap for huge header values.
    return offset <= file.size() && length <= file.size() - offset;
}

#ifdef _WIN32

common::Failure incompletePe(const std::vector<unsigned char> &file) {
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') {
        return std::nullopt;
    }
    uint64_t pe = field(file, 0x3C, 4);
    // The range test must come first, since memcmp reads the bytes it vouches for. The 24 bytes
    // are the signature (4) and the file header (20).
    if (!within(file, pe, 24) || std::memcmp(&file[size_t(pe)], "PE\0\0", 4) != 0) {
        return cutShort(file, "headers", pe + 24);
    }
    uint64_t sections = field(file, pe + 6, 2);
    // The section table follows the optional header, whose size is read here because it varies.
    uint64_t table = pe + 24 + field(file, pe + 20, 2);
    if (!within(file, table, sections * 40)) {
        return cutShort(file, "section headers", table + sections * 40);
    }
    for (uint64_t i = 0; i < sections; ++i) {
        uint64_t size = field(file, table + i * 40 + 16, 4);
        uint64_t offset = field(file, table + i * 40 + 20, 4);
        // A section with no bytes in the file needs no room there, whatever its offset says.
        if (size != 0 && !within(file, offset, size)) {
            return cutShort(file, "sections", offset + size);
        }
    }
    return std::nullopt;
}

#else

common::Failure incompleteElf(const std::vector<unsigned char> &file) {
    // 64-bit little-endian ELF, the only kind this loader takes.
    if (file.size() < 6 || std::memcmp(file.data(),
                                       "\x7f"
                                       "ELF\x02\x01",
                                       6) != 0) {
        return std::nullopt;
    }
    if (file.size() < 64) {
        return cutShort(file, "headers", 64);
    }
    uint64_t headers = field(file, 32, 8), entry = field(file, 54, 2), count = field(file, 56, 2);
    // An entry size below 56 could not hold a 64-bit program header; a size of 0 would otherwise
    // make the whole table look empty and pass.
    if (entry < 56 || !within(file, headers, entry * count)) {
        return cutShort(file, "program headers", headers + entry * count);
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = headers + i * entry;
        const uint64_t loaded = 1; // PT_LOAD
        // This is the size in the file, not in memory, which may be larger for zero-filled data
        // the file does not hold.
        uint64_t offset = field(file, at + 8, 8), size = field(file, at + 32, 8);
        if (field(file, at, 4) == loaded && !within(file, offset, size)) {
            return cutShort(file, "loaded segments", offset + size);
        }
    }
    return std::nullopt;
}

#endif

} // namespace

common::Failure incompleteModule(const std::vector<unsigned char> &file) {
#ifdef _WIN32
    return incompletePe(file);
#else
    return incompleteElf(file);
#endif
}

common::Failure incompleteModuleFile(const std::string &path) {
    std::vector<unsigned char> file;
    if (common::readRegularFile(path, file)) {
        return std::nullopt;
    }
    return incompleteModule(file);
}

} // namespace hostsim
