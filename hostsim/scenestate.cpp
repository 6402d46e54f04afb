/*
 * Writes and reads nested blocks of values through the host's save and load callbacks, in a binary
 * or a text form chosen at construction. Each callback gets its SceneWriter or SceneReader back
 * from self and branches on form_. The writer appends to out_ and keeps the open blocks on a
 * stack, filling in a length or adding a brace as each one closes. The reader moves pos_ forward
 * through the data, entering blocks with findBlk and leaving them with endBlk, and reads values
 * only inside an entered block. Its first error is kept, after which searches and reads deliver
 * nothing while endBlk still unwinds the stack.
 */
#include "scenestate.h"

#include "hostcalls.h"

#include <charconv>
#include <cstring>

namespace hostsim {

namespace {

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Bytes that end a bare word: blanks, line ends, quotes and braces.
bool endsWord(unsigned char c) {
    return isBlank(c) || c == '\n' || c == '"' || c == '{' || c == '}';
}

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit an
// int. The bytes 00 00 01 02 give 258. Callers must have checked that 4 bytes are there.
uint32_t bigEndian(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The entry with ID 0 ends the table, so 0 itself is not found; a null table holds nothing.
bool inTable(const LWBlockIdent *table, LWID id) {
    for (; table != nullptr && table->id != 0; ++table) {
        if (table->id == id) {
            return true;
        }
    }
    return false;
}

LWID idOfToken(const LWBlockIdent *table, const unsigned char *token, size_t length) {
    for (; table != nullptr && table->id != 0; ++table) {
        if (table->token != nullptr && std::strlen(table->token) == length &&
            std::memcmp(table->token, token, length) == 0) {
            return table->id;
        }
    }
    return 0;
}

// Both letter cases are accepted, although writeStr produces upper case. Callers test for -1
// before combining digits.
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

} // namespace

// ---- writing ----

SceneWriter::SceneWriter(SceneForm form) : form_(form) {
    state_.ioMode = form == SceneForm::Binary ? LWIO_OBJECT : LWIO_SCENE;
    // The callbacks cast this pointer back to the writer, so the state is usable only while this
    // very object lives.
    state_.writeData = this;
    armTraps(&state_, saveStateLayout);
    serve<writeU4>(state_, &LWSaveState::writeU4, saveStateLayout);
    serve<writeFP>(state_, &LWSaveState::writeFP, saveStateLayout);
    serve<writeStr>(state_, &LWSaveState::writeStr, saveStateLayout);
    serve<beginBlk>(state_, &LWSaveState::beginBlk, saveStateLayout);
    serve<endBlk>(state_, &LWSaveState::endBlk, saveStateLayout);
}

void SceneWriter::put(const void *data, size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    out_.insert(out_.end(), bytes, bytes + size);
}

void SceneWriter::putU4(uint32_t v) {
    // Most significant byte first, the reverse of bigEndian: 258 becomes 00 00 01 02.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    put(bytes, 4);
}

void SceneWriter::indent() {
    out_.insert(out_.end(), 2 * open_.size(), ' ');
}

void SceneWriter::closeValueLine() {
    // valueLine_ is set only by the text form and means that a line still lacks its '\n', so
    // binary callers pass through here without effect.
    if (valueLine_) {
        out_.push_back('\n');
        valueLine_ = false;
    }
}

// On a leaf's own line values follow its token; elsewhere they get a '=' line.
void SceneWriter::startTextValue() {
    if (!valueLine_) {
        indent();
        out_.push_back('=');
        valueLine_ = true;
    }
    out_.push_back(' ');
}

void SceneWriter::beginBlk(void *self, const LWBlockIdent *block, int leaf) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    if (w.form_ == SceneForm::Binary) {
        w.putU4(block != nullptr ? block->id : 0);
        // The place of the length is noted after the ID and before four zero bytes are put there
        // for close to fill in. For a first block the ID is at 0, lengthAt is 4 and the content
        // starts at 8.
        w.open_.push_back(Open{w.out_.size(), leaf != 0});
        w.putU4(0);
        return;
    }
    w.closeValueLine();
    w.indent();
    // A block line needs a word at its start, and "_" fills in for a missing token. Readers pass
    // over such a block unless their table holds that token.
    const char *token = block != nullptr && block->token != nullptr ? block->token : "_";
    w.put(token, std::strlen(token));
    w.open_.push_back(Open{0, leaf != 0});
    if (leaf != 0) {
        w.valueLine_ = true;
    } else {
        w.put(" {\n", 3);
    }
}

void SceneWriter::writeU4(void *self, const uint32_t *values, int count) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    // A null pointer or a count of zero or less writes nothing, not even the start of a '=' line.
    for (int i = 0; values != nullptr && i < count; ++i) {
        if (w.form_ == SceneForm::Binary) {
            w.putU4(values[i]);
            continue;
        }
        char text[16];
        w.startTextValue();
        w.put(text, size_t(std::to_chars(text, text + sizeof text, values[i]).ptr - text));
    }
}

void SceneWriter::writeFP(void *self, const float *values, int count) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    for (int i = 0; values != nullptr && i < count; ++i) {
        if (w.form_ == SceneForm::Binary) {
            uint32_t bits;
            // The bits are copied rather than the value converted: 1.0f is 0x3F800000 and is
            // written as 3F 80 00 00.
            std::memcpy(&bits, &values[i], 4);
            w.putU4(bits);
            continue;
        }
        char text[32];
        w.startTextValue();
        w.put(text, size_t(std::to_chars(text, text + sizeof text, values[i]).ptr - text));
    }
}

void SceneWriter::writeStr(void *self, const char *text) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    const char *s = text != nullptr ? text : "";
    if (w.form_ == SceneForm::Binary) {
        // The extra byte is the terminating zero, by which binaryText finds the end.
        w.put(s, std::strlen(s) + 1);
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    w.startTextValue();
    w.out_.push_back('"');
    for (; *s != '\0'; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        // Both bytes have a meaning inside quotes, so a backslash goes before them; scanText
        // relies on this to find the real closing quote.
        if (c == '"' || c == '\\') {
            w.out_.push_back('\\');
            w.out_.push_back(c);
        } else if (c < 0x20 || c == 0x7F) {
            const unsigned char escape[4] = {'\\', 'x', static_cast<unsigned char>(hex[c >> 4]),
                                             static_cast<unsigned char>(hex[c & 15])};
            w.put(escape, 4);
        } else {
            w.out_.push_back(c);
        }
    }
    w.out_.push_back('"');
}

// Works on the vector it is given, so that bytes can close blocks in a copy. depth is the number
// of blocks around this one.
void SceneWriter::close(std::vector<unsigned char> &out, const Open &open, size_t depth) const {
    if (form_ == SceneForm::Binary) {
        // The 4 bytes of the length field do not count themselves: with lengthAt 4 and 20 bytes in
        // out, the length is 12.
        uint32_t length = uint32_t(out.size() - open.lengthAt - 4);
        for (int i = 0; i < 4; ++i) {
            out[open.lengthAt + size_t(i)] = static_cast<unsigned char>(length >> (24 - 8 * i));
        }
    } else if (!open.leaf) {
        out.insert(out.end(), 2 * depth, ' ');
        out.push_back('}');
        out.push_back('\n');
    }
}

void SceneWriter::endBlk(void *self) {
    SceneWriter &w = *static_cast<SceneWriter *>(self);
    if (w.open_.empty()) {
        // An endBlk without a matching beginBlk is ignored.
        return;
    }
    Open open = w.open_.back();
    w.open_.pop_back();
    // The unfinished line must end before the '}' is added; for a text leaf this is the whole
    // closing. After the pop, open_.size() is the level at which beginBlk indented the token.
    w.closeValueLine();
    w.close(w.out_, open, w.open_.size());
}

std::vector<unsigned char> SceneWriter::bytes() const {
    // The open blocks are closed in a copy, so writing can go on afterwards.
    std::vector<unsigned char> out = out_;
    if (valueLine_) {
        out.push_back('\n');
    }
    // Innermost first, so that the braces nest properly. Testing before the decrement lets the
    // unsigned i reach 0 without wrapping, and i is also the number of blocks around open_[i].
    for (size_t i = open_.size(); i-- > 0;) {
        close(out, open_[i], i);
    }
    return out;
}

// ---- reading ----

SceneReader::SceneReader(SceneForm form, const unsigned char *data, size_t size)
    : form_(form), data_(data), size_(data != nullptr ? size : 0) {
    state_.ioMode = form == SceneForm::Binary ? LWIO_OBJECT : LWIO_SCENE;
    state_.readData = this;
    armTraps(&state_, loadStateLayout);
    serve<readU4>(state_, &LWLoadState::readU4, loadStateLayout);
    serve<readFP>(state_, &LWLoadState::readFP, loadStateLayout);
    serve<readStr>(state_, &LWLoadState::readStr, loadStateLayout);
    serve<findBlk>(state_, &LWLoadState::findBlk, loadStateLayout);
    serve<endBlk>(state_, &LWLoadState::endBlk, loadStateLayout);
}

void SceneReader::fail(const std::string &what) {
    // Later errors tend to follow from the first, so only that one is kept. pos_ goes into the
    // message, so callers must fail before moving on.
    if (error_.empty()) {
        error_ = (form_ == SceneForm::Binary ? "binary scene data: " : "text scene data: ") + what +
                 " at byte " + std::to_string(pos_);
    }
}

LWID SceneReader::findBlk(void *self, const LWBlockIdent *table) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    // Returning 0 after an error ends a caller's search loop instead of letting it go on in bad
    // data.
    if (!r.error_.empty()) {
        return 0;
    }
    return r.form_ == SceneForm::Binary ? r.binaryFind(table) : r.textFind(table);
}

void SceneReader::endBlk(void *self) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    // No error check here: both ways of ending pop the block, so a caller's findBlk and endBlk
    // calls stay paired.
    if (r.form_ == SceneForm::Binary) {
        r.binaryEnd();
    } else {
        r.textEnd();
    }
}

int SceneReader::readU4(void *self, uint32_t *values, int count) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    return r.form_ == SceneForm::Binary ? r.binaryWords(values, count)
                                        : r.textNumbers(values, count);
}

int SceneReader::readFP(void *self, float *values, int count) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    if (r.form_ == SceneForm::Text) {
        return r.textNumbers(values, count);
    }
    static_assert(sizeof(float) == sizeof(uint32_t), "floats are read as their bits");
    uint32_t bits[16];
    int total = 0;
    // Words are fetched in batches of up to 16 and copied over as float bits; a count of 20 takes
    // 16 and then 4. A short batch means the block has run out.
    while (values != nullptr && total < count) {
        int want = count - total < 16 ? count - total : 16;
        int got = r.binaryWords(bits, want);
        std::memcpy(values + total, bits, size_t(got) * 4);
        total += got;
        if (got < want) {
            break;
        }
    }
    return total;
}

int SceneReader::readStr(void *self, char *text, int length) {
    SceneReader &r = *static_cast<SceneReader *>(self);
    if (text != nullptr && length > 0) {
        // Emptied beforehand, so a read that finds no text still leaves a terminated one.
        text[0] = '\0';
    }
    return r.form_ == SceneForm::Binary ? r.binaryText(text, length) : r.textText(text, length);
}

// -- binary --

LWID SceneReader::binaryFind(const LWBlockIdent *table) {
    // Bytes at pos_ are taken for a block header, so in this form the values ahead of a block must
    // be read before it is searched for.
    size_t end = open_.empty() ? size_ : open_.back().end;
    while (pos_ < end) {
        if (end - pos_ < 8) {
            fail("a block header cut off");
            return 0;
        }
        LWID id = bigEndian(data_ + pos_);
        uint32_t length = bigEndian(data_ + pos_ + 4);
        size_t content = pos_ + 8;
        // Compared by subtraction, as adding the length to content could overflow. content is not
        // past end, because at least 8 bytes were left. With end 20 and content 8, a length up to
        // 12 fits.
        if (length > end - content) {
            fail("block length " + std::to_string(length) + " runs past its enclosing block");
            return 0;
        }
        if (id != 0 && inTable(table, id)) {
            if (open_.size() >= sceneMaxDepth) {
                fail("blocks nested deeper than " + std::to_string(sceneMaxDepth));
                return 0;
            }
            // The leaf flag is false because the binary form does not record it.
            open_.push_back(Open{content + length, false, false});
            pos_ = content;
            return id;
        }
        // An unmatched block is passed whole, without a look at its contents.
        pos_ = content + length;
    }
    return 0;
}

void SceneReader::binaryEnd() {
    if (!open_.empty()) {
        // Jumps to the recorded end, so values or blocks left unread do not disturb the next
        // search.
        pos_ = open_.back().end;
        open_.pop_back();
    }
}

int SceneReader::binaryWords(uint32_t *values, int count) {
    if (!error_.empty() || open_.empty() || values == nullptr || count <= 0) {
        return 0;
    }
    // Only whole words count: with 10 bytes left, 2 words can be read and 2 bytes stay behind.
    size_t available = (open_.back().end - pos_) / 4;
    size_t n = size_t(count) < available ? size_t(count) : available;
    for (size_t i = 0; i < n; ++i) {
        values[i] = bigEndian(data_ + pos_);
        pos_ += 4;
    }
    return int(n);
}

int SceneReader::binaryText(char *text, int length) {
    if (!error_.empty() || open_.empty() || text == nullptr || length <= 0) {
        return 0;
    }
    size_t end = open_.back().end;
    // The search stops at the block's end, so a text lacking its zero byte is refused rather than
    // read on into the next block.
    const void *zero = std::memchr(data_ + pos_, 0, end - pos_);
    if (zero == nullptr) {
        return 0;
    }
    size_t textLength = size_t(static_cast<const unsigned char *>(zero) - (data_ + pos_));
    // One byte is kept for the terminator: with length 4, "Camera" is cut to "Cam". pos_ still
    // moves by 7, past the whole text and its zero.
    size_t kept = textLength < size_t(length) - 1 ? textLength : size_t(length) - 1;
    std::memcpy(text, data_ + pos_, kept);
    text[kept] = '\0';
    pos_ += textLength + 1;
    return 1;
}

// -- text --

bool SceneReader::atLineEnd() const {
    // The end of the data counts as a line end, so the last line may lack its '\n'.
    return pos_ >= size_ || data_[pos_] == '\n';
}

void SceneReader::skipBlanks() {
    while (pos_ < size_ && isBlank(data_[pos_])) {
        ++pos_;
    }
}

// at is on an opening quote; on success it is moved past the closing one.
bool SceneReader::scanText(size_t &at) const {
    // at changes only on success, which lets callers pass pos_ itself and still report the opening
    // quote when the text is broken.
    for (size_t i = at + 1; i < size_ && data_[i] != '\n'; ++i) {
        if (data_[i] == '\\') {
            ++i;
            if (i >= size_ || data_[i] == '\n') {
                return false;
            }
        } else if (data_[i] == '"') {
            at = i + 1;
            return true;
        }
    }
    return false;
}

size_t SceneReader::scanWord(size_t at) const {
    // May return at unchanged; callers first rule out the bytes that end a word, so their loops
    // are sure to advance.
    while (at < size_ && !endsWord(data_[at])) {
        ++at;
    }
    return at;
}

// Passes over the values left on the line and its line end.
bool SceneReader::skipLine() {
    for (;;) {
        skipBlanks();
        if (atLineEnd()) {
            if (pos_ < size_) {
                ++pos_;
            }
            return true;
        }
        unsigned char c = data_[pos_];
        if (c == '"') {
            if (!scanText(pos_)) {
                fail("a text without its closing quote");
                return false;
            }
        } else if (c == '{' || c == '}') {
            fail("a brace among values");
            // Also reached for a '}' on the same line as values, since a closing brace needs a
            // line of its own.
            return false;
        } else {
            pos_ = scanWord(pos_);
        }
    }
}

bool SceneReader::finishLine(const char *after) {
    // After a brace only blanks may follow on the line; after names that brace in the message.
    skipBlanks();
    if (!atLineEnd()) {
        fail(std::string("text after ") + after);
        return false;
    }
    if (pos_ < size_) {
        ++pos_;
    }
    return true;
}

// Passes over lines until depth blocks have been closed.
bool SceneReader::skipNested(size_t depth) {
    while (depth > 0) {
        while (pos_ < size_ && (isBlank(data_[pos_]) || data_[pos_] == '\n')) {
            ++pos_;
        }
        if (pos_ >= size_) {
            fail("a block without its closing '}'");
            return false;
        }
        unsigned char c = data_[pos_];
        if (c == '}') {
            ++pos_;
            if (!finishLine("'}'")) {
                return false;
            }
            --depth;
        } else if (c == '=') {
            ++pos_;
            // skipLine passes quoted texts whole, so braces inside them do not upset the count of
            // levels.
            if (!skipLine()) {
                return false;
            }
        } else if (c == '{' || c == '"') {
            fail("a line that is not a block");
            return false;
        } else {
            pos_ = scanWord(pos_);
            skipBlanks();
            if (pos_ < size_ && data_[pos_] == '{') {
                ++pos_;
                if (!finishLine("'{'")) {
                    return false;
                }
                if (open_.size() + ++depth > sceneMaxDepth) {
                    fail("blocks nested deeper than " + std::to_string(sceneMaxDepth));
                    return false;
                }
            } else if (!skipLine()) {
                return false;
            }
        }
    }
    return true;
}

LWID SceneReader::textFind(const LWBlockIdent *table) {
    if (!open_.empty()) {
        if (open_.back().leaf) {
            return 0; // a leaf holds no blocks
        }
        if (open_.back().valueLine) {
            // The rest of a half-read '=' line is passed before the search. The flag goes first,
            // since pos_ will then be on a new line.
            open_.back().valueLine = false;
            if (!skipLine()) {
                return 0;
            }
        }
    }
    for (;;) {
        while (pos_ < size_ && (isBlank(data_[pos_]) || data_[pos_] == '\n')) {
            ++pos_;
        }
        if (pos_ >= size_) {
            if (!open_.empty()) {
                fail("a block without its closing '}'");
            }
            return 0;
        }
        unsigned char c = data_[pos_];
        if (c == '}') {
            if (open_.empty()) {
                fail("a '}' without its block");
            }
            return 0; // left for the enclosing block's endBlk
        }
        if (c == '=') {
            // Values not read before the search are passed over and cannot be read later.
            ++pos_;
            if (!skipLine()) {
                return 0;
            }
            continue;
        }
        if (c == '{' || c == '"') {
            fail("a line that is not a block");
            return 0;
        }
        size_t token = pos_;
        pos_ = scanWord(pos_);
        size_t tokenEnd = pos_;
        skipBlanks();
        // A '{' on the token's own line is the sole mark of a non-leaf block; "Token{" works too,
        // as '{' ends a word.
        bool leaf = !(pos_ < size_ && data_[pos_] == '{');
        if (!leaf) {
            ++pos_;
            if (!finishLine("'{'")) {
                return 0;
            }
        }
        LWID id = idOfToken(table, data_ + token, tokenEnd - token);
        if (id != 0) {
            if (open_.size() >= sceneMaxDepth) {
                fail("blocks nested deeper than " + std::to_string(sceneMaxDepth));
                return 0;
            }
            // The end is left at 0, since a text block is closed by its line end or '}' and not by
            // a known offset.
            open_.push_back(Open{0, leaf, false});
            return id;
        }
        if (leaf ? !skipLine() : !skipNested(1)) {
            return 0;
        }
    }
}

void SceneReader::textEnd() {
    if (open_.empty()) {
        return;
    }
    Open open = open_.back();
    open_.pop_back();
    // After an error pos_ may be anywhere in a line, so only the stack is unwound.
    if (!error_.empty()) {
        return;
    }
    // A leaf is still on its own line, as nextValue does not take the line end; a non-leaf block
    // is inside a line only while valueLine is set.
    if (open.leaf || open.valueLine) {
        if (!skipLine()) {
            return;
        }
    }
    if (!open.leaf) {
        skipNested(1);
    }
}

// Finds the next value of the current block without taking it.
bool SceneReader::nextValue(Lexeme &value) {
    if (!error_.empty() || open_.empty()) {
        return false;
    }
    Open &open = open_.back();
    if (open.leaf) {
        skipBlanks();
        // The line end is left in place, so asking again gives the same answer and textEnd can
        // still pass it.
        if (atLineEnd()) {
            return false;
        }
    } else {
        for (;;) {
            if (open.valueLine) {
                skipBlanks();
                if (!atLineEnd()) {
                    break;
                }
                if (pos_ < size_) {
                    ++pos_;
                }
                open.valueLine = false;
            }
            while (pos_ < size_ && (isBlank(data_[pos_]) || data_[pos_] == '\n')) {
                ++pos_;
            }
            if (pos_ < size_ && data_[pos_] == '=') {
                ++pos_;
                // The flag lives in the open block, so the next call goes on along this line
                // instead of expecting another '='.
                open.valueLine = true;
                continue;
            }
            return false;
        }
    }
    unsigned char c = data_[pos_];
    if (c == '"') {
        size_t end = pos_;
        if (!scanText(end)) {
            fail("a text without its closing quote");
            return false;
        }
        value = Lexeme{pos_, end, true};
        return true;
    }
    if (c == '{' || c == '}') {
        fail("a brace among values");
        return false;
    }
    // Only the extent is handed back; pos_ stays until the caller takes the value, so one of the
    // wrong kind can be read by another call.
    value = Lexeme{pos_, scanWord(pos_), false};
    return true;
}

template <typename T>
int SceneReader::textNumbers(T *values, int count) {
    int n = 0;
    Lexeme value;
    while (values != nullptr && n < count && nextValue(value) && !value.quoted) {
        const char *begin = reinterpret_cast<const char *>(data_ + value.begin);
        const char *end = reinterpret_cast<const char *>(data_ + value.end);
        T number;
        std::from_chars_result result = std::from_chars(begin, end, number);
        // A word that is only partly a number, such as "7x", or is out of range for T ends the
        // read untaken. The count tells the caller how many came before it.
        if (result.ec != std::errc() || result.ptr != end) {
            break;
        }
        values[n++] = number;
        pos_ = value.end;
    }
    return n;
}

int SceneReader::textText(char *text, int length) {
    Lexeme value;
    if (text == nullptr || length <= 0 || !nextValue(value) || !value.quoted) {
        return 0;
    }
    size_t kept = 0;
    // Starts behind the opening quote and stops before the closing one, which is at value.end - 1.
    for (size_t i = value.begin + 1; i + 1 < value.end; ++i) {
        unsigned char c = data_[i];
        if (c == '\\') {
            c = data_[++i];
            if (c == 'x') {
                // Both digits must lie before the closing quote, so "\x4" is refused. For \x0A,
                // high is 0 and low is 10, giving 0 * 16 + 10 = 10.
                int high = i + 2 < value.end - 1 ? hexDigit(data_[i + 1]) : -1;
                int low = high >= 0 ? hexDigit(data_[i + 2]) : -1;
                if (low < 0) {
                    // Drops the bytes already copied, and leaves pos_ at the value.
                    text[0] = '\0';
                    return 0;
                }
                c = static_cast<unsigned char>(high * 16 + low);
                i += 2;
            }
        }
        // Keeps one byte for the terminator. Excess bytes are dropped, but the remaining escapes
        // are still checked.
        if (kept + 1 < size_t(length)) {
            text[kept++] = static_cast<char>(c);
        }
    }
    text[kept] = '\0';
    pos_ = value.end;
    return 1;
}

} // namespace hostsim
