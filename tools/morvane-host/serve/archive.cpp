/*
 * Packs named byte strings into a zip archive held in memory, and unpacks one again. The writer
 * builds the local records and the central directory in one pass and joins them at the end. The
 * reader goes the other way: from the end record to the directory, and from each directory record
 * to its data. Both share the little-endian helpers and the checksum, which one stores and the
 * other compares. The get helpers check no bounds, so their callers first make sure the bytes are
 * there.
 */
#include "tools/morvane-host/serve/archive.h"

#include <stb_image.h>

#include <array>
#include <cstdint>
#include <sstream>

namespace tool {

namespace {

const uint32_t localMark = 0x04034b50, centralMark = 0x02014b50, endMark = 0x06054b50;
// The fixed part of each record, before the name, extra field and comment whose lengths it gives.
const size_t endSize = 22, centralSize = 46, localSize = 30;
const size_t maxEntries = 4096;

// The table holds the checksum step for each byte value and is built once, at the first call; each
// input byte then costs one lookup. The inversions at the start and end belong to the zip
// checksum, and empty input gives 0.
uint32_t crc32(const std::string &bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (unsigned char byte : bytes) {
        c = table[(c ^ byte) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

void put16(std::string &out, uint32_t v) {
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

// Low half first, so localMark goes out as the bytes 50 4b 03 04.
void put32(std::string &out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

uint32_t get16(const std::string &in, size_t at) {
    // Without the cast to unsigned char, a byte of 0x80 or more could be negative and set all the
    // higher bits.
    return uint32_t(static_cast<unsigned char>(in[at])) |
           uint32_t(static_cast<unsigned char>(in[at + 1])) << 8;
}

uint32_t get32(const std::string &in, size_t at) {
    return get16(in, at) | get16(in, at + 2) << 16;
}

// Relative, with no empty, "." or ".." part, no backslash and no drive.
bool safeName(const std::string &name) {
    // The colon rules out drive names such as "C:". A zero byte can sit inside a std::string, but
    // would end the name early for a function that takes a C string.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos || name.find('\0') != std::string::npos) {
        return false;
    }
    std::stringstream parts(name);
    std::string part;
    // An empty part shows up for "a//b". A single '/' at the end yields no part, so "a/" would
    // pass here; readZip skips such folder names before it asks.
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

std::string writeZip(const std::vector<ArchiveEntry> &entries) {
    std::string out, central;
    for (const ArchiveEntry &entry : entries) {
        uint32_t crc = crc32(entry.bytes);
        // Taken before the record is appended, so it points at the local mark. After a first entry
        // with a one-letter name and 5 bytes, the next offset is 30 + 1 + 5 = 36.
        uint32_t offset = uint32_t(out.size());
        // version 2.0, no flags, stored, 1980-01-01 00:00
        const uint32_t version = 20, date = 0x21;
        put32(out, localMark);
        put16(out, version);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, date);
        put32(out, crc);
        // Packed and unpacked size are equal because the bytes are stored as they are.
        put32(out, uint32_t(entry.bytes.size()));
        put32(out, uint32_t(entry.bytes.size()));
        put16(out, uint32_t(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += entry.bytes;

        put32(central, centralMark);
        put16(central, version);
        put16(central, version);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, date);
        put32(central, crc);
        put32(central, uint32_t(entry.bytes.size()));
        put32(central, uint32_t(entry.bytes.size()));
        put16(central, uint32_t(entry.name.size()));
        for (int i = 0; i < 4; ++i) {
            put16(central, 0); // extra, comment, disk, internal attributes
        }
        put32(central, 0); // external attributes
        put32(central, offset);
        central += entry.name;
    }
    // Must be read before the directory is appended, since the end record tells where the
    // directory starts.
    uint32_t centralAt = uint32_t(out.size());
    out += central;
    put32(out, endMark);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    return out;
}

bool looksLikeZip(const std::string &bytes) {
    return bytes.size() >= 4 && get32(bytes, 0) == localMark;
}

// Gives nullopt on success. After a failure, entries may still hold the files unpacked before the
// broken one, so a caller should look at the result first.
std::optional<std::string> readZip(const std::string &bytes, size_t limit,
                                   std::vector<ArchiveEntry> &entries) {
    entries.clear();
    if (bytes.size() < endSize) {
        return "the archive is cut off";
    }
    // The end record, which a comment of up to 64 KiB may follow.
    size_t end = std::string::npos;
    // Searches backwards for the last mark. The condition lowers at before the body runs, hence
    // the + 1: with 100 bytes the first place tried is 78, the last where a whole end record fits.
    for (size_t at = bytes.size() - endSize + 1;
         at-- > 0 && bytes.size() - at <= endSize + 65535;) {
        if (get32(bytes, at) == endMark) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        return "the archive has no directory";
    }
    size_t count = get16(bytes, end + 10);
    size_t at = get32(bytes, end + 16);
    if (count > maxEntries) {
        return "the archive holds more than " + std::to_string(maxEntries) + " entries";
    }
    size_t total = 0, packedTotal = 0;
    for (size_t i = 0; i < count; ++i) {
        // The bound comes first because get32 reads without a check. The directory has to lie
        // wholly before the end record.
        if (at + centralSize > end || get32(bytes, at) != centralMark) {
            return "the archive's directory is broken";
        }
        uint32_t flags = get16(bytes, at + 8), method = get16(bytes, at + 10);
        uint32_t crc = get32(bytes, at + 16);
        size_t packed = get32(bytes, at + 20), size = get32(bytes, at + 24);
        size_t nameSize = get16(bytes, at + 28);
        size_t skip = nameSize + get16(bytes, at + 30) + get16(bytes, at + 32);
        size_t local = get32(bytes, at + 42);
        if (at + centralSize + nameSize > end) {
            return "the archive's directory is broken";
        }
        std::string name = bytes.substr(at + centralSize, nameSize);
        // Moves on to the next directory record here, so that the continue for a folder does not
        // read the same one again. A skip that runs too far is caught by the check at the top of
        // the next round.
        at += centralSize + skip;
        if (!name.empty() && name.back() == '/') {
            continue; // a folder
        }
        if (!safeName(name)) {
            return "the archive names a path outside itself: " + name.substr(0, 40);
        }
        if ((flags & 1) != 0 || (method != 0 && method != 8)) {
            return name +
                   " in the archive is encrypted or packed in a way the server does not read";
        }
        // Counts the size the directory claims, before memory is taken for it. The second test
        // keeps a single size within the int that the decoder takes.
        if ((total += size) > limit || size > size_t(INT32_MAX) - 16) {
            return "the archive unpacks to more than " + std::to_string(limit) + " bytes";
        }
        if (local + localSize > bytes.size() || get32(bytes, local) != localMark) {
            return "the archive's entry " + name + " is broken";
        }
        // The local record has its own name and extra lengths, and the extra one may differ from
        // the directory's, so the data's start is worked out from these.
        size_t data = local + localSize + get16(bytes, local + 26) + get16(bytes, local + 28);
        // The first test keeps the subtraction in the second from wrapping below zero.
        if (data > bytes.size() || packed > bytes.size() - data) {
            return "the archive's entry " + name + " is cut off";
        }
        // Entries that share their bytes would cost their reading many
        // times over: together they hold no more than the archive.
        if ((packedTotal += packed) > bytes.size()) {
            return "the archive's entries overlap (" + name + ")";
        }
        ArchiveEntry entry{name, std::string()};
        if (method == 0) {
            entry.bytes = bytes.substr(data, packed);
        } else {
            // The decoder reads a little past a stream's end, as a zlib
            // stream's checksum would let it.
            std::string input = bytes.substr(data, packed) + std::string(8, '\0');
            entry.bytes.resize(size);
            // An empty file skips the decoder. Otherwise the decoder gives the number of bytes
            // made, or -1 on failure, so the comparison below catches both a bad stream and a
            // short one.
            int made = size == 0 ? 0
                                 : stbi_zlib_decode_noheader_buffer(
                                       &entry.bytes[0], int(size), input.data(), int(input.size()));
            if (made != int(size)) {
                return "the archive's entry " + name + " does not unpack";
            }
        }
        // For a stored entry this is also where a packed size that differs from the claimed size
        // is refused.
        if (entry.bytes.size() != size || crc32(entry.bytes) != crc) {
            return "the archive's entry " + name + " is damaged";
        }
        entries.push_back(std::move(entry));
    }
    return std::nullopt;
}

} // namespace tool
