// Both nodes' scene blocks: what they save, how they load, and that a saved
// scene comes back whole through either framing of the stand-in host.
#include "hostsim/scene/scenefile.h"
#include "hostsim/scene/scenestate.h"
#include "hostsim/services/host.h"
#include "imageramp/imageband.h"
#include "module/services/services.h"
#include "persist/sceneblocks.h"
#include "ramp/colorband.h"
#include "tests/support/recordingstate.h"
#include "tests/support/servicetable.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using hostsim::SceneForm;
using Bytes = std::vector<unsigned char>;

// Nearly every load or round-trip check runs once per form, so a setting has to survive both the
// binary framing and the text framing.
const SceneForm bothForms[] = {SceneForm::Binary, SceneForm::Text};
const char *formName(SceneForm form) {
    return form == SceneForm::Binary ? "binary" : "text";
}

// A block the nodes do not know, for data written by someone else.
const LWBlockIdent foreignBlock = {LWID_('X', 'T', 'R', 'A'), "Xtra"};

// Walks the table the nodes use up to its closing entry of id 0. An id the table lacks gets the
// foreign block, so "XTRA" needs no case of its own, but a misspelt id is also written as XTRA.
// The id must have at least four characters.
const LWBlockIdent &blockNamed(const char *id) {
    for (const LWBlockIdent *b = sceneBlockTable; b->id != 0; ++b) {
        if (b->id == LWID_(id[0], id[1], id[2], id[3])) {
            return *b;
        }
    }
    return foreignBlock;
}

using recording::Block;
using recording::fpBlock;
using recording::u4Block;

// Builds scene data by hand, so a test can offer blocks that no save would produce: short, long,
// repeated, or out of the usual order. Each block's integers go first, then its floats, then its
// strings. A block made with no values still gets its begin and end, which is how the rows without
// a value are written.
Bytes writeBlocks(SceneForm form, const std::vector<Block> &blocks) {
    hostsim::SceneWriter writer(form);
    const LWSaveState *s = writer.state();
    for (const Block &b : blocks) {
        s->beginBlk(s->writeData, &blockNamed(b.id.c_str()), b.leaf);
        s->writeU4(s->writeData, b.u4.data(), int(b.u4.size()));
        s->writeFP(s->writeData, b.fp.data(), int(b.fp.size()));
        for (const std::string &t : b.texts) {
            s->writeStr(s->writeData, t.c_str());
        }
        s->endBlk(s->writeData);
    }
    return writer.bytes();
}

using LoadFunc = LWError (*)(LWInstance, const LWLoadState *);
using SaveFunc = LWError (*)(LWInstance, const LWSaveState *);

// Returns the reader's error text.
std::string loadBytes(LoadFunc load, LWInstance inst, SceneForm form, const Bytes &bytes) {
    // Loading has to return null, meaning success, even for damaged data. Trouble in the data
    // shows up in the reader's error text instead, which each caller judges for itself.
    hostsim::SceneReader reader(form, bytes.data(), bytes.size());
    EXPECT_EQ(load(inst, reader.state()), nullptr);
    return reader.error();
}

// The counterpart of loadBytes: saves one instance through a fresh writer, so the bytes hold that
// instance's blocks alone and two saves can be compared whole.
Bytes saveBytes(SaveFunc save, LWInstance inst, SceneForm form) {
    hostsim::SceneWriter writer(form);
    EXPECT_EQ(save(inst, writer.state()), nullptr);
    return writer.bytes();
}

// Compares exactly, without a tolerance. Callers therefore use values that a float holds exactly,
// or set the expected field to the widened float. The published copy of the bands is not compared,
// only the settings themselves.
void expectSameSettings(const ColorBandInst &a, const ColorBandInst &b) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.bands.keys[i], b.bands.keys[i]) << "keys[" << i << "]";
        EXPECT_EQ(a.bands.ext[i], b.bands.ext[i]) << "ext[" << i << "]";
        EXPECT_EQ(a.bands.blend[i], b.bands.blend[i]) << "blend[" << i << "]";
    }
    for (int i = 0; i < CB_COLOR_COUNT; ++i) {
        // The table holds pointers to members, so one index picks the same colour in both
        // instances, and the number in a failure message is the index into that table.
        const RgbColor &x = a.*colorBandColors[i];
        const RgbColor &y = b.*colorBandColors[i];
        EXPECT_EQ(x.r, y.r) << "colour " << i;
        EXPECT_EQ(x.g, y.g) << "colour " << i;
        EXPECT_EQ(x.b, y.b) << "colour " << i;
    }
}

class PersistTest : public ServiceTableTest {
protected:
    void SetUp() override {
        ServiceTableTest::SetUp();
        // An ASSERT, because no node can be created usefully without the services; 0 means they
        // were all acquired.
        ASSERT_EQ(acquireNodeServices(hostServices, host.global()), 0);
    }
    void TearDown() override {
        // The instances go before the base class takes its service table down, so the destroy
        // functions still run with the services in place.
        for (LWInstance inst : colorBands) {
            colorBandDestroy(inst);
        }
        for (LWInstance inst : imageBands) {
            imageBandDestroy(inst);
        }
        ServiceTableTest::TearDown();
    }

    // The image-ramp node reads and writes its image through the host's list.
    void offerImages() {
        // Tests that save or load an image-ramp node call this first. Color-band tests can leave
        // it out, since that node saves no image.
        host.images().offer();
        hostServices.imageList = host.images().funcs();
    }

    // Goes through the host's node list rather than calling the create function directly, and
    // notes the instance so TearDown can destroy it.
    ImageBandInst *newImageBand() {
        hostsim::Node &node = host.nodes().createNode(imageBandCreate);
        imageBands.push_back(node.instance);
        return static_cast<ImageBandInst *>(node.instance);
    }

    // An image-ramp node with known settings that a float holds exactly. The image stays as
    // creation left it, so a test that needs one sets both the image and its index.
    ImageBandInst *settledImageBand() {
        ImageBandInst *inst = newImageBand();
        const double keys[4] = {0.125, 0.25, 0.5, 0.75};
        const BlendCurve blend[4] = {4, 3, 2, 1};
        for (int i = 0; i < 4; ++i) {
            inst->bands.keys[i] = keys[i];
            inst->bands.ext[i] = 0.5;
            inst->bands.blend[i] = blend[i];
        }
        // The loop writes the bands directly, which leaves the published copy behind. Publishing
        // brings the two into step, as they would be after an ordinary change.
        publishBands(inst->published, inst->bands);
        inst->texV = 0.625;
        return inst;
    }

    // Also keeps the host's node, because evaluating needs the node and not just its instance. The
    // stored pointers are used after further nodes are created, so they rely on the host keeping
    // its nodes at fixed addresses.
    ColorBandInst *newColorBand() {
        hostsim::Node &node = host.nodes().createNode(colorBandCreate);
        colorBandNodes.push_back(&node);
        colorBands.push_back(node.instance);
        return static_cast<ColorBandInst *>(node.instance);
    }

    // Distinct values in every field, none of them a default.
    ColorBandInst *settledColorBand() {
        // Every number here is a multiple of 1/16, so it passes from double to float and back
        // unchanged. Distinct values make a load that mixes up two fields or two colours show as a
        // difference.
        ColorBandInst *inst = newColorBand();
        const double keys[4] = {0.125, 0.25, 0.5, 0.75};
        const double ext[4] = {0.5, 0.25, 0.125, 0.0625};
        const BlendCurve blend[4] = {4, 3, 2, 1};
        for (int i = 0; i < 4; ++i) {
            inst->bands.keys[i] = keys[i];
            inst->bands.ext[i] = ext[i];
            inst->bands.blend[i] = blend[i];
        }
        publishBands(inst->published, inst->bands);
        inst->colr = RgbColor{0.0625, 0.125, 0.1875};
        inst->col0 = RgbColor{0.25, 0.3125, 0.375};
        inst->col1 = RgbColor{0.4375, 0.5, 0.5625};
        inst->col2 = RgbColor{0.625, 0.6875, 0.75};
        inst->col3 = RgbColor{0.8125, 0.875, 0.9375};
        return inst;
    }

    hostsim::Host host;
    std::vector<LWInstance> colorBands;
    std::vector<LWInstance> imageBands;
    std::vector<hostsim::Node *> colorBandNodes;
};

// Pins the block order as well as the values: curves, keys, widths, then the five colours. FLAG 0
// means four step curves, and 0.35 is expected as a float because that is the precision saved.
TEST_F(PersistTest, NewColorBandSavesTheDefaults) {
    recording::State save;
    LWSaveState state = save.save();
    EXPECT_EQ(colorBandSave(newColorBand(), &state), nullptr);
    const std::vector<Block> expected = {
        u4Block("FLAG", {0}),
        fpBlock("KEYS", {0.35f, 0.75f, 1.0f, 1.0f}),
        fpBlock("EXTN", {1.0f, 1.0f, 1.0f, 1.0f}),
        fpBlock("COLR", {0.0f, 0.0f, 0.0f}),
        fpBlock("COL0", {0.5f, 0.5f, 0.5f}),
        fpBlock("COL1", {0.75f, 0.75f, 0.75f}),
        fpBlock("COL2", {1.0f, 1.0f, 1.0f}),
        fpBlock("COL3", {1.0f, 1.0f, 1.0f}),
    };
    EXPECT_EQ(save.blocks, expected);
    EXPECT_EQ(save.depth, 0) << "every block closed";
}

// Band n's code sits at bit 3n, so codes 1, 2, 3, 4 give 1 + 2*8 + 3*64 + 4*512 = 2257. Codes 5 to
// 7 fit three bits and are kept. Anything outside 0 to 7 is stored as 1, so it cannot spill into a
// neighbour's bits.
TEST(BlendCurvePacking, ThreeBitsPerBandAndOddCodesAsLinear) {
    struct Row {
        const char *name;
        BlendCurve blend[4];
        uint32_t word;
    } rows[] = {
        {"steps", {0, 0, 0, 0}, 0},
        {"linear, cube, eIn, Out", {1, 2, 3, 4}, 2257},
        {"codes 5 to 7 kept", {5, 6, 7, 7}, 5 | 6 << 3 | 7 << 6 | 7 << 9},
        {"-1 saved as linear", {-1, 0, 0, 0}, 1},
        {"9 saved as linear", {0, 9, 0, 0}, 1 << 3},
        {"8 saved as linear", {0, 0, 8, 0}, 1 << 6},
        {"most negative saved as linear",
         {0, 0, 0, std::numeric_limits<BlendCurve>::min()},
         1 << 9},
        {"largest saved as linear", {std::numeric_limits<BlendCurve>::max(), 2, 0, 0}, 1 | 2 << 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(packBlendCurves(row.blend), row.word);
    }
}

// A load state over the stand-in host's reader whose reads in one block
// answer with another count than they delivered, as a faulty host's might:
// a failed read (a negative count, nothing delivered) or a claim of more
// values than were asked for. The node takes only values it was given.
class MiscountingState {
public:
    // The inner state is borrowed and must outlive this object. An answer of 0 passes every read
    // through unchanged.
    MiscountingState(const LWLoadState *inner, LWID block, int answer)
        : inner_(inner), block_(block), answer_(answer) {}

    // The returned state carries this object's address in readData, so the object must stay alive
    // and in place while the state is in use. Each replaced function hands the inner state its own
    // readData again before calling on.
    LWLoadState state() {
        LWLoadState state = *inner_; // every other slot as the host serves it
        state.readData = this;
        // The slots are plain function pointers, so the lambdas cannot capture anything; the
        // object comes back through the self argument instead.
        state.readU4 = [](void *self, uint32_t *values, int count) {
            return of(self).read(of(self).inner_->readU4, values, count);
        };
        state.readFP = [](void *self, float *values, int count) {
            return of(self).read(of(self).inner_->readFP, values, count);
        };
        state.readStr = [](void *self, char *text, int length) {
            return of(self).inner_->readStr(of(self).inner_->readData, text, length);
        };
        // Notes which block the node has just entered, so that read() can tell whether the reads
        // that follow belong to the block to be miscounted.
        state.findBlk = [](void *self, const LWBlockIdent *table) {
            MiscountingState &s = of(self);
            s.current_ = s.inner_->findBlk(s.inner_->readData, table);
            return s.current_;
        };
        // Forgets the block before closing it, so a read made between blocks is not taken for one
        // inside the chosen block.
        state.endBlk = [](void *self) {
            of(self).current_ = 0;
            of(self).inner_->endBlk(of(self).inner_->readData);
        };
        return state;
    }

private:
    static MiscountingState &of(void *self) { return *static_cast<MiscountingState *>(self); }

    // answer < 0: the read fails with that count; else it says answer more
    // than it delivered.
    template <typename T>
    int read(int (*innerRead)(void *, T *, int), T *values, int count) {
        // Reads in any other block go straight through, so a row tests one faulty block among
        // otherwise sound answers.
        if (current_ != block_) {
            return innerRead(inner_->readData, values, count);
        }
        // Nothing is read from the inner state and the caller's buffer stays untouched. A node
        // that used the buffer anyway would take values it was never given.
        if (answer_ < 0) {
            return answer_;
        }
        // The values delivered are real and only the count is wrong. With KEYS holding four floats
        // and an answer of 2, the node is told 6, and trusting that would carry it past the four
        // keys.
        return innerRead(inner_->readData, values, count) + answer_;
    }

    const LWLoadState *inner_;
    LWID block_;
    int answer_;
    // The id of the open block, or 0 outside any block.
    LWID current_ = 0;
};

// Loading into a node whose every field differs from the defaults: each row
// says which fields the blocks change; every other field must keep its value.
// Some rows' reads of one block are miscounted.
TEST_F(PersistTest, ColorBandLoadSetsOnlyWhatItFinds) {
    // The change function is applied to a second node that starts out equal to the loaded one. A
    // row therefore states just the differences, and a field it leaves out is checked for staying
    // as it was.
    struct Row {
        const char *name;
        std::vector<Block> blocks;
        std::function<void(ColorBandInst &)> change;
        const char *miscounted = nullptr; // the block whose reads are
        int answer = 0;                   // answered so: < 0 fails, else that many more
    } rows[] = {
        {"no blocks", {}, [](ColorBandInst &) {}},
        {"FLAG 2257",
         {u4Block("FLAG", {2257})},
         [](ColorBandInst &i) {
             // 2257 taken apart three bits at a time from the low end: 2257 & 7 = 1, 282 & 7 = 2,
             // 35 & 7 = 3, and 4 remains.
             i.bands.blend[0] = 1, i.bands.blend[1] = 2, i.bands.blend[2] = 3, i.bands.blend[3] = 4;
         }},
        {"FLAG bits 12-31 ignored",
         {u4Block("FLAG", {0xFFFFF000u | 2257})},
         [](ColorBandInst &i) {
             // 2257 is below 4096, so it lies wholly within the low twelve bits, and setting every
             // bit above them must not change a curve.
             i.bands.blend[0] = 1, i.bands.blend[1] = 2, i.bands.blend[2] = 3, i.bands.blend[3] = 4;
         }},
        {"FLAG field of 7",
         {u4Block("FLAG", {7 << 3})},
         [](ColorBandInst &i) {
             // The word replaces all four curves at once: its zero fields turn bands 0, 2 and 3
             // into steps, and only the second field holds 7.
             i.bands.blend[0] = 0, i.bands.blend[1] = 7, i.bands.blend[2] = 0, i.bands.blend[3] = 0;
         }},
        {"key 0.35 as its float, nothing clamped or sorted",
         {fpBlock("KEYS", {0.35f, 0.0625f, -0.5f, 2.0f})},
         [](ColorBandInst &i) {
             // 0.35f widened to double is 0.3499999940395355, not 0.35. The row also requires the
             // text form to write enough digits to give back that very float.
             i.bands.keys[0] = 0.3499999940395355, i.bands.keys[1] = 0.0625, i.bands.keys[2] = -0.5;
             i.bands.keys[3] = 2.0;
         }},
        {"EXTN without KEYS",
         {fpBlock("EXTN", {1.0f, 0.0f, 1.5f, 0.375f})},
         [](ColorBandInst &i) {
             // The first three widths change to values at or beyond the ends of the unit range.
             // 1.5 stays 1.5, since loading leaves clamping to the evaluation.
             i.bands.ext[0] = 1.0, i.bands.ext[1] = 0.0, i.bands.ext[2] = 1.5,
             i.bands.ext[3] = 0.375;
         }},
        {"colours",
         {fpBlock("COLR", {2.0f, -1.0f, 0.5f}), fpBlock("COL3", {0, 0, 0})},
         [](ColorBandInst &i) {
             i.colr = RgbColor{2.0, -1.0, 0.5};
             i.col3 = RgbColor{0, 0, 0};
         }},
        {"the other node's and foreign blocks passed over",
         {fpBlock("TEXV", {0.5f}), Block{"IIMG", {}, {}, false, {"/images/a.png"}},
          u4Block("XTRA", {1}), fpBlock("COL1", {1, 1, 1})},
         [](ColorBandInst &i) {
             // COL1 comes last on purpose: it is reached only if each unknown block before it was
             // skipped to its proper end.
             i.col1 = RgbColor{1, 1, 1};
         }},
        {"a block twice: the later wins",
         {fpBlock("COL0", {1, 1, 1}), fpBlock("COL0", {0.5f, 0.5f, 0.5f})},
         [](ColorBandInst &i) {
             i.col0 = RgbColor{0.5, 0.5, 0.5};
         }},
        {"FLAG without its word keeps the curves", {u4Block("FLAG", {})}, [](ColorBandInst &) {}},
        {"short colour keeps the rest",
         {fpBlock("COL2", {0.0f, 1.0f})},
         [](ColorBandInst &i) { i.col2.r = 0.0, i.col2.g = 1.0; }},
        {"short KEYS keeps the rest",
         {fpBlock("KEYS", {0.0f})},
         [](ColorBandInst &i) { i.bands.keys[0] = 0.0; }},
        {"long block: the first values count",
         {fpBlock("EXTN", {0, 0, 0, 0, 9, 9})},
         [](ColorBandInst &i) {
             // The block holds six floats but there are four bands, so the two nines must not
             // reach any field.
             i.bands.ext[0] = i.bands.ext[1] = i.bands.ext[2] = i.bands.ext[3] = 0.0;
         }},
        {"FLAG read fails", {u4Block("FLAG", {2257})}, [](ColorBandInst &) {}, "FLAG", -1},
        {"KEYS read fails", {fpBlock("KEYS", {0, 0, 0, 0})}, [](ColorBandInst &) {}, "KEYS", -1},
        {"colour read fails", {fpBlock("COL1", {1, 1, 1})}, [](ColorBandInst &) {}, "COL1", -1},
        {"FLAG read claims one more",
         {u4Block("FLAG", {2257})},
         [](ColorBandInst &i) {
             // One word is delivered but the count says 2. The word is good, so it is still taken.
             i.bands.blend[0] = 1, i.bands.blend[1] = 2, i.bands.blend[2] = 3, i.bands.blend[3] = 4;
         },
         "FLAG",
         1},
        {"KEYS read claims two more",
         {fpBlock("KEYS", {0, 0, 0, 0})},
         [](ColorBandInst &i) {
             // The count says 6 for four delivered keys. All four are used, and the expected node
             // shows that nothing beyond them was written, such as the widths or curves.
             i.bands.keys[0] = i.bands.keys[1] = i.bands.keys[2] = i.bands.keys[3] = 0.0;
         },
         "KEYS",
         2},
        {"EXTN read claims two more",
         {fpBlock("EXTN", {0, 0, 0, 0})},
         [](ColorBandInst &i) {
             i.bands.ext[0] = i.bands.ext[1] = i.bands.ext[2] = i.bands.ext[3] = 0.0;
         },
         "EXTN",
         2},
    };
    for (SceneForm form : bothForms) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(formName(form)) + ": " + row.name);
            // Two separate nodes with equal settings; only the second gets the row's change, and
            // only the first is loaded.
            ColorBandInst *loaded = settledColorBand();
            ColorBandInst *expected = settledColorBand();
            row.change(*expected);
            Bytes bytes = writeBlocks(form, row.blocks);
            // The reader is made here rather than by loadBytes, because the miscounting state has
            // to be put between it and the node.
            hostsim::SceneReader reader(form, bytes.data(), bytes.size());
            const LWID miscounted = row.miscounted != nullptr ? blockNamed(row.miscounted).id : 0;
            MiscountingState miscounting(reader.state(), miscounted, row.answer);
            // The state points into miscounting, which in turn points into the reader, so all
            // three are kept for the length of the load.
            LWLoadState state = miscounting.state();
            EXPECT_EQ(colorBandLoad(loaded, row.miscounted != nullptr ? &state : reader.state()),
                      nullptr);
            // Empty for the miscounted rows too: their data is well formed, and the fault lies
            // only in the counts the node is told.
            EXPECT_EQ(reader.error(), "");
            expectSameSettings(*loaded, *expected);
        }
    }
}

// Codes outside 0..7 blend like linear; saved as linear, the reloaded node
// gives the same colours.
TEST_F(PersistTest, OddCurveCodesEvaluateAlikeAfterReload) {
    // Two codes that fit the packing and two that do not are saved, then both nodes are evaluated
    // side by side to show that the replacement by linear changes no colour.
    ColorBandInst *saved = newColorBand();
    // Packed as they stand, 9 and 16 would spill into their neighbours'
    // fields and reload as eIn, step and cube.
    const BlendCurve odd[4] = {9, BLEND_CUBE, 16, BLEND_STEP};
    for (int i = 0; i < 4; ++i) {
        saved->bands.blend[i] = odd[i];
    }
    // Settings that floats hold exactly, so only the curves could differ.
    saved->bands.keys[0] = 0.25;
    saved->bands.keys[1] = 0.5;
    saved->bands.keys[2] = 0.875;
    // The fields were written directly, so the evaluation would not see them without this. The
    // reloaded node gets no such call here, which means the load itself has to publish what it
    // read.
    publishBands(saved->published, saved->bands);
    // Taken before the next node is made, because back() then means the newer one.
    hostsim::Node &savedNode = *colorBandNodes.back();
    ColorBandInst *reloaded = newColorBand();
    hostsim::Node &reloadedNode = *colorBandNodes.back();
    EXPECT_EQ(loadBytes(colorBandLoad, reloaded, SceneForm::Binary,
                        saveBytes(colorBandSave, saved, SceneForm::Binary)),
              "");
    const BlendCurve expected[4] = {BLEND_LINEAR, BLEND_CUBE, BLEND_LINEAR, BLEND_STEP};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reloaded->bands.blend[i], expected[i]) << "band " << i;
    }
    // The keys are 0.25, 0.5, 0.875 and 1, so these positions fall at least twice in each band:
    // 0.1 in the first, 0.3 and 0.4 in the second, 0.6 and 0.8 in the third, the rest in the last.
    for (double t : {0.0, 0.1, 0.3, 0.4, 0.6, 0.8, 0.92, 0.97, 1.0}) {
        SCOPED_TRACE("t " + std::to_string(t));
        host.nodes().connect(savedNode, "Input", t);
        host.nodes().connect(reloadedNode, "Input", t);
        EXPECT_EQ(host.nodes().evaluate(savedNode, colorBandEvaluate),
                  host.nodes().evaluate(reloadedNode, colorBandEvaluate));
    }
}

// The first save may round, but the second must not. A double becomes the nearest float once, and
// that float survives widening and narrowing unchanged, so the bytes agree even where the two
// nodes' doubles differ.
TEST_F(PersistTest, ColorBandSaveLoadSaveGivesTheSameBytes) {
    for (SceneForm form : bothForms) {
        SCOPED_TRACE(formName(form));
        ColorBandInst *first = settledColorBand();
        first->bands.keys[0] = 0.35;
        // Very small, very large and non-terminating values, all within a float's range, so the
        // text form has to carry exponents and full precision.
        first->colr = RgbColor{1e-30, -1e30, 1.0 / 3.0};
        // The changes to the bands are not published, yet 7 is expected back: saving takes its
        // values from the settings, not from the published copy.
        first->bands.blend[2] = 7;
        Bytes bytes = saveBytes(colorBandSave, first, form);
        ColorBandInst *second = newColorBand();
        EXPECT_EQ(loadBytes(colorBandLoad, second, form, bytes), "");
        EXPECT_EQ(saveBytes(colorBandSave, second, form), bytes);
        EXPECT_EQ(second->bands.blend[2], 7);
        EXPECT_EQ(second->colr.b, double(float(1.0 / 3.0)));
    }
}

// Cut-off and damaged data: the node loads what it can and never reads
// outside the data (the sanitizer builds check that).
TEST_F(PersistTest, DamagedDataLoadsWithoutHarm) {
    for (SceneForm form : bothForms) {
        SCOPED_TRACE(formName(form));
        Bytes bytes = saveBytes(colorBandSave, settledColorBand(), form);
        // Each position gets two trials: the data cut to its first n bytes, from empty up to one
        // byte short, and the whole data with byte n altered. The error text is ignored, since
        // damage may or may not be noticeable; loading must just return null.
        for (size_t n = 0; n < bytes.size(); ++n) {
            Bytes cut(bytes.begin(), bytes.begin() + long(n));
            loadBytes(colorBandLoad, newColorBand(), form, cut);
            Bytes flipped = bytes;
            // The mask is not zero, so the byte is sure to change, and it alters bits in both
            // halves of the byte.
            flipped[n] ^= 0xA5;
            loadBytes(colorBandLoad, newColorBand(), form, flipped);
        }
    }
    Bytes lengthTooLong = saveBytes(colorBandSave, newColorBand(), SceneForm::Binary);
    // Relies on FLAG being the first block saved and on the binary form placing its length right
    // after the four id bytes, with the high byte first.
    lengthTooLong[4] = 0x7F; // FLAG claims far more than there is
    ColorBandInst *inst = settledColorBand();
    ColorBandInst *expected = settledColorBand();
    EXPECT_NE(loadBytes(colorBandLoad, inst, SceneForm::Binary, lengthTooLong), "");
    // The data came from a node with defaults while the loaded one has none, so any block applied
    // despite the bad length would show here.
    expectSameSettings(*inst, *expected);
}

// The image-ramp overload compares the image and its index as well, since the two have to change
// together.
void expectSameSettings(const ImageBandInst &a, const ImageBandInst &b) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.bands.keys[i], b.bands.keys[i]) << "keys[" << i << "]";
        EXPECT_EQ(a.bands.ext[i], b.bands.ext[i]) << "ext[" << i << "]";
        EXPECT_EQ(a.bands.blend[i], b.bands.blend[i]) << "blend[" << i << "]";
    }
    EXPECT_EQ(a.texV, b.texV);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.imageIndex, b.imageIndex);
}

TEST_F(PersistTest, NewImageBandSavesTheDefaultsAndANullImage) {
    offerImages();
    recording::State save;
    LWSaveState state = save.save();
    EXPECT_EQ(imageBandSave(newImageBand(), &state), nullptr);
    // No image is written as an empty string, not left out, so loading such a scene can clear an
    // image the node already had.
    const std::vector<Block> expected = {
        u4Block("FLAG", {0}),
        fpBlock("KEYS", {0.35f, 0.75f, 1.0f, 1.0f}),
        fpBlock("EXTN", {1.0f, 1.0f, 1.0f, 1.0f}),
        fpBlock("TEXV", {0.1f}),
        Block{"IIMG", {}, {}, false, {""}},
    };
    EXPECT_EQ(save.blocks, expected);
    EXPECT_EQ(save.depth, 0);
}

TEST_F(PersistTest, ImageBandLoadSetsOnlyWhatItFinds) {
    offerImages();
    // The order of adding fixes the indices the rows expect: 1 for the first image and 2 for the
    // second, with 0 for none.
    LWImageID first = host.images().add("first", 1, 1, {0, 0, 0});
    LWImageID second = host.images().add("second", 1, 1, {1, 1, 1});
    // What the host's list writes for each of them.
    const std::string secondRef = std::string(hostsim::memoryImageMark) + "second";
    struct Row {
        const char *name;
        std::vector<Block> blocks;
        std::function<void(ImageBandInst &)> change;
    } rows[] = {
        {"no blocks", {}, [](ImageBandInst &) {}},
        {"texV 0.995 unclamped",
         {fpBlock("TEXV", {0.995f})},
         [](ImageBandInst &i) { i.texV = double(0.995f); }},
        {"TEXV without its value", {fpBlock("TEXV", {})}, [](ImageBandInst &) {}},
        {"the other node's and foreign blocks passed over",
         {fpBlock("COLR", {1, 1, 1}), fpBlock("COL0", {1, 1, 1}), fpBlock("COL3", {1, 1, 1}),
          u4Block("XTRA", {3}), u4Block("FLAG", {2257})},
         [](ImageBandInst &i) {
             // FLAG is shared by both nodes, so it takes effect even after four blocks that this
             // node has to skip.
             i.bands.blend[0] = 1, i.bands.blend[1] = 2, i.bands.blend[2] = 3, i.bands.blend[3] = 4;
         }},
        {"IIMG naming the second image",
         {Block{"IIMG", {}, {}, false, {secondRef}}},
         [&](ImageBandInst &i) { i.image = second, i.imageIndex = 2; }},
        {"IIMG with no image",
         {Block{"IIMG", {}, {}, false, {""}}},
         [](ImageBandInst &i) { i.image = nullptr, i.imageIndex = 0; }},
    };
    for (SceneForm form : bothForms) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(formName(form)) + ": " + row.name);
            ImageBandInst *loaded = settledImageBand();
            ImageBandInst *expected = settledImageBand();
            // Both nodes start with an image, so the row without one has something to clear and
            // the other rows show that the image is kept.
            loaded->image = expected->image = first;
            loaded->imageIndex = expected->imageIndex = 1;
            row.change(*expected);
            EXPECT_EQ(loadBytes(imageBandLoad, loaded, form, writeBlocks(form, row.blocks)), "");
            expectSameSettings(*loaded, *expected);
        }
    }
}

TEST_F(PersistTest, ImageBandSaveLoadSaveGivesTheSameBytes) {
    offerImages();
    host.images().add("first", 1, 1, {0, 0, 0});
    // The quotes and the line break would end the string or the line early in the text form if
    // they were written unescaped.
    LWImageID chosen = host.images().add("ramp \"b\"\n", 1, 1, {1, 1, 1});
    for (SceneForm form : bothForms) {
        SCOPED_TRACE(formName(form));
        ImageBandInst *first = settledImageBand();
        first->image = chosen;
        first->imageIndex = 2;
        // Comes back as 1 rather than -4. The second save then packs 1, the same bits the first
        // one stored, so the bytes still match.
        first->bands.blend[3] = -4; // saved as linear
        Bytes bytes = saveBytes(imageBandSave, first, form);
        ImageBandInst *second = newImageBand();
        EXPECT_EQ(loadBytes(imageBandLoad, second, form, bytes), "");
        EXPECT_EQ(second->image, chosen);
        EXPECT_EQ(second->imageIndex, 2);
        EXPECT_EQ(second->texV, 0.625);
        EXPECT_EQ(second->bands.blend[3], BLEND_LINEAR);
        EXPECT_EQ(saveBytes(imageBandSave, second, form), bytes);
    }
}

// A whole scene: the image file it names joins the host's list, and both
// nodes come back with every setting.
TEST_F(PersistTest, SceneFileBringsBackImagesAndBothNodes) {
    offerImages();
    const std::string path = testing::TempDir() + "persist_ramp.png";
    const unsigned char pixels[2 * 3] = {255, 0, 0, 0, 0, 255};
    // The last argument is the row length in bytes: two pixels of three bytes each. The writer
    // returns 0 on failure, and without the file nothing below could work.
    ASSERT_NE(stbi_write_png(path.c_str(), 2, 1, 3, pixels, 6), 0);
    for (SceneForm form : bothForms) {
        SCOPED_TRACE(formName(form));
        hostsim::Host &h = host;
        ColorBandInst *colorBand = settledColorBand();
        ImageBandInst *imageBand = settledImageBand();
        imageBand->image = h.images().load(path);
        ASSERT_NE(imageBand->image, nullptr);
        // The list holds just this image, so its place is 1.
        imageBand->imageIndex = 1;
        Bytes scene = hostsim::saveScene(
            form, h.images().funcs(),
            {{"KvM_MORV", colorBand, colorBandSave}, {"KvM_MOR2", imageBand, imageBandSave}});
        // Taken out of the list so that the scene has to bring it in again; otherwise finding it
        // later would prove nothing.
        h.images().remove(imageBand->image);
        ASSERT_EQ(h.images().first(), nullptr);

        // Fresh nodes with the defaults, so a setting that the scene failed to carry would differ
        // from the saved nodes.
        ColorBandInst *colorBack = newColorBand();
        ImageBandInst *imageBack = newImageBand();
        // Each loader is keyed by the name its node was saved under, which is how the blocks in
        // the scene find the right load function.
        hostsim::NodeLoaders loaders = {
            {"KvM_MORV", [&](const LWLoadState *load) { colorBandLoad(colorBack, load); }},
            {"KvM_MOR2", [&](const LWLoadState *load) { imageBandLoad(imageBack, load); }},
        };
        hostsim::SceneLoadReport report =
            hostsim::loadScene(scene.data(), scene.size(), h.images().funcs(), loaders);
        EXPECT_TRUE(report.ok()) << report.error;
        EXPECT_EQ(report.images, 1);
        EXPECT_EQ(report.nodes, 2);
        LWImageID reloaded = h.images().findPath(path);
        ASSERT_NE(reloaded, nullptr) << "the scene's image is in the list again";
        EXPECT_EQ(imageBack->image, reloaded);
        EXPECT_EQ(imageBack->imageIndex, 1);
        // The saved node still holds the id removed above. Loading the file again may give another
        // id for the same image, so the node gets the new one before the comparison.
        imageBand->image = reloaded;
        expectSameSettings(*colorBack, *colorBand);
        expectSameSettings(*imageBack, *imageBand);
        // Empties the list again, so the next form also starts without images and can expect the
        // index 1.
        h.images().remove(reloaded);
    }
    std::remove(path.c_str());
}

} // namespace
