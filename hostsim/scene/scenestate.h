// The stand-in host's scene save and load states over its two framings of
// scene data. Both framings hold blocks, each named by the ID (binary) or the
// token (text) of an LWBlockIdent, holding values and further blocks.
//
// Binary form. A level is a run of blocks; a block is
//   ID       4 bytes, first character first
//   length   4 bytes, big-endian: the number of content bytes that follow
//   content  the values written in the block and the blocks opened in it, in
//            the order they were written
// Unsigned integers are 4 bytes big-endian; floats are their IEEE
// single-precision bits written like an unsigned integer; a text is its bytes
// followed by one zero byte (a null text is written as the empty text). The
// leaf flag is not recorded: any block may be entered.
//
// Text form. Lines end with '\n' and are indented two spaces per level;
// readers ignore indentation, '\r' and blank lines.
//   leaf block       Token value value ...
//   non-leaf block   Token {
//                      ...contents...
//                    }
// Values written straight into a non-leaf block go on lines of their own that
// start with '='. Unsigned integers are decimal; floats are in the shortest
// form that reads back as the same float (std::to_chars), "inf", "-inf" and
// "nan" included; a text is quoted, with '\\' before '"' and '\\', and every
// byte below 0x20 and 0x7F written as \xHH (other bytes as they are). Values
// are separated by one space.
//
// Reading. findBlk returns only IDs of the table passed to it, passing over
// every other block of the level, and returns 0 when none is left at the
// level. endBlk leaves the block that findBlk last entered, read or not. The
// read functions deliver values of the current block only and return how many
// they delivered: fewer at the end of the block, none on bad data. readStr
// always leaves a terminated text (empty when it delivered none), cut to the
// buffer's length, and counts the text as one value. Broken framing (a block
// longer than the one around it, a cut-off block, garbage, nesting deeper than
// sceneMaxDepth) stops the reading: error() says what and where, and from then
// on findBlk returns 0 and the reads deliver nothing.
#ifndef MORVANE_HOSTSIM_SCENESTATE_H
#define MORVANE_HOSTSIM_SCENESTATE_H

#include "hostsim/scene/sceneframing.h"
#include "module/host/lwhost.h"

#include <stddef.h>
#include <string>
#include <vector>

namespace hostsim {

enum class SceneForm { Binary, Text };

// Blocks nested deeper than this are taken as bad data.
constexpr size_t sceneMaxDepth = 64;

class SceneWriter {
public:
    explicit SceneWriter(SceneForm form);
    SceneWriter(const SceneWriter &) = delete;
    SceneWriter &operator=(const SceneWriter &) = delete;

    const LWSaveState *state() const { return &state_; }
    // The bytes written so far, with every block still open closed.
    std::vector<unsigned char> bytes() const;

private:
    static void beginBlk(void *self, const LWBlockIdent *block, int leaf);
    static void writeU4(void *self, const uint32_t *values, int count);
    static void writeFP(void *self, const float *values, int count);
    static void writeStr(void *self, const char *text);
    static void endBlk(void *self);

    const SceneFraming *framing_;
    LWSaveState state_;
    SceneOutput out_;
};

class SceneReader {
public:
    // Reads from data, which must outlive the reader.
    SceneReader(SceneForm form, const unsigned char *data, size_t size);
    SceneReader(const SceneReader &) = delete;
    SceneReader &operator=(const SceneReader &) = delete;

    const LWLoadState *state() const { return &state_; }
    // Empty while the data is sound.
    const std::string &error() const { return in_.error; }
    // Blocks entered and not yet left.
    size_t depth() const { return in_.open.size(); }
    // The block entered last is a leaf; only the text form tells them apart.
    bool inLeaf() const { return !in_.open.empty() && in_.open.back().leaf; }
    // Where in the data reading has reached.
    size_t offset() const { return in_.pos; }

private:
    static LWID findBlk(void *self, const LWBlockIdent *table);
    static int readU4(void *self, uint32_t *values, int count);
    static int readFP(void *self, float *values, int count);
    static int readStr(void *self, char *text, int length);
    static void endBlk(void *self);

    // Whether a read of count values into buffer can deliver any.
    bool canRead(const void *buffer, int count) const;

    const SceneFraming *framing_;
    LWLoadState state_;
    SceneInput in_;
};

} // namespace hostsim

#endif
