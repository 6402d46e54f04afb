// The binary framing of scene data: blocks of a 4-byte ID and a 4-byte
// big-endian length, values as 4-byte big-endian words, texts 0-ended.
#include "hostsim/scene/scenestate.h"

#include <cstring>

namespace hostsim {

namespace {

uint32_t bigEndian(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool inTable(const LWBlockIdent *table, LWID id) {
    for (; table != nullptr && table->id != 0; ++table) {
        if (table->id == id) {
            return true;
        }
    }
    return false;
}

// ---- writing ----

void putU4(SceneOutput &out, uint32_t v) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.put(bytes, 4);
}

void beginBlk(SceneOutput &out, const LWBlockIdent *block, bool leaf) {
    putU4(out, block != nullptr ? block->id : 0);
    out.open.push_back(SceneOutput::Open{out.bytes.size(), leaf});
    putU4(out, 0);
}

void writeFP(SceneOutput &out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU4(out, bits);
}

void writeStr(SceneOutput &out, const char *text) {
    out.put(text, std::strlen(text) + 1);
}

// The block's length goes where beginBlk left room for it.
void endBlk(SceneOutput &out) {
    size_t at = out.open.back().lengthAt;
    out.open.pop_back();
    uint32_t length = uint32_t(out.bytes.size() - at - 4);
    for (int i = 0; i < 4; ++i) {
        out.bytes[at + size_t(i)] = static_cast<unsigned char>(length >> (24 - 8 * i));
    }
}

void finish(SceneOutput &) {}

// ---- reading ----

LWID findBlk(SceneInput &in, const LWBlockIdent *table) {
    size_t end = in.open.empty() ? in.size : in.open.back().end;
    while (in.pos < end) {
        if (end - in.pos < 8) {
            in.fail("a block header cut off");
            return 0;
        }
        LWID id = bigEndian(in.data + in.pos);
        uint32_t length = bigEndian(in.data + in.pos + 4);
        size_t content = in.pos + 8;
        if (length > end - content) {
            in.fail("block length " + std::to_string(length) + " runs past its enclosing block");
            return 0;
        }
        if (id != 0 && inTable(table, id)) {
            if (in.open.size() >= sceneMaxDepth) {
                in.fail("blocks nested deeper than " + std::to_string(sceneMaxDepth));
                return 0;
            }
            in.open.push_back(SceneInput::Open{content + length, false, false});
            in.pos = content;
            return id;
        }
        in.pos = content + length;
    }
    return 0;
}

void leaveBlk(SceneInput &in) {
    in.pos = in.open.back().end;
    in.open.pop_back();
}

int readU4(SceneInput &in, uint32_t *values, int count) {
    size_t available = (in.open.back().end - in.pos) / 4;
    size_t n = size_t(count) < available ? size_t(count) : available;
    for (size_t i = 0; i < n; ++i) {
        values[i] = bigEndian(in.data + in.pos);
        in.pos += 4;
    }
    return int(n);
}

int readFP(SceneInput &in, float *values, int count) {
    static_assert(sizeof(float) == sizeof(uint32_t), "floats are read as their bits");
    uint32_t bits[16];
    int total = 0;
    while (total < count) {
        int want = count - total < 16 ? count - total : 16;
        int got = readU4(in, bits, want);
        std::memcpy(values + total, bits, size_t(got) * 4);
        total += got;
        if (got < want) {
            break;
        }
    }
    return total;
}

int readStr(SceneInput &in, char *text, int length) {
    size_t end = in.open.back().end;
    const void *zero = std::memchr(in.data + in.pos, 0, end - in.pos);
    if (zero == nullptr) {
        return 0;
    }
    size_t textLength = size_t(static_cast<const unsigned char *>(zero) - (in.data + in.pos));
    size_t kept = textLength < size_t(length) - 1 ? textLength : size_t(length) - 1;
    std::memcpy(text, in.data + in.pos, kept);
    text[kept] = '\0';
    in.pos += textLength + 1;
    return 1;
}

} // namespace

const SceneFraming binaryFraming = {
    "binary scene data", // name
    LWIO_OBJECT,         // ioMode
    beginBlk,            // beginBlk
    putU4,               // writeU4
    writeFP,             // writeFP
    writeStr,            // writeStr
    endBlk,              // endBlk
    finish,              // finish
    findBlk,             // findBlk
    leaveBlk,            // leaveBlk
    readU4,              // readU4
    readFP,              // readFP
    readStr,             // readStr
};

} // namespace hostsim
