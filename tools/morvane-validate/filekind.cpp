/*
 * Tells what a file is when it cannot be a module for the system this validator is built for, and
 * returns nothing when it may be one. The path version looks at the file's type, reads up to 4096
 * bytes and, for an MZ file, 24 more at the PE header's offset, then hands both to the byte
 * version. That tries ELF and MZ, then a table of signatures, then plain text, and last quotes the
 * first bytes in hex. Only headers are looked at, so an empty result does not promise that the
 * module loads.
 */
#include "tools/morvane-validate/filekind.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace validate {

namespace {

// Files people give by mistake, by their first bytes.
const struct {
    const char *magic;
    // Given by hand because a signature may hold a zero byte, as the TIFF ones do, where strlen
    // would stop short.
    size_t size;
    const char *kind;
} magics[] = {
    {.magic = "\x89PNG\r\n\x1a\n", .size = 8, .kind = "PNG image"},
    {.magic = "\xff\xd8\xff", .size = 3, .kind = "JPEG image"},
    {.magic = "GIF8", .size = 4, .kind = "GIF image"},
    {.magic = "BM", .size = 2, .kind = "BMP image"},
    {.magic = "II*\0", .size = 4, .kind = "TIFF image"},
    {.magic = "MM\0*", .size = 4, .kind = "TIFF image"},
    {.magic = "%PDF", .size = 4, .kind = "PDF document"},
    {.magic = "PK\x03\x04", .size = 4, .kind = "ZIP archive"},
    {.magic = "\x1f\x8b", .size = 2, .kind = "gzip archive"},
    {.magic = "\xfd"
              "7zXZ",
     .size = 5,
     .kind = "xz archive"},
    {.magic = "7z\xbc\xaf", .size = 4, .kind = "7-Zip archive"},
    {.magic = "!<arch>\n", .size = 8, .kind = "static library (ar archive)"},
    {.magic = "\xcf\xfa\xed\xfe", .size = 4, .kind = "Mach-O file (macOS)"},
    {.magic = "#!", .size = 2, .kind = "script"},
};

// Bytes past the end count as zero, so a short head needs no test at each call. The width is at
// most 4, the size of the result; the bytes 03 00 give 3.
uint32_t little(const std::string &bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width && at + i < bytes.size(); ++i) {
        value |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

bool looksLikeText(const std::string &head) {
    for (char c : head) {
        // Compared unsigned, so bytes from 0x80 up pass and UTF-8 counts as text; where char is
        // signed they would be negative and fail as control characters.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') {
            return false;
        }
    }
    return true;
}

std::string notModule(const std::string &kind) {
    return "not a module file: " + kind;
}

#if defined(_WIN32)
const bool windowsBuild = true;
#else
const bool windowsBuild = false;
#endif

// Starts with a semicolon because it is added to the end of a message that already names the kind
// of file.
const char *const otherValidator =
    windowsBuild ? "; check it with morvane-validate, the native validator"
                 : "; check it with morvane-validate.exe, the Windows validator "
                   "(on Linux: wine morvane-validate.exe FILE)";

common::Failure elfKind(const std::string &head) {
    // Twenty bytes cover the class, the byte order and the type field at 16. Later fields may lie
    // past a short head and then read as zero.
    if (head.size() < 20) {
        return notModule("a cut-off ELF file");
    }
    uint32_t type = little(head, 16, 2);
    // A program built position-independent is a shared object that names
    // its interpreter.
    uint32_t headers = little(head, 0x20, 4), size = little(head, 0x36, 2),
             count = little(head, 0x38, 2);
    for (uint32_t i = 0; type == 3 && size != 0 && i < count; ++i) {
        // An interpreter entry turns type 3 into 2, which also ends the loop. Program headers
        // beyond the bytes in head read as zero and match nothing.
        type = little(head, headers + i * size, 4) == 3 ? 2 : type; // PT_INTERP
    }
    std::string kind = type == 1   ? "an ELF object file"
                       : type == 2 ? "an ELF executable"
                       : type == 3 ? "an ELF shared object"
                                   : "an ELF file";
    // The Windows build turns away each ELF file here, so its class and type matter only to the
    // other build.
    if (windowsBuild) {
        return notModule(kind + ", a module for Linux, not Windows" + otherValidator);
    }
    if (head[4] != 2 || head[5] != 1) {
        return notModule(kind + ", not 64-bit little-endian");
    }
    if (type != 3) {
        return notModule(kind + ", not a shared object");
    }
    return std::nullopt;
}

common::Failure peKind(const std::string &peHeader) {
    // Also taken when the header is empty because no PE offset could be followed. The signature's
    // length is given since it ends in two zero bytes.
    if (peHeader.size() < 24 || peHeader.compare(0, 4, std::string("PE\0\0", 4)) != 0) {
        return notModule("a DOS program");
    }
    // The characteristics lie 18 bytes into the COFF header, which follows the 4-byte signature;
    // 0x2000 is the DLL flag.
    bool dll = (little(peHeader, 22, 2) & 0x2000) != 0;
    if (!dll) {
        return notModule("a Windows program, not a DLL");
    }
    if (!windowsBuild) {
        return notModule(std::string("a Windows DLL") + otherValidator);
    }
    return std::nullopt;
}

} // namespace

common::Failure notAModuleBytes(const std::string &head, const std::string &peHeader) {
    if (head.empty()) {
        return notModule("an empty file");
    }
    // compare clamps to the string's length, so a head shorter than four bytes just differs.
    if (head.compare(0, 4,
                     "\x7f"
                     "ELF") == 0) {
        return elfKind(head);
    }
    if (head.compare(0, 2, "MZ") == 0) {
        return peKind(peHeader);
    }
    for (const auto &row : magics) {
        if (head.size() >= row.size && head.compare(0, row.size, row.magic, row.size) == 0) {
            return notModule(row.kind);
        }
    }
    // Comes after the signatures, since a script would pass as text too and get the vaguer name.
    if (looksLikeText(head)) {
        return notModule("a text file");
    }
    char bytes[32];
    // A head shorter than four bytes shows zeros for the rest: a lone 01 prints as 01 00 00 00.
    std::snprintf(bytes, sizeof bytes, "%02x %02x %02x %02x", little(head, 0, 1),
                  little(head, 1, 1), little(head, 2, 1), little(head, 3, 1));
    return notModule(std::string("unknown contents, starting ") + bytes);
}

common::Failure notAModule(const std::string &path) {
    // Looked at before it is opened: opening a FIFO for reading waits for a
    // writer.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return notModule(S_ISDIR(status.st_mode)    ? "a directory"
                         : S_ISFIFO(status.st_mode) ? "a FIFO"
                         : S_ISCHR(status.st_mode)  ? "a device"
#if defined(S_ISBLK)
                         : S_ISBLK(status.st_mode) ? "a device"
#endif
                                                   : "not a regular file");
    }
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    std::string head(4096, '\0'), peHeader(24, '\0');
    // Shrunk to what was read, so that an empty string means an empty file and no padding zeros
    // are taken for contents.
    head.resize(std::fread(head.data(), 1, head.size(), file));
    // Kept at once because the later file calls may change errno. A read that fails after giving
    // some bytes goes on with those.
    int readError = head.empty() && std::ferror(file) != 0 ? errno : 0;
    // The DOS header is 0x40 bytes long and its last four hold the PE header's offset. An offset
    // past the end of the file can still be sought; the read then gives nothing.
    if (head.size() >= 0x40 && head.compare(0, 2, "MZ") == 0 &&
        std::fseek(file, long(little(head, 0x3c, 4)), SEEK_SET) == 0) {
        peHeader.resize(std::fread(peHeader.data(), 1, peHeader.size(), file));
    } else {
        // The buffer was made with 24 zeros, which must not pass for bytes of the file.
        peHeader.clear();
    }
    std::fclose(file);
    if (readError != 0) {
        return "cannot read " + path + ": " + std::strerror(readError);
    }
    return notAModuleBytes(head, peHeader);
}

} // namespace validate
