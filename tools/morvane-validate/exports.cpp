/*
 * Reads a module file whole into memory, picks the ELF or PE walk by its first bytes, and collects
 * the names of its exported symbols. The ELF walk goes from the section headers to the dynamic
 * symbol table; the PE walk goes from the optional header to the export directory. Both take their
 * integers through one bounds-checked reader with a lasting failure flag, so a cut-off or lying
 * header ends in an error text. Names found before a failure stay in the vector, so the list
 * counts only when no failure is returned.
 */
#include "tools/morvane-validate/exports.h"

#include "common/fileread.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace validate {

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian reads that refuse to run past the file.
struct Reader {
    const Bytes &data;
    // Once false it is never set back, so a caller can make several reads and test the flag once
    // after them.
    bool ok = true;

    uint64_t read(size_t at, size_t width) {
        // Subtracts instead of adding at and width, so a huge offset taken from the file cannot
        // wrap round. With 100 bytes of data, 4 bytes at 98 are refused because 4 > 2.
        if (at > data.size() || width > data.size() - at) {
            ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            value |= uint64_t(data[at + i]) << (8 * i);
        }
        return value;
    }
    // Stops at the terminating zero or at 4096 characters, where a longer name is cut without
    // failing. Reaching the end of the data before either clears ok.
    std::string text(size_t at) {
        std::string name;
        while (at < data.size() && data[at] != 0 && name.size() < 4096) {
            name.push_back(char(data[at++]));
        }
        if (at >= data.size()) {
            ok = false;
        }
        return name;
    }
};

common::Failure elfExports(const Bytes &data, std::vector<std::string> &names) {
    Reader r{data};
    // The size test comes first so that bytes 4 and 5 exist. A class byte of 2 means 64-bit, a
    // data byte of 1 little-endian.
    if (data.size() < 64 || data[4] != 2 || data[5] != 1) {
        return "not a 64-bit little-endian ELF file";
    }
    uint64_t shoff = r.read(0x28, 8);
    uint64_t shentsize = r.read(0x3A, 2), shnum = r.read(0x3C, 2);
    for (uint64_t i = 0; i < shnum && r.ok; ++i) {
        size_t section = size_t(shoff + i * shentsize);
        if (r.read(section + 4, 4) != 11) { // SHT_DYNSYM
            continue;
        }
        uint64_t offset = r.read(section + 0x18, 8), size = r.read(section + 0x20, 8);
        uint64_t link = r.read(section + 0x28, 4), entsize = r.read(section + 0x38, 8);
        // A symbol table's link field is the index of the section that holds its strings; the
        // names are offsets from that section's start.
        size_t strings = size_t(r.read(size_t(shoff + link * shentsize) + 0x18, 8));
        // An entry size of 0 would never advance, so it skips the table. Entries of 24 bytes in a
        // table of 72 give three symbols.
        for (uint64_t at = offset; entsize != 0 && at + entsize <= offset + size && r.ok;
             at += entsize) {
            uint64_t nameAt = r.read(size_t(at), 4);
            unsigned info = unsigned(r.read(size_t(at) + 4, 1));
            unsigned other = unsigned(r.read(size_t(at) + 5, 1));
            uint64_t shndx = r.read(size_t(at) + 6, 2);
            // The binding is the upper four bits: an info byte of 0x12 gives 1, global. Visibility
            // 0 is default and 3 protected; both can be seen by other modules.
            unsigned binding = info >> 4, visibility = other & 3;
            // Defined, global or weak, and seen from outside.
            if (shndx != 0 && (binding == 1 || binding == 2) &&
                (visibility == 0 || visibility == 3)) {
                names.push_back(r.text(strings + size_t(nameAt)));
            }
        }
    }
    if (!r.ok) {
        return "the ELF file's dynamic symbol table runs past its end";
    }
    return std::nullopt;
}

common::Failure peExports(const Bytes &data, std::vector<std::string> &names) {
    Reader r{data};
    size_t pe = size_t(r.read(0x3C, 4));
    if (!r.ok || r.read(pe, 4) != 0x00004550) {
        return "not a PE file";
    }
    size_t coff = pe + 4;
    uint64_t sections = r.read(coff + 2, 2), optionalSize = r.read(coff + 16, 2);
    size_t optional = coff + 20;
    uint64_t magic = r.read(optional, 2);
    // The data directories start 112 bytes into a 64-bit optional header and 96 into a 32-bit one,
    // and the export directory is the first of them.
    size_t directories = optional + (magic == 0x20B ? 112 : 96);
    uint64_t exportRva = r.read(directories, 4);
    size_t sectionTable = optional + size_t(optionalSize);
    // File offset of a relative address, through the section it lies in.
    auto offsetOf = [&](uint64_t rva) -> std::optional<size_t> {
        for (uint64_t i = 0; i < sections; ++i) {
            size_t s = sectionTable + size_t(i) * 40;
            uint64_t va = r.read(s + 12, 4), rawSize = r.read(s + 16, 4);
            uint64_t raw = r.read(s + 20, 4), virtualSize = r.read(s + 8, 4);
            // Takes the larger of the two sizes as the section's extent. For a section at address
            // 0x1000 with raw data at 0x400, the address 0x1010 gives file offset 0x410.
            uint64_t span = virtualSize > rawSize ? virtualSize : rawSize;
            if (rva >= va && rva < va + span) {
                return size_t(rva - va + raw);
            }
        }
        return std::nullopt;
    };
    // A module without an export directory is well formed: it succeeds with no names.
    if (exportRva == 0) {
        return std::nullopt;
    }
    std::optional<size_t> directory = offsetOf(exportRva);
    if (!directory) {
        return "the PE file's export directory lies in no section";
    }
    // Counts the names, not the functions, so symbols exported by ordinal alone do not appear.
    uint64_t count = r.read(*directory + 24, 4);
    std::optional<size_t> nameTable = offsetOf(r.read(*directory + 32, 4));
    // The cap and the reader's flag bound the work when the count in the file is garbage.
    for (uint64_t i = 0; nameTable && i < count && i < 65536 && r.ok; ++i) {
        std::optional<size_t> name = offsetOf(r.read(*nameTable + size_t(i) * 4, 4));
        if (!name) {
            r.ok = false;
            break;
        }
        names.push_back(r.text(*name));
    }
    // A directory that counts no names may lack a name table; one that counts some may not.
    if (!r.ok || (count != 0 && !nameTable)) {
        return "the PE file's export names run past its end";
    }
    return std::nullopt;
}

} // namespace

common::Failure exportedSymbols(const std::string &path, std::vector<std::string> &names) {
    names.clear();
    Bytes data;
    if (common::Failure reason = common::readRegularFile(path, data)) {
        return "cannot read " + path + ": " + *reason;
    }
    // The literal is in two pieces because E is a hex digit: written as one, the escape would
    // swallow it.
    if (data.size() >= 4 && std::memcmp(data.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0) {
        return elfExports(data, names);
    }
    if (data.size() >= 2 && data[0] == 'M' && data[1] == 'Z') {
        return peExports(data, names);
    }
    return path + " is neither an ELF nor a PE file";
}

} // namespace validate
