// The text framing of scene data: a line per block, indented by level, with
// a non-leaf block's contents between "{" and "}" and values in text.
#include "hostsim/scene/scenestate.h"

#include <charconv>
#include <cstring>

namespace hostsim {

namespace {

// '\r' counts as a blank, so lines ending in "\r\n" read like those ending in '\n'. '\n' itself is
// left out because line ends carry meaning in this framing.
bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Bytes that end a bare word: blanks, line ends, quotes and braces.
bool endsWord(unsigned char c) {
    return isBlank(c) || c == '\n' || c == '"' || c == '{' || c == '}';
}

// The token is a slice of the data without a terminator, so lengths are compared before bytes, and
// case matters. An entry with ID 0 ends the table, which is why 0 can stand for no match.
LWID idOfToken(const LWBlockIdent *table, const unsigned char *token, size_t length) {
    for (; table != nullptr && table->id != 0; ++table) {
        if (table->token != nullptr && std::strlen(table->token) == length &&
            std::memcmp(table->token, token, length) == 0) {
            return table->id;
        }
    }
    return 0;
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// ---- writing ----

void indent(SceneOutput &out) {
    // The depth comes from out.open, so beginBlk calls this before pushing its block and endBlk
    // after popping it. That puts a token and its '}' in the same column.
    out.bytes.insert(out.bytes.end(), 2 * out.open.size(), ' ');
}

void closeValueLine(SceneOutput &out) {
    if (out.valueLine) {
        out.bytes.push_back('\n');
        out.valueLine = false;
    }
}

// On a leaf's own line values follow its token; elsewhere they get a '=' line.
void startValue(SceneOutput &out) {
    // One level deep, writing 5 and then 6 into a non-leaf block gives "  = 5 6": only the first
    // value finds valueLine false. For a leaf, beginBlk has already set it, so no '=' appears.
    if (!out.valueLine) {
        indent(out);
        out.bytes.push_back('=');
        out.valueLine = true;
    }
    out.bytes.push_back(' ');
}

void beginBlk(SceneOutput &out, const LWBlockIdent *block, bool leaf) {
    closeValueLine(out);
    indent(out);
    const char *token = block != nullptr && block->token != nullptr ? block->token : "_";
    out.put(token, std::strlen(token));
    out.open.push_back(SceneOutput::Open{0, leaf});
    if (leaf) {
        // The leaf's line is left unfinished so that values can follow the token; endBlk writes
        // its '\n'.
        out.valueLine = true;
    } else {
        out.put(" {\n", 3);
    }
}

template <typename T>
void writeNumber(SceneOutput &out, T value) {
    // to_chars adds no terminator, so the length comes from the end pointer it returns. The
    // longest results, 20 characters for an int64_t and 24 for a double, fit.
    char text[32];
    startValue(out);
    out.put(text, size_t(std::to_chars(text, text + sizeof text, value).ptr - text));
}

void writeInt(SceneOutput &out, int64_t value, int) {
    writeNumber(out, value);
}

// Printed as a float, not widened: 0.1f becomes "0.1", where the same value as a double would need
// "0.10000000149011612".
void writeFP(SceneOutput &out, float value) {
    writeNumber(out, value);
}

void writeDP(SceneOutput &out, double value) {
    writeNumber(out, value);
}

void putQuoted(SceneOutput &out, const char *text) {
    static const char hex[] = "0123456789ABCDEF";
    out.bytes.push_back('"');
    for (const char *s = text; *s != '\0'; ++s) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // pass for control bytes below.
        unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            out.bytes.push_back('\\');
            out.bytes.push_back(c);
        } else if (c < 0x20 || c == 0x7F) {
            // A newline, 0x0A, becomes \x0A: the high half is 0 and the low half 10, digit 'A'.
            // Left raw it would split the line, and scanText stops at a line end.
            const unsigned char escape[4] = {'\\', 'x', static_cast<unsigned char>(hex[c >> 4]),
                                             static_cast<unsigned char>(hex[c & 15])};
            out.put(escape, 4);
        } else {
            out.bytes.push_back(c);
        }
    }
    out.bytes.push_back('"');
}

void writeStr(SceneOutput &out, const char *text) {
    startValue(out);
    putQuoted(out, text);
}

void writeID(SceneOutput &out, const LWBlockIdent *id) {
    const char *token = id->token != nullptr ? id->token : "_";
    startValue(out);
    out.put(token, std::strlen(token));
}

// A line of its own, as the host makes one of each write; a leaf has only
// its own line.
void write(SceneOutput &out, const char *bytes, size_t) {
    bool leaf = !out.open.empty() && out.open.back().leaf;
    if (!leaf) {
        // A '=' line already begun is ended first and the new one is ended below, so the raw bytes
        // share it with no other value.
        closeValueLine(out);
    }
    startValue(out);
    out.bytes.push_back('|');
    putQuoted(out, bytes);
    if (!leaf) {
        closeValueLine(out);
    }
}

void endBlk(SceneOutput &out) {
    // Needs an open block, as back() on an empty stack is undefined. For a leaf, ending its line
    // is all the closing there is.
    bool leaf = out.open.back().leaf;
    out.open.pop_back();
    closeValueLine(out);
    if (!leaf) {
        indent(out);
        out.put("}\n", 2);
    }
}

void finish(SceneOutput &out) {
    closeValueLine(out);
}

// ---- reading ----

bool atLineEnd(const SceneInput &in) {
    return in.pos >= in.size || in.data[in.pos] == '\n';
}

void skipBlanks(SceneInput &in) {
    while (in.pos < in.size && isBlank(in.data[in.pos])) {
        ++in.pos;
    }
}

void skipBlankLines(SceneInput &in) {
    // Unlike skipBlanks this crosses line ends, so it belongs between lines; inside a leaf it
    // would run on into the next block's line.
    while (in.pos < in.size && (isBlank(in.data[in.pos]) || in.data[in.pos] == '\n')) {
        ++in.pos;
    }
}

// at is on an opening quote; on success it is moved past the closing one.
bool scanText(const SceneInput &in, size_t &at) {
    for (size_t i = at + 1; i < in.size && in.data[i] != '\n'; ++i) {
        if (in.data[i] == '\\') {
            // The byte after a backslash is passed unread, so \" does not end the text. Whether
            // the escape is valid is left to unquote.
            ++i;
            if (i >= in.size || in.data[i] == '\n') {
                return false;
            }
        } else if (in.data[i] == '"') {
            at = i + 1;
            return true;
        }
    }
    return false;
}

size_t scanWord(const SceneInput &in, size_t at) {
    while (at < in.size && !endsWord(in.data[at])) {
        ++at;
    }
    return at;
}

// Passes over the values left on the line and its line end.
bool skipLine(SceneInput &in) {
    for (;;) {
        skipBlanks(in);
        if (atLineEnd(in)) {
            if (in.pos < in.size) {
                ++in.pos;
            }
            return true;
        }
        unsigned char c = in.data[in.pos];
        if (c == '"') {
            if (!scanText(in, in.pos)) {
                in.fail("a text without its closing quote");
                return false;
            }
        } else if (c == '{' || c == '}') {
            in.fail("a brace among values");
            return false;
        } else {
            // For raw bytes such as |"abc" the word is just '|'; the next round passes the quoted
            // part.
            in.pos = scanWord(in, in.pos);
        }
    }
}

bool finishLine(SceneInput &in, const char *after) {
    skipBlanks(in);
    if (!atLineEnd(in)) {
        in.fail(std::string("text after ") + after);
        return false;
    }
    if (in.pos < in.size) {
        ++in.pos;
    }
    return true;
}

// Passes over lines until depth blocks have been closed.
bool skipNested(SceneInput &in, size_t depth) {
    // Levels are counted in a loop, so deep nesting costs no stack. With depth 1, the lines "B 1",
    // "C {", "}" and "}" take the count through 1, 2, 1 and 0.
    while (depth > 0) {
        skipBlankLines(in);
        if (in.pos >= in.size) {
            in.fail("a block without its closing '}'");
            return false;
        }
        unsigned char c = in.data[in.pos];
        if (c == '}') {
            ++in.pos;
            if (!finishLine(in, "'}'")) {
                return false;
            }
            --depth;
        } else if (c == '=') {
            ++in.pos;
            if (!skipLine(in)) {
                return false;
            }
        } else if (c == '{' || c == '"') {
            in.fail("a line that is not a block");
            return false;
        } else {
            in.pos = scanWord(in, in.pos);
            skipBlanks(in);
            if (in.pos < in.size && in.data[in.pos] == '{') {
                ++in.pos;
                if (!finishLine(in, "'{'")) {
                    return false;
                }
                // The block being skipped is not in in.open, so the sum is the level of the block
                // just opened: with 3 entered blocks and depth going from 1 to 2, it is 5.
                if (in.open.size() + ++depth > sceneMaxDepth) {
                    in.fail("blocks nested deeper than " + std::to_string(sceneMaxDepth));
                    return false;
                }
            } else if (!skipLine(in)) {
                return false;
            }
        }
    }
    return true;
}

// Searches forward only, so a block passed over cannot be found by a later call. The result is 0
// at the enclosing '}', at the end of the data and on bad data; in.error tells the last apart.
LWID findBlk(SceneInput &in, const LWBlockIdent *table) {
    if (!in.open.empty()) {
        if (in.open.back().leaf) {
            return 0; // a leaf holds no blocks
        }
        if (in.open.back().valueLine) {
            // Cleared because skipLine moves on to a fresh line; a flag left set would make
            // leaveBlk skip one line too many.
            in.open.back().valueLine = false;
            if (!skipLine(in)) {
                return 0;
            }
        }
    }
    for (;;) {
        skipBlankLines(in);
        if (in.pos >= in.size) {
            if (!in.open.empty()) {
                in.fail("a block without its closing '}'");
            }
            return 0;
        }
        unsigned char c = in.data[in.pos];
        if (c == '}') {
            if (in.open.empty()) {
                in.fail("a '}' without its block");
            }
            return 0; // left for the enclosing block's endBlk
        }
        if (c == '=') {
            ++in.pos;
            if (!skipLine(in)) {
                return 0;
            }
            continue;
        }
        if (c == '{' || c == '"') {
            in.fail("a line that is not a block");
            return 0;
        }
        size_t token = in.pos;
        in.pos = scanWord(in, in.pos);
        size_t tokenEnd = in.pos;
        skipBlanks(in);
        bool leaf = !(in.pos < in.size && in.data[in.pos] == '{');
        if (!leaf) {
            ++in.pos;
            if (!finishLine(in, "'{'")) {
                return 0;
            }
        }
        LWID id = idOfToken(table, in.data + token, tokenEnd - token);
        if (id != 0) {
            if (in.open.size() >= sceneMaxDepth) {
                in.fail("blocks nested deeper than " + std::to_string(sceneMaxDepth));
                return 0;
            }
            in.open.push_back(SceneInput::Open{0, leaf, false});
            return id;
        }
        // The unmatched block's '{' is already behind, so skipNested starts with one level to
        // close.
        if (leaf ? !skipLine(in) : !skipNested(in, 1)) {
            return 0;
        }
    }
}

void leaveBlk(SceneInput &in) {
    // Copied, since pop_back destroys the element. The pop comes before the error check, so each
    // block left lowers the depth even in bad data.
    SceneInput::Open open = in.open.back();
    in.open.pop_back();
    if (!in.error.empty()) {
        return;
    }
    if (open.leaf || open.valueLine) {
        if (!skipLine(in)) {
            return;
        }
    }
    if (!open.leaf) {
        // When findBlk stopped at the '}', this takes just that line; otherwise it first passes
        // the contents nobody read. A failure is kept in in.error, so the result is not needed
        // here.
        skipNested(in, 1);
    }
}

// One value of the current block.
struct Lexeme {
    // Offsets into in.data, with end one past the value: |"abc" at offset 10 has begin 10 and end
    // 16.
    size_t begin, end; // of the value's bytes, quotes included
    bool quoted;       // a text, or raw bytes
    bool raw;          // raw bytes: '|' and a quoted text
};

// Finds the next value of the current block without taking it.
bool nextValue(SceneInput &in, Lexeme &value) {
    // Blanks, '=' marks and empty lines may be passed, but the value itself stays until the caller
    // sets in.pos to value.end. Outside a block there are no values to find.
    if (!in.error.empty() || in.open.empty()) {
        return false;
    }
    SceneInput::Open &open = in.open.back();
    if (open.leaf) {
        skipBlanks(in);
        if (atLineEnd(in)) {
            return false;
        }
    } else {
        // Values run on over neighbouring '=' lines: "= 1 2" followed by "= 3" reads as 1, 2, 3. A
        // nested block or the '}' ends the run.
        for (;;) {
            if (open.valueLine) {
                skipBlanks(in);
                if (!atLineEnd(in)) {
                    break;
                }
                if (in.pos < in.size) {
                    ++in.pos;
                }
                open.valueLine = false;
            }
            skipBlankLines(in);
            if (in.pos < in.size && in.data[in.pos] == '=') {
                ++in.pos;
                open.valueLine = true;
                continue;
            }
            return false;
        }
    }
    unsigned char c = in.data[in.pos];
    bool raw = c == '|' && in.pos + 1 < in.size && in.data[in.pos + 1] == '"';
    if (c == '"' || raw) {
        size_t end = in.pos + (raw ? 1 : 0);
        if (!scanText(in, end)) {
            in.fail("a text without its closing quote");
            return false;
        }
        value = Lexeme{in.pos, end, true, raw};
        return true;
    }
    if (c == '{' || c == '}') {
        in.fail("a brace among values");
        return false;
    }
    value = Lexeme{in.pos, scanWord(in, in.pos), false, false};
    return true;
}

// The next value of the block as a number, taken only when it is one.
template <typename T>
bool nextNumber(SceneInput &in, T &number, Lexeme &value) {
    if (!nextValue(in, value) || value.quoted) {
        return false;
    }
    const char *begin = reinterpret_cast<const char *>(in.data + value.begin);
    const char *end = reinterpret_cast<const char *>(in.data + value.end);
    std::from_chars_result result = std::from_chars(begin, end, number);
    // The whole word must be the number: "12abc" parses as 12 but stops short of end, so it is
    // refused and stays in place.
    return result.ec == std::errc() && result.ptr == end;
}

template <typename T>
int readNumbers(SceneInput &in, T *values, int count) {
    int n = 0;
    Lexeme value;
    // Parsing goes into a local, so a refused word such as "12abc" does not touch the caller's
    // element.
    T number;
    while (n < count && nextNumber(in, number, value)) {
        values[n++] = number;
        in.pos = value.end;
    }
    return n;
}

// Each number is taken only when it fits the element type.
int readInt(SceneInput &in, void *values, int count, int size, bool isSigned) {
    const int bits = 8 * size;
    unsigned char *to = static_cast<unsigned char *>(values);
    int n = 0;
    for (Lexeme value; n < count; ++n) {
        uint64_t bitsOf;
        if (isSigned) {
            int64_t v;
            if (!nextNumber(in, v, value) || v < -(int64_t(1) << (bits - 1)) ||
                v >= int64_t(1) << (bits - 1)) {
                break;
            }
            bitsOf = uint64_t(v);
        } else if (!nextNumber(in, bitsOf, value) || bitsOf >> bits != 0) {
            // For size 1, 255 >> 8 is 0 and is accepted, while 256 >> 8 is 1 and ends the read
            // here. The signed branch likewise accepts -128 to 127.
            break;
        }
        in.pos = value.end;
        if (size == 1) {
            // The low byte keeps the two's complement form, so -2 is stored as 0xFE.
            to[n] = static_cast<unsigned char>(bitsOf);
        } else if (size == 2) {
            // An integer of the element's own width puts the bytes in the host's order; memcpy
            // then stores them without assuming the element's type.
            uint16_t e = static_cast<uint16_t>(bitsOf);
            std::memcpy(to + 2 * n, &e, 2);
        } else {
            uint32_t e = static_cast<uint32_t>(bitsOf);
            std::memcpy(to + 4 * n, &e, 4);
        }
    }
    return n;
}

int readFP(SceneInput &in, float *values, int count) {
    return readNumbers(in, values, count);
}

int readDP(SceneInput &in, double *values, int count) {
    return readNumbers(in, values, count);
}

// The bytes of a quoted text whose quotes are at open and close, unescaped,
// the first room of them into to; false on a bad escape.
bool unquote(const SceneInput &in, size_t open, size_t close, char *to, size_t room, size_t &kept) {
    kept = 0;
    for (size_t i = open + 1; i < close; ++i) {
        unsigned char c = in.data[i];
        if (c == '\\') {
            // scanText accepted this text, so a byte is sure to follow the backslash before the
            // closing quote.
            c = in.data[++i];
            if (c == 'x') {
                int high = i + 2 < close ? hexDigit(in.data[i + 1]) : -1;
                int low = high >= 0 ? hexDigit(in.data[i + 2]) : -1;
                if (low < 0) {
                    return false;
                }
                c = static_cast<unsigned char>(high * 16 + low);
                i += 2;
            }
        }
        // Bytes beyond the room are dropped, but the loop goes on so that a bad escape further
        // along is still found.
        if (kept < room) {
            to[kept++] = static_cast<char>(c);
        }
    }
    return true;
}

int readStr(SceneInput &in, char *text, int length) {
    Lexeme value;
    if (!nextValue(in, value) || !value.quoted || value.raw) {
        return 0;
    }
    size_t kept;
    // length must be at least 1, or the subtraction wraps. With length 4, "Camera" is kept as
    // "Cam", and the whole value is still taken.
    if (!unquote(in, value.begin, value.end - 1, text, size_t(length) - 1, kept)) {
        text[0] = '\0';
        return 0;
    }
    text[kept] = '\0';
    in.pos = value.end;
    return 1;
}

LWID readID(SceneInput &in, const LWBlockIdent *table) {
    Lexeme value;
    if (!nextValue(in, value) || value.quoted) {
        return 0;
    }
    // Unlike a refused number, a token missing from the table is taken too, so reading can go on
    // behind it.
    in.pos = value.end;
    return idOfToken(table, in.data + value.begin, value.end - value.begin);
}

int read(SceneInput &in, char *buffer, int length) {
    Lexeme value;
    if (!nextValue(in, value) || !value.raw) {
        // -1 keeps the absence of raw bytes apart from an empty |"", which gives 0.
        return -1;
    }
    size_t kept;
    if (!unquote(in, value.begin + 1, value.end - 1, buffer, size_t(length), kept)) {
        return -1;
    }
    in.pos = value.end;
    return int(kept);
}

} // namespace

// Entries are matched by position, so a change to the field order of SceneFraming has to be made
// here too.
const SceneFraming textFraming = {
    "text scene data", // name
    LWIO_SCENE,        // ioMode
    beginBlk,          // beginBlk
    writeInt,          // writeInt
    writeFP,           // writeFP
    writeDP,           // writeDP
    writeStr,          // writeStr
    writeID,           // writeID
    write,             // write
    endBlk,            // endBlk
    finish,            // finish
    findBlk,           // findBlk
    leaveBlk,          // leaveBlk
    readInt,           // readInt
    readFP,            // readFP
    readDP,            // readDP
    readStr,           // readStr
    readID,            // readID
    read,              // read
};

} // namespace hostsim
