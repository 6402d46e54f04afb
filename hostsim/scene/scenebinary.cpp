// The binary framing of scene data: blocks of a 4-byte ID and a 4-byte
// big-endian length, values as big-endian words of their size, texts 0-ended.
#include "hostsim/scene/scenestate.h"

#include <cstring>

namespace hostsim {

namespace {

uint32_t bigEndian(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t bigEndian(const unsigned char *p, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        v = v << 8 | p[i];
    }
    return v;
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

void putBigEndian(SceneOutput &out, uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) {
        out.bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

void putU4(SceneOutput &out, uint32_t v) {
    putBigEndian(out, v, 4);
}

// The low size bytes are the value's two's complement either way.
void writeInt(SceneOutput &out, int64_t value, int size) {
    putBigEndian(out, uint64_t(value), size);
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

void writeDP(SceneOutput &out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    putBigEndian(out, bits, 8);
}

void writeStr(SceneOutput &out, const char *text) {
    out.put(text, std::strlen(text) + 1);
}

void writeID(SceneOutput &out, const LWBlockIdent *id) {
    putU4(out, id->id);
}

void write(SceneOutput &out, const char *bytes, size_t length) {
    out.put(bytes, length);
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

// Values are read as their bits into an array of elements of their size.
int readBits(SceneInput &in, void *values, int count, int size) {
    size_t available = (in.open.back().end - in.pos) / size_t(size);
    size_t n = size_t(count) < available ? size_t(count) : available;
    unsigned char *to = static_cast<unsigned char *>(values);
    for (size_t i = 0; i < n; ++i) {
        uint64_t v = bigEndian(in.data + in.pos, size);
        if (size == 1) {
            to[i] = static_cast<unsigned char>(v);
        } else if (size == 2) {
            uint16_t e = static_cast<uint16_t>(v);
            std::memcpy(to + 2 * i, &e, 2);
        } else if (size == 4) {
            uint32_t e = static_cast<uint32_t>(v);
            std::memcpy(to + 4 * i, &e, 4);
        } else {
            std::memcpy(to + 8 * i, &v, 8);
        }
        in.pos += size_t(size);
    }
    return int(n);
}

int readInt(SceneInput &in, void *values, int count, int size, bool) {
    return readBits(in, values, count, size);
}

int readFP(SceneInput &in, float *values, int count) {
    static_assert(sizeof(float) == sizeof(uint32_t), "floats are read as their bits");
    return readBits(in, values, count, 4);
}

int readDP(SceneInput &in, double *values, int count) {
    static_assert(sizeof(double) == sizeof(uint64_t), "doubles are read as their bits");
    return readBits(in, values, count, 8);
}

LWID readID(SceneInput &in, const LWBlockIdent *table) {
    uint32_t id = 0;
    if (readBits(in, &id, 1, 4) == 0) {
        return 0;
    }
    return id != 0 && inTable(table, id) ? id : 0;
}

int read(SceneInput &in, char *buffer, int length) {
    size_t available = in.open.back().end - in.pos;
    if (available == 0) {
        return -1;
    }
    size_t n = size_t(length) < available ? size_t(length) : available;
    std::memcpy(buffer, in.data + in.pos, n);
    in.pos += n;
    return int(n);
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
    writeInt,            // writeInt
    writeFP,             // writeFP
    writeDP,             // writeDP
    writeStr,            // writeStr
    writeID,             // writeID
    write,               // write
    endBlk,              // endBlk
    finish,              // finish
    findBlk,             // findBlk
    leaveBlk,            // leaveBlk
    readInt,             // readInt
    readFP,              // readFP
    readDP,              // readDP
    readStr,             // readStr
    readID,              // readID
    read,                // read
};

} // namespace hostsim
