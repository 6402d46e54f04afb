/*
 * Turns a module file and an offset into readable text by walking the raw ELF64 or PE tables
 * itself. The file's leading bytes choose the format, and each format's reader first fixes the
 * address as the file counts it, because candidate symbols are compared with that address as they
 * are offered. One best candidate is kept throughout, and only its name is demangled. Fields that
 * lie outside the file read as 0, so a cut-off file yields fewer names, not a read beyond the
 * buffer.
 */
#include "tools/morvane-validate/symbols.h"

#include "common/fileread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <vector>

namespace validate {

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian reads that give 0 past the file.
uint64_t at(const Bytes &data, uint64_t offset, size_t width) {
    // Subtracts instead of adding, so a huge offset cannot wrap: in 100 bytes, offset 98 with
    // width 4 gives 4 > 2, hence 0.
    if (offset > data.size() || width > data.size() - offset) {
        return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= uint64_t(data[size_t(offset) + i]) << (8 * i);
    }
    return value;
}

// The limit also ends names that fill a fixed field without a closing zero.
std::string text(const Bytes &data, uint64_t offset, size_t limit = 4096) {
    std::string name;
    while (offset < data.size() && data[size_t(offset)] != 0 && name.size() < limit) {
        name.push_back(char(data[size_t(offset++)]));
    }
    return name;
}

// The function nearest below an address: one that holds it wins over one
// that ends before it.
struct Nearest {
    uint64_t address;
    std::string name;
    uint64_t start = 0;
    bool found = false, holds = false;

    void offer(const std::string &symbol, uint64_t value, uint64_t size) {
        if (symbol.empty() || value > address) {
            return;
        }
        // A size of 0 means unknown, so such a symbol never counts as holding the address.
        bool inside = size != 0 && address < value + size;
        // For address 0x120, a symbol at 0x100 of size 0x40 beats one at 0x110 of size 8, which
        // ends at 0x118. Among equals the higher start wins, and on a tie the first offered stays.
        if (!found || (inside && !holds) || (inside == holds && value > start)) {
            name = symbol;
            start = value;
            found = true;
            holds = inside;
        }
    }
};

std::string demangled(const std::string &name) {
    int status = 0;
    char *plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // A plain C name is not a mangled one and comes back unchanged.
    if (status != 0 || plain == nullptr) {
        return name;
    }
    std::string result = plain;
    // The demangler allocates its result with malloc, so it is freed here once copied.
    std::free(plain);
    return result;
}

// ELF: the file offset through the loaded segment that holds it, then the
// function symbols of .symtab and .dynsym.
void elfPlace(const Bytes &data, uint64_t offset, Nearest &nearest) {
    uint64_t address = offset;
    uint64_t phoff = at(data, 0x20, 8), phentsize = at(data, 0x36, 2), phnum = at(data, 0x38, 2);
    for (uint64_t i = 0; i < phnum; ++i) {
        uint64_t header = phoff + i * phentsize;
        uint64_t fileOffset = at(data, header + 8, 8), size = at(data, header + 0x20, 8);
        if (at(data, header, 4) == 1 && offset >= fileOffset && offset < fileOffset + size) {
            // With a segment at file offset 0x1000 and address 0x2000, offset 0x11de becomes
            // 0x21de, the scale symbol values use.
            address = offset - fileOffset + at(data, header + 0x10, 8); // PT_LOAD
            break;
        }
    }
    nearest.address = address;
    uint64_t shoff = at(data, 0x28, 8), shentsize = at(data, 0x3A, 2), shnum = at(data, 0x3C, 2);
    for (uint64_t i = 0; i < shnum && shentsize != 0; ++i) {
        uint64_t section = shoff + i * shentsize;
        uint64_t type = at(data, section + 4, 4);
        if (type != 2 && type != 11) { // SHT_SYMTAB, SHT_DYNSYM
            continue;
        }
        uint64_t start = at(data, section + 0x18, 8), size = at(data, section + 0x20, 8);
        // The link field is the index of the section holding this table's names.
        uint64_t link = at(data, section + 0x28, 4), entsize = at(data, section + 0x38, 8);
        uint64_t strings = at(data, shoff + link * shentsize + 0x18, 8);
        // An entry size of 0 would never advance, so it ends the loop at once.
        for (uint64_t symbol = start;
             entsize != 0 && symbol + entsize <= start + size && symbol + entsize <= data.size();
             symbol += entsize) {
            unsigned kind = unsigned(at(data, symbol + 4, 1)) & 0xf;
            // Section index 0 marks a symbol defined elsewhere, which has no place in this file.
            if ((kind != 2 && kind != 10) || at(data, symbol + 6, 2) == 0) { // FUNC, IFUNC
                continue;
            }
            nearest.offer(text(data, strings + at(data, symbol, 4)), at(data, symbol + 8, 8),
                          at(data, symbol + 0x10, 8));
        }
    }
}

// PE: the exports and, in a file that keeps it (MinGW's unstripped DLLs),
// the COFF symbol table, each in a section of code.
void pePlace(const Bytes &data, uint64_t rva, Nearest &nearest) {
    nearest.address = rva;
    uint64_t pe = at(data, 0x3C, 4), coff = pe + 4;
    uint64_t sections = at(data, coff + 2, 2), optionalSize = at(data, coff + 16, 2);
    uint64_t optional = coff + 20, table = optional + optionalSize;
    auto section = [&](uint64_t index) { return table + index * 40; };
    auto isCode = [&](uint64_t address) {
        for (uint64_t i = 0; i < sections; ++i) {
            uint64_t va = at(data, section(i) + 12, 4), size = at(data, section(i) + 8, 4);
            if (address >= va && address < va + size) {
                return (at(data, section(i) + 36, 4) & 0x20000000) != 0; // MEM_EXECUTE
            }
        }
        return false;
    };
    // Uses the size stored in the file, not the size in memory as isCode does. An address in no
    // section gives the file's end, where reads yield 0 or an empty name.
    auto fileOffset = [&](uint64_t address) -> uint64_t {
        for (uint64_t i = 0; i < sections; ++i) {
            uint64_t va = at(data, section(i) + 12, 4), size = at(data, section(i) + 16, 4);
            if (address >= va && address < va + size) {
                return address - va + at(data, section(i) + 20, 4);
            }
        }
        return data.size();
    };
    // The 64-bit optional header is 16 bytes longer ahead of its directories, of which the exports
    // come first.
    uint64_t directories = optional + (at(data, optional, 2) == 0x20B ? 112 : 96);
    if (uint64_t exports = at(data, directories, 4); exports != 0) {
        uint64_t directory = fileOffset(exports);
        uint64_t names = at(data, directory + 24, 4);
        uint64_t functions = fileOffset(at(data, directory + 28, 4));
        uint64_t nameTable = fileOffset(at(data, directory + 32, 4));
        uint64_t ordinals = fileOffset(at(data, directory + 36, 4));
        for (uint64_t i = 0; i < names && i < 65536; ++i) {
            // Name i leads to a function through the ordinal table: ordinal 7 picks the entry 28
            // bytes into functions.
            uint64_t ordinal = at(data, ordinals + i * 2, 2);
            uint64_t address = at(data, functions + ordinal * 4, 4);
            if (isCode(address)) {
                nearest.offer(text(data, fileOffset(at(data, nameTable + i * 4, 4))), address, 0);
            }
        }
    }
    uint64_t symbols = at(data, coff + 8, 4), count = at(data, coff + 12, 4);
    uint64_t strings = symbols + count * 18;
    for (uint64_t i = 0; symbols != 0 && i < count; ++i) {
        uint64_t symbol = symbols + i * 18;
        // Signed, because 0 and negative section numbers mark symbols that lie in no section.
        int64_t number = int16_t(at(data, symbol + 12, 2));
        uint64_t type = at(data, symbol + 14, 2), storage = at(data, symbol + 16, 1);
        uint64_t aux = at(data, symbol + 17, 1);
        if (number > 0 && uint64_t(number) <= sections && (type == 0x20 || storage == 2)) {
            uint64_t address =
                at(data, section(uint64_t(number - 1)) + 12, 4) + at(data, symbol + 8, 4);
            // Four zero bytes mean the name is in the string table; otherwise up to 8 characters
            // sit in the record itself.
            std::string name = at(data, symbol, 4) == 0
                                   ? text(data, strings + at(data, symbol + 4, 4))
                                   : text(data, symbol, 8);
            if (!name.empty() && name[0] != '.' && isCode(address)) {
                nearest.offer(name, address, 0);
            }
        }
        // Auxiliary records follow their symbol in the same table and must not be read as symbols.
        i += aux;
    }
}

std::string hex(uint64_t value) {
    char number[24];
    std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(value));
    return number;
}

} // namespace

std::string placeInFile(const std::string &path, uint64_t offset) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    Bytes data;
    // Starting from the raw offset leaves a usable place when neither format matches.
    Nearest nearest{offset, ""};
    if (!common::readRegularFile(path, data)) {
        if (data.size() >= 64 &&
            std::memcmp(data.data(),
                        "\x7f"
                        "ELF",
                        4) == 0 &&
            data[4] == 2) {
            elfPlace(data, offset, nearest);
        } else if (data.size() >= 64 && data[0] == 'M' && data[1] == 'Z') {
            pePlace(data, offset, nearest);
        }
    }
    std::string place = file + "+" + hex(nearest.address);
    if (nearest.found) {
        // The difference cannot go below zero, since symbols above the address are refused: 0x11de
        // less a start of 0x1170 prints +0x6e.
        place += ": " + demangled(nearest.name) + "+" + hex(nearest.address - nearest.start);
    }
    return place;
}

} // namespace validate
