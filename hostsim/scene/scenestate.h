// The stand-in host's scene save and load states over its two framings of
// scene data. Both framings hold blocks, each named by the ID (binary) or the
// token (text) of an LWBlockIdent, holding values and further blocks.
//
// Binary form. A level is a run of blocks; a block is
//   ID       4 bytes, first character first
//   length   4 bytes, big-endian: the number of content bytes that follow
//   content  the values written in the block and the blocks opened in it, in
//            the order they were written
// Integers are 1, 2 or 4 bytes big-endian, signed or not as written; floats
// and doubles are their IEEE bits written like an unsigned integer of 4 or 8
// bytes; an ID is its 4 bytes; a text is its bytes followed by one zero byte
// (a null text is written as the empty text); write's bytes go as they are.
// The leaf flag is not recorded: any block may be entered.
//
// Text form. Lines end with '\n' and are indented two spaces per level;
// readers ignore indentation, '\r' and blank lines.
//   leaf block       Token value value ...
//   non-leaf block   Token {
//                      ...contents...
//                    }
// Values written straight into a non-leaf block go on lines of their own that
// start with '='. Integers are decimal, signed ones with a '-' when negative
// (unsigned ones too are decimal, where the host writes hexadecimal: this
// framing has always read them so); floats and doubles are in the shortest
// form that reads back as the same value (std::to_chars), "inf", "-inf" and
// "nan" included, so a NaN keeps no payload; a text is quoted, with '\\'
// before '"' and '\\', and every byte below 0x20 and 0x7F written as \xHH
// (other bytes as they are); an ID is its token, bare. Values are separated by
// one space. What write gives, up to its first zero byte, is a line of its
// own: '|' then the bytes quoted as a text ("= |"abc""), on a leaf's own line
// when written in a leaf.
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
    static void write(void *self, const char *bytes, int length);
    template <typename T, bool Signed>
    static void writeInts(void *self, const T *values, int count);
    template <typename T>
    static void writeFloats(void *self, const T *values, int count);
    static void writeStr(void *self, const char *text);
    static void writeID(void *self, const LWBlockIdent *id);
    static void beginBlk(void *self, const LWBlockIdent *block, int leaf);
    static void endBlk(void *self);
    static int openBlocks(void *self);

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
    static int read(void *self, char *buffer, int length);
    template <typename T, bool Signed>
    static int readInts(void *self, T *values, int count);
    static int readFP(void *self, float *values, int count);
    static int readDP(void *self, double *values, int count);
    static int readStr(void *self, char *text, int length);
    static LWID readID(void *self, const LWBlockIdent *table);
    static LWID findBlk(void *self, const LWBlockIdent *table);
    static void endBlk(void *self);
    static int openBlocks(void *self);

    // Whether a read of count values into buffer can deliver any.
    bool canRead(const void *buffer, int count) const;

    const SceneFraming *framing_;
    LWLoadState state_;
    SceneInput in_;
};

} // namespace hostsim

#endif
