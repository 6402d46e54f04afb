// A save state that records what is written to it, and a load state that
// gives the same back: for tests that look at the calls themselves rather
// than at a scene file's bytes.
#ifndef MORVANE_TESTS_RECORDINGSTATE_H
#define MORVANE_TESTS_RECORDINGSTATE_H

#include "module/host/lwhost.h"

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace recording {

// One block as a save wrote it, or one that a load is to find. Values
// written outside any block go to a block with the empty id.
struct Block {
    std::string id;
    std::vector<uint32_t> u4;
    std::vector<float> fp;
    bool leaf = true;
    std::vector<std::string> texts;

    bool operator==(const Block &o) const {
        return id == o.id && u4 == o.u4 && fp == o.fp && leaf == o.leaf && texts == o.texts;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Block &b) {
    out << (b.id.empty() ? "(no block)" : b.id) << (b.leaf ? "" : " (non-leaf)");
    for (uint32_t v : b.u4) {
        out << " u" << v;
    }
    for (float v : b.fp) {
        out << " f" << v;
    }
    for (const std::string &t : b.texts) {
        out << " \"" << t << "\"";
    }
    return out;
}

inline Block u4Block(const char *id, std::vector<uint32_t> v) {
    return Block{id, std::move(v), {}, true, {}};
}
inline Block fpBlock(const char *id, std::vector<float> v) {
    return Block{id, {}, std::move(v), true, {}};
}
inline Block looseBlock(std::vector<std::string> texts) {
    return Block{"", {}, {}, true, std::move(texts)};
}

inline std::string idText(LWID id) {
    const char text[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    return std::string(text, 4);
}

// Blocks are kept one level deep, in the order they were begun. The load
// state gives back the texts written outside any block, in order, which is
// what the host's image list reads; it finds no blocks and no numbers.
struct State {
    std::vector<Block> blocks;
    int depth = 0; // blocks begun and not yet ended

    // Only the members that a module may call are filled.
    LWSaveState save() {
        LWSaveState state{};
        state.ioMode = LWIO_OBJECT;
        state.writeData = this;
        state.writeU4 = writeU4;
        state.writeFP = writeFP;
        state.writeStr = writeStr;
        state.beginBlk = beginBlk;
        state.endBlk = endBlk;
        return state;
    }
    LWLoadState load() {
        nextText_ = 0;
        LWLoadState state{};
        state.ioMode = LWIO_OBJECT;
        state.readData = this;
        state.readU4 = readNoU4;
        state.readFP = readNoFP;
        state.readStr = readStr;
        state.findBlk = findNothing;
        state.endBlk = endNothing;
        return state;
    }
    // The texts written outside any block.
    std::vector<std::string> looseTexts() const {
        std::vector<std::string> texts;
        for (const Block &b : blocks) {
            if (b.id.empty()) {
                texts.insert(texts.end(), b.texts.begin(), b.texts.end());
            }
        }
        return texts;
    }

private:
    size_t nextText_ = 0;

    static State &of(void *data) { return *static_cast<State *>(data); }

    // Values go to the open block, else to a loose one.
    Block &target() {
        if (depth == 0 && (blocks.empty() || !blocks.back().id.empty())) {
            blocks.push_back(Block{});
        }
        return blocks.back();
    }
    static void beginBlk(void *data, const LWBlockIdent *block, int leaf) {
        State &s = of(data);
        s.blocks.push_back(Block{idText(block->id), {}, {}, leaf != 0, {}});
        ++s.depth;
    }
    static void writeU4(void *data, const uint32_t *v, int n) {
        std::vector<uint32_t> &to = of(data).target().u4;
        to.insert(to.end(), v, v + n);
    }
    static void writeFP(void *data, const float *v, int n) {
        std::vector<float> &to = of(data).target().fp;
        to.insert(to.end(), v, v + n);
    }
    static void writeStr(void *data, const char *t) {
        of(data).target().texts.push_back(t != nullptr ? t : "(null)");
    }
    static void endBlk(void *data) { --of(data).depth; }

    static LWID findNothing(void *, const LWBlockIdent *) { return 0; }
    static int readNoU4(void *, uint32_t *, int) { return 0; }
    static int readNoFP(void *, float *, int) { return 0; }
    static void endNothing(void *) {}
    static int readStr(void *data, char *text, int length) {
        State &s = of(data);
        std::vector<std::string> texts = s.looseTexts();
        if (length <= 0) {
            return 0;
        }
        text[0] = '\0';
        if (s.nextText_ >= texts.size()) {
            return 0;
        }
        std::string t = texts[s.nextText_++].substr(0, size_t(length) - 1);
        std::memcpy(text, t.data(), t.size());
        text[t.size()] = '\0';
        return 1;
    }
};

} // namespace recording

#endif
