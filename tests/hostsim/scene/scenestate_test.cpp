// The stand-in host's save and load states in both forms: layout, round
// trips, finding blocks, and bad data.
#include "hostsim/scene/scenestate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using hostsim::SceneForm;
using hostsim::SceneReader;
using hostsim::SceneWriter;
using Bytes = std::vector<unsigned char>;

// Id and name identify one block in the two forms. The tests compare what find() returns with the
// id in both, so the text reader has to map a name back to its id through the table it is given.
const LWBlockIdent blockA = {LWID_('A', 'A', 'A', 'A'), "Alpha"};
const LWBlockIdent blockB = {LWID_('B', 'B', 'B', 'B'), "Beta"};
const LWBlockIdent blockC = {LWID_('C', 'C', 'C', 'C'), "Gamma"};
// Tables end with a zero id, and 0 is also what find() returns when nothing in the table turns up.
// No real block may therefore use 0 as its id.
const LWBlockIdent tableA[] = {blockA, {0, nullptr}};
const LWBlockIdent tableB[] = {blockB, {0, nullptr}};
const LWBlockIdent tableAB[] = {blockA, blockB, {0, nullptr}};
const LWBlockIdent tableC[] = {blockC, {0, nullptr}};

Bytes bytesOf(const std::string &text) {
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Calls on the state records, so that tests read like the module's own use.
struct Writer {
    // Declared before s, which is initialised from writer.state(): members are built in the order
    // they are declared, not in the order of the initialiser list.
    SceneWriter writer;
    const LWSaveState *s;
    explicit Writer(SceneForm form) : writer(form), s(writer.state()) {}
    // A leaf holds values only; pass false for a block that will hold other blocks. The text form
    // lays the two out differently, and the binary form shows no trace of the flag.
    void begin(const LWBlockIdent &b, bool leaf = true) { s->beginBlk(s->writeData, &b, leaf); }
    // Takes a vector so that tests can write braced lists, and derives the count from it; the
    // record's own function wants a pointer and an int.
    void u4(std::vector<uint32_t> v) { s->writeU4(s->writeData, v.data(), int(v.size())); }
    void fp(std::vector<float> v) { s->writeFP(s->writeData, v.data(), int(v.size())); }
    // Passes null straight on, which one test relies on.
    void str(const char *text) { s->writeStr(s->writeData, text); }
    void end() { s->endBlk(s->writeData); }
    Bytes bytes() const { return writer.bytes(); }
};

struct Reader {
    // Must stay the first member. The reader is constructed from data.data() and data.size(), so
    // the bytes have to be moved in before it is built.
    Bytes data;
    SceneReader reader;
    const LWLoadState *s;
    Reader(SceneForm form, Bytes bytes)
        : data(std::move(bytes)), reader(form, data.data(), data.size()), s(reader.state()) {}
    // Enters the block it finds, so a successful call needs a matching end(). On 0 the position
    // stays in the current level and there is nothing to end.
    LWID find(const LWBlockIdent *table) { return s->findBlk(s->readData, table); }
    int u4(uint32_t *v, int n) { return s->readU4(s->readData, v, n); }
    int fp(float *v, int n) { return s->readFP(s->readData, v, n); }
    int str(char *t, int n) { return s->readStr(s->readData, t, n); }
    void end() { s->endBlk(s->readData); }
    const std::string &error() const { return reader.error(); }
};

// Fixes the binary layout byte by byte: a four-byte id, a four-byte length and the content,
// numbers with the high byte first. 2257 is 0x08D1 and 1.0f is 0x3F800000, so block A has length
// 8. The text "ab" takes 3 bytes with its zero end, and no padding follows the odd length.
TEST(SceneState, BinaryLayoutByHand) {
    Writer w(SceneForm::Binary);
    w.begin(blockA);
    w.u4({2257});
    w.fp({1.0f});
    w.end();
    w.begin(blockB, false);
    w.str("ab");
    w.end();
    const Bytes expected = {'A', 'A', 'A', 'A', 0,   0,   0, 8, 0, 0, 0x08, 0xD1, 0x3F, 0x80,
                            0,   0,   'B', 'B', 'B', 'B', 0, 0, 0, 3, 'a',  'b',  0};
    EXPECT_EQ(w.bytes(), expected);
}

// Fixes the text layout. A leaf is one line of name and values, and an empty leaf is its name
// alone. A non-leaf opens a brace, indents its content by two spaces and puts its own values on
// lines starting with '='. Quote and backslash are escaped with a backslash, and the line end
// becomes \x0A so that a text cannot break its line.
TEST(SceneState, TextLayoutByHand) {
    Writer w(SceneForm::Text);
    w.begin(blockA);
    w.u4({2257});
    w.fp({0.35f, -1.5f});
    w.end();
    w.begin(blockB, false);
    w.str("a\"b\\c\n");
    w.begin(blockC);
    w.end();
    w.end();
    EXPECT_EQ(textOf(w.bytes()), "Alpha 2257 0.35 -1.5\n"
                                 "Beta {\n"
                                 "  = \"a\\\"b\\\\c\\x0A\"\n"
                                 "  Gamma\n"
                                 "}\n");
}

class SceneStateForms : public testing::TestWithParam<SceneForm> {};

// Every float, written and read back in either form, is the same bits.
TEST_P(SceneStateForms, FloatsComeBackBitForBit) {
    std::vector<float> floats = {0.35f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    // A fixed seed makes a failure repeatable. The multiplication wraps at 32 bits, and each state
    // is taken as the bit pattern of a float, which spreads the samples over signs and exponents
    // instead of over a small range of values.
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &seed, 4);
        // NaNs are left out because the comparison below is by bits, and the text form keeps only
        // that a value is a NaN, not its payload. A NaN is checked separately at the end.
        if (!std::isnan(f)) {
            floats.push_back(f);
        }
    }
    Writer w(GetParam());
    w.begin(blockA);
    w.fp(floats);
    w.end();
    Reader r(GetParam(), w.bytes());
    ASSERT_EQ(r.find(tableA), blockA.id);
    // One slot more than was written: the count returned then shows that the read stopped at the
    // end of the block and not at the end of the buffer.
    std::vector<float> back(floats.size() + 1);
    EXPECT_EQ(r.fp(back.data(), int(back.size())), int(floats.size()));
    for (size_t i = 0; i < floats.size(); ++i) {
        // Compares bits, since == would accept 0.0 for the -0.0 in the list.
        ASSERT_EQ(std::memcmp(&back[i], &floats[i], 4), 0) << "float " << floats[i];
    }
    // Writes and reads a single NaN in a scene of its own. f starts as 0, so a read that delivers
    // nothing fails the check.
    EXPECT_TRUE(std::isnan([&] {
        Writer n(GetParam());
        n.begin(blockA);
        n.fp({std::numeric_limits<float>::quiet_NaN()});
        n.end();
        Reader rn(GetParam(), n.bytes());
        float f = 0;
        rn.find(tableA);
        rn.fp(&f, 1);
        return f;
    }()));
}

TEST_P(SceneStateForms, EveryByteOfATextSurvives) {
    std::string all;
    // Starts at 1 because a zero byte would end the C string. The 255 characters include quotes,
    // backslashes, line ends and bytes above 127, which the text form has to escape or carry
    // unchanged.
    for (int c = 1; c < 256; ++c) {
        all.push_back(char(c));
    }
    Writer w(GetParam());
    w.begin(blockA);
    w.str(all.c_str());
    w.str("");
    // Null is written as an empty text, not left out: the reads below must find three texts, two
    // of them empty.
    w.str(nullptr);
    w.end();
    Reader r(GetParam(), w.bytes());
    ASSERT_EQ(r.find(tableA), blockA.id);
    char text[300];
    ASSERT_EQ(r.str(text, sizeof text), 1);
    EXPECT_EQ(std::string(text), all);
    // The count tells an empty text from a missing one: 1 with "" here, 0 once the block is used
    // up.
    EXPECT_EQ(r.str(text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(r.str(text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(r.str(text, sizeof text), 0) << "no fourth text";
}

TEST_P(SceneStateForms, LongTextIsCutToTheBuffer) {
    Writer w(GetParam());
    w.begin(blockA);
    w.str("abcdef");
    w.u4({7});
    w.end();
    Reader r(GetParam(), w.bytes());
    r.find(tableA);
    // Room for three characters and the zero end, so "abcdef" comes back as "abc".
    char text[4];
    EXPECT_EQ(r.str(text, sizeof text), 1);
    EXPECT_STREQ(text, "abc");
    uint32_t v = 0;
    // A cut text is still consumed whole. If "def" stayed unread, this read would start in the
    // middle of the text and not at the 7.
    EXPECT_EQ(r.u4(&v, 1), 1) << "the rest of the text was passed over";
    EXPECT_EQ(v, 7u);
}

// A: leaf (1 2 3), B: non-leaf holding a value, C and A, then C, then A (9).
Bytes nestedSample(SceneForm form) {
    // The tests below depend on this exact order. A stands first, inside B and last, with
    // different values (1 2 3, 6 and 9), so the value read tells which A was entered.
    Writer w(form);
    w.begin(blockA);
    w.u4({1, 2, 3});
    w.end();
    w.begin(blockB, false);
    w.str("inside");
    w.begin(blockC);
    w.u4({5});
    w.end();
    w.begin(blockA);
    w.u4({6});
    w.end();
    w.end();
    w.begin(blockC);
    w.end();
    w.begin(blockA);
    w.u4({9});
    w.end();
    return w.bytes();
}

// A search looks only at the blocks of the current level. It passes over blocks that are not in
// the table, with their content, and at the end of the level it returns 0 without leaving it.
TEST_P(SceneStateForms, FindSkipsOtherBlocksAndStopsAtTheLevelEnd) {
    Reader r(GetParam(), nestedSample(GetParam()));
    uint32_t v[4] = {};
    ASSERT_EQ(r.find(tableAB), blockA.id);
    // Four were asked for and the block holds three; a short count is the normal sign of the
    // block's end, not an error.
    EXPECT_EQ(r.u4(v, 4), 3) << "fewer at the end of the block";
    EXPECT_EQ(v[2], 3u);
    r.end();
    ASSERT_EQ(r.find(tableAB), blockB.id);
    char text[16];
    EXPECT_EQ(r.str(text, sizeof text), 1);
    EXPECT_STREQ(text, "inside");
    // The search starts after the text just read, passes over C and enters the A inside B, as the
    // value 6 confirms.
    ASSERT_EQ(r.find(tableA), blockA.id) << "C inside B is passed over";
    EXPECT_EQ(r.u4(v, 1), 1);
    EXPECT_EQ(v[0], 6u);
    r.end();
    EXPECT_EQ(r.find(tableAB), 0u) << "end of B";
    // Asking again must not slip out of B and find the A that follows it; only end() goes up a
    // level.
    EXPECT_EQ(r.find(tableAB), 0u) << "still at the end of B";
    r.end();
    ASSERT_EQ(r.find(tableA), blockA.id) << "C after B is passed over";
    EXPECT_EQ(r.u4(v, 1), 1);
    EXPECT_EQ(v[0], 9u);
    r.end();
    // The last block has been left, so the top level reports its end the same way an inner one
    // does.
    EXPECT_EQ(r.find(tableAB), 0u);
    EXPECT_EQ(r.error(), "");
}

// end() has to move to the end of the block whatever was read of it. Otherwise the next find()
// would take leftover content for a block.
TEST_P(SceneStateForms, EndLeavesABlockUnreadOrHalfRead) {
    Reader r(GetParam(), nestedSample(GetParam()));
    ASSERT_EQ(r.find(tableB), blockB.id) << "A passed over";
    r.end(); // B left without reading anything
    // Leaving B skips its inner A, and the search then passes over the empty C, so the A holding 9
    // is found.
    ASSERT_EQ(r.find(tableAB), blockA.id);
    uint32_t v = 0;
    EXPECT_EQ(r.u4(&v, 1), 1);
    EXPECT_EQ(v, 9u);
    EXPECT_EQ(r.find(tableC), 0u) << "a leaf holds no blocks";
    r.end();
    // The only C at the top level stands before this A and has been passed already; a search never
    // goes back.
    EXPECT_EQ(r.find(tableC), 0u);
    r.end(); // one end too many does nothing
    EXPECT_EQ(r.error(), "");
}

TEST_P(SceneStateForms, ReadsOfTheWrongKindDeliverNothing) {
    Writer w(GetParam());
    w.begin(blockA);
    w.str("x");
    w.end();
    Reader r(GetParam(), w.bytes());
    uint32_t v = 77;
    // Values belong to a block, so at the top level a read delivers nothing, even though a block
    // follows.
    EXPECT_EQ(r.u4(&v, 1), 0) << "no block entered";
    // Filled beforehand to show that a failed text read clears the buffer, so a caller that
    // ignores the count does not go on with an old text.
    char stale[4] = "zz";
    EXPECT_EQ(r.str(stale, sizeof stale), 0) << "no block entered";
    EXPECT_STREQ(stale, "") << "a text read that delivers none leaves the empty text";
    r.find(tableA);
    char text[4] = "zz";
    // With size 0 there is no room even for the zero end, so nothing may be written or reported.
    EXPECT_EQ(r.str(text, 0), 0);
    // Checked for the text form only, because there the quotes mark a text. Binary content carries
    // no types, so the reader cannot tell a text's bytes from a number's.
    if (GetParam() == SceneForm::Text) {
        EXPECT_EQ(r.u4(&v, 1), 0) << "a text is no number";
        // The target keeps its 77: a failed number read leaves the caller's default in place,
        // unlike a text read, which clears its buffer.
        EXPECT_EQ(v, 77u);
    }
    EXPECT_EQ(r.u4(nullptr, 1), 0);
    // A null target and a negative count are answered with 0.
    EXPECT_EQ(r.u4(&v, -3), 0);
}

// Compares raw bytes, because == calls 0.0 and -0.0 equal and never calls a NaN equal to itself.
// The sizes are checked first, so memcmp does not run past the shorter vector.
template <typename T>
bool sameBits(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// What came back of values written in one leaf block, asking for one more.
template <typename T>
std::vector<T> roundTrip(SceneForm form, const std::vector<T> &values,
                         void (*LWSaveState::*write)(void *, const T *, int),
                         int (*LWLoadState::*read)(void *, T *, int)) {
    // write and read point to members that are themselves function pointers. The call below
    // therefore first picks the function out of the state record with ->* and then passes the
    // record's data pointer as its first argument.
    Writer w(form);
    w.begin(blockA);
    (w.s->*write)(w.s->writeData, values.data(), int(values.size()));
    w.end();
    Reader r(form, w.bytes());
    EXPECT_EQ(r.find(tableA), blockA.id);
    // The spare element lets a value too many show up as a size difference in sameBits.
    std::vector<T> back(values.size() + 1);
    int got = (r.s->*read)(r.s->readData, back.data(), int(back.size()));
    // A negative result becomes an empty vector; converted to size_t directly it would ask for a
    // huge size.
    back.resize(got < 0 ? 0 : size_t(got));
    return back;
}

// Builds a NaN with chosen low bits by setting them on top of the quiet NaN's pattern. The payload
// must fit below the exponent bits. For float, 0x7FC00000 with 0x5A5 gives 0x7FC005A5, which is
// still a NaN.
template <typename T>
T nanWithPayload(uint64_t payload) {
    T value = std::numeric_limits<T>::quiet_NaN();
    // The branch is chosen by the size of T at compile time, so the integer that holds the bits
    // always has the width of the value copied into it.
    if constexpr (sizeof(T) == 4) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        bits |= uint32_t(payload);
        std::memcpy(&value, &bits, 4);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        bits |= payload;
        std::memcpy(&value, &bits, 8);
    }
    return value;
}

// Each integer member at its type's edges, floats and doubles at theirs; a
// NaN's payload survives the binary form, the text form keeps a NaN.
TEST_P(SceneStateForms, EveryNumberMemberRoundTripsAtItsEdges) {
    using L = std::numeric_limits<int>;
    const SceneForm form = GetParam();
// Turns a pair of member names into the two pointers to members that roundTrip() takes.
#define MEMBERS(T, w, r) &LWSaveState::w, &LWLoadState::r
    // The casts keep this list valid where plain char is unsigned; -128 in braces would be a
    // narrowing error there.
    const std::vector<char> i1 = {char(-128), char(-1), 0, 1, 127};
    EXPECT_TRUE(sameBits(roundTrip(form, i1, MEMBERS(char, writeI1, readI1)), i1)) << "I1";
    const std::vector<short> i2 = {-32768, -1, 0, 1, 32767};
    EXPECT_TRUE(sameBits(roundTrip(form, i2, MEMBERS(short, writeI2, readI2)), i2)) << "I2";
    const std::vector<int> i4 = {L::min(), -1, 0, 1, L::max()};
    EXPECT_TRUE(sameBits(roundTrip(form, i4, MEMBERS(int, writeI4, readI4)), i4)) << "I4";
    const std::vector<unsigned char> u1 = {0, 1, 127, 128, 255};
    EXPECT_TRUE(sameBits(roundTrip(form, u1, MEMBERS(unsigned char, writeU1, readU1)), u1)) << "U1";
    const std::vector<unsigned short> u2 = {0, 1, 32768, 65535};
    EXPECT_TRUE(sameBits(roundTrip(form, u2, MEMBERS(unsigned short, writeU2, readU2)), u2))
        << "U2";
    // The last two values do not fit a signed int, so a path through int that loses or changes
    // them would show here.
    const std::vector<uint32_t> u4 = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    EXPECT_TRUE(sameBits(roundTrip(form, u4, MEMBERS(uint32_t, writeU4, readU4)), u4)) << "U4";
    using D = std::numeric_limits<double>;
    // Smallest and largest magnitudes, both zeros and both infinities, plus fractions such as 0.1
    // that have no exact binary value and need enough digits in the text form to come back bit for
    // bit.
    const std::vector<double> dp = {
        0.0,      -0.0,      0.1,           1.0 / 3.0,      D::denorm_min(), D::min(),
        D::max(), -D::max(), D::infinity(), -D::infinity(), D::epsilon()};
    EXPECT_TRUE(sameBits(roundTrip(form, dp, MEMBERS(double, writeDP, readDP)), dp)) << "DP";

    // Kept apart from the lists above because the two forms promise different things for a NaN.
    const std::vector<double> dpNaN = {nanWithPayload<double>(0x5A5A5)};
    const std::vector<float> fpNaN = {nanWithPayload<float>(0x5A5)};
    std::vector<double> dpBack = roundTrip(form, dpNaN, MEMBERS(double, writeDP, readDP));
    std::vector<float> fpBack = roundTrip(form, fpNaN, MEMBERS(float, writeFP, readFP));
#undef MEMBERS
    // Asserted because the elements are indexed next; an empty result would otherwise be read out
    // of bounds.
    ASSERT_EQ(dpBack.size(), 1u);
    ASSERT_EQ(fpBack.size(), 1u);
    EXPECT_TRUE(std::isnan(dpBack[0]));
    EXPECT_TRUE(std::isnan(fpBack[0]));
    // Binary stores the bits themselves, so the payload must match there. For text, only the isnan
    // checks above apply.
    if (form == SceneForm::Binary) {
        EXPECT_TRUE(sameBits(dpBack, dpNaN)) << "the double NaN's payload";
        EXPECT_TRUE(sameBits(fpBack, fpNaN)) << "the float NaN's payload";
    }
}

// Every member in one scene: values, texts, IDs and raw bytes between nested
// blocks, with the depth at each step on both sides.
TEST_P(SceneStateForms, EveryMemberInNestedBlocks) {
    // The reads in the second half must follow the writes in the first, step by step, since
    // neither side names its values. When a write is added here, its read has to go in at the same
    // place.
    const SceneForm form = GetParam();
    Writer w(form);
    const LWSaveState *s = w.s;
    void *h = s->writeData;
    const short i2[] = {-300};
    const double dp[] = {-0.0, 2.5};
    const char raw[] = "raw line";
    // Depth counts the blocks that are open: 0 at the top level, 3 inside C within B within A, and
    // back to 0 after the last end.
    EXPECT_EQ(s->depth(h), 0);
    w.begin(blockA, false);
    EXPECT_EQ(s->depth(h), 1);
    s->writeI2(h, i2, 1);
    // Writes the 8 characters without the zero end; the length is given, so the reader gets no
    // terminator either.
    s->write(h, raw, int(sizeof raw - 1));
    s->writeID(h, &blockC);
    w.begin(blockB, false);
    w.begin(blockC);
    EXPECT_EQ(s->depth(h), 3);
    s->writeDP(h, dp, 2);
    w.str("");
    w.end();
    EXPECT_EQ(s->depth(h), 2);
    w.end();
    // Writes nothing in the binary form but an empty line in the text form. The last reads of
    // block A differ by form because of this.
    s->write(h, "", 0);
    w.end();
    EXPECT_EQ(s->depth(h), 0);

    Reader r(form, w.bytes());
    const LWLoadState *l = r.s;
    void *rh = l->readData;
    EXPECT_EQ(l->depth(rh), 0);
    ASSERT_EQ(r.find(tableA), blockA.id);
    EXPECT_EQ(l->depth(rh), 1);
    short i2Back = 0;
    // This value and the raw line and ID after it stand in A before the block B. They are read
    // first because find() moves past them.
    EXPECT_EQ(l->readI2(rh, &i2Back, 1), 1);
    EXPECT_EQ(i2Back, -300);
    char line[32] = {};
    // Binary bytes carry no length: a reader asks for as many as were written.
    EXPECT_EQ(l->read(rh, line, int(sizeof raw - 1)), int(sizeof raw - 1));
    EXPECT_EQ(std::string(line, sizeof raw - 1), "raw line");
    EXPECT_EQ(l->readID(rh, tableC), blockC.id);
    ASSERT_EQ(r.find(tableB), blockB.id);
    ASSERT_EQ(r.find(tableC), blockC.id);
    EXPECT_EQ(l->depth(rh), 3);
    double dpBack[3] = {};
    // Three are asked for and two were written; the text behind them is not a number, or in the
    // binary form too short to be one.
    EXPECT_EQ(l->readDP(rh, dpBack, 3), 2);
    // The sign bit is tested on its own because -0.0 == 0.0 holds.
    EXPECT_TRUE(std::signbit(dpBack[0]) && dpBack[0] == 0.0) << "negative zero";
    EXPECT_EQ(dpBack[1], 2.5);
    char text[8] = "zz";
    EXPECT_EQ(r.str(text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    r.end();
    // B holds just the one C already read, so the search ends at B's end and the end() below
    // leaves B, not A.
    EXPECT_EQ(r.find(tableC), 0u);
    r.end();
    EXPECT_EQ(l->depth(rh), 1);
    if (form == SceneForm::Binary) {
        // read() answers -1 at the end of a block and 0 for a raw line that is there but empty.
        EXPECT_EQ(l->read(rh, line, int(sizeof line)), -1) << "an empty write writes nothing";
    } else {
        EXPECT_EQ(l->read(rh, line, int(sizeof line)), 0) << "an empty line";
        EXPECT_EQ(l->read(rh, line, int(sizeof line)), -1);
    }
    r.end();
    EXPECT_EQ(l->depth(rh), 0);
    EXPECT_EQ(r.error(), "");
}

// Raw bytes and IDs are both consumed by the attempt to read them, but with a difference between
// the forms: a short raw read loses the rest of its line in the text form and leaves it for the
// next read in the binary one.
TEST_P(SceneStateForms, ReadTakesRawBytesAndReadIDOnlyListedOnes) {
    const SceneForm form = GetParam();
    Writer w(form);
    w.begin(blockA);
    w.s->write(w.s->writeData, "hello", 5);
    w.s->writeID(w.s->writeData, &blockB);
    w.s->writeID(w.s->writeData, &blockC);
    w.u4({7});
    w.end();
    Reader r(form, w.bytes());
    const LWLoadState *l = r.s;
    char buffer[8] = {};
    EXPECT_EQ(l->read(l->readData, buffer, 8), -1) << "no block entered";
    r.find(tableA);
    EXPECT_EQ(l->read(l->readData, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    if (form == SceneForm::Binary) {
        // These two bytes have to be taken in the binary form, or the ID read below would start at
        // "lo".
        EXPECT_EQ(l->read(l->readData, buffer, 2), 2) << "binary goes on where it stopped";
        EXPECT_EQ(std::string(buffer, 2), "lo");
    }
    EXPECT_EQ(l->readID(l->readData, tableAB), blockB.id);
    // Returns 0 for an ID that is not in the table and still moves past it, so a loader can meet
    // an unknown ID and go on with the value behind it.
    EXPECT_EQ(l->readID(l->readData, tableAB), 0u) << "C is not in the list";
    uint32_t v = 0;
    EXPECT_EQ(r.u4(&v, 1), 1) << "the unlisted ID was passed over";
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(l->read(l->readData, buffer, 8), -1) << "the block's end";
    // 0 also means that no ID is left. The result alone does not tell this from an unlisted ID.
    EXPECT_EQ(l->readID(l->readData, tableAB), 0u);
}

INSTANTIATE_TEST_SUITE_P(, SceneStateForms, testing::Values(SceneForm::Binary, SceneForm::Text),
                         [](const testing::TestParamInfo<SceneForm> &info) {
                             return info.param == SceneForm::Binary ? "Binary" : "Text";
                         });

// Bad data: the reader stops with an error and never reads out of bounds.
TEST(SceneState, BadDataIsAnErrorNotACrash) {
    // Spells a number with its high byte first, as the binary form stores it.
    auto be = [](uint32_t v) {
        return Bytes{(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                     (unsigned char)v};
    };
    // Takes the length separately from the content so that a row can claim a wrong one.
    auto block = [&](LWID id, uint32_t length, Bytes content) {
        Bytes b = be(id);
        Bytes l = be(length);
        b.insert(b.end(), l.begin(), l.end());
        b.insert(b.end(), content.begin(), content.end());
        return b;
    };
    Bytes deepBinary;
    // Each round wraps the bytes so far in one more block with a correct length, so the depth of
    // 200 is the only thing wrong with this data.
    for (int i = 0; i < 200; ++i) {
        deepBinary = block(blockA.id, uint32_t(deepBinary.size()), deepBinary);
    }
    std::string deepText;
    for (int i = 0; i < 200; ++i) {
        deepText = "Alpha {\n" + deepText + "}\n";
    }
    // The same nesting built from Beta, which tableA does not list. The reader has to pass over it
    // rather than enter it, so the depth limit is tested on the skipping path too.
    std::string deepSkipped;
    for (int i = 0; i < 200; ++i) {
        deepSkipped = "Beta {\n" + deepSkipped + "}\n";
    }
    // Each row breaks one rule and names a piece of the message it must cause. In the row with
    // length 2^32-1, a 32-bit sum of the 8 header bytes and the length would wrap to 7 and seem to
    // fit. In the inner block row the outer length of 12 is right, and only the inner block claims
    // 8 bytes where 4 are left.
    struct Row {
        const char *name;
        SceneForm form;
        Bytes data;
        const char *error; // part of the error text
    } rows[] = {
        {"binary: header cut off", SceneForm::Binary, {'A', 'A', 'A', 'A', 0, 0}, "cut off"},
        {"binary: length past the end", SceneForm::Binary, block(blockA.id, 9, {1, 2, 3}),
         "runs past"},
        {"binary: length 2^32-1", SceneForm::Binary, block(blockA.id, 0xFFFFFFFFu, {}),
         "runs past"},
        {"binary: inner block past its outer one", SceneForm::Binary,
         block(blockA.id, 12, block(blockA.id, 8, {1, 2, 3, 4})), "runs past"},
        {"binary: deep nesting", SceneForm::Binary, deepBinary, "nested deeper"},
        {"text: missing '}'", SceneForm::Text, bytesOf("Alpha {\n  Alpha 1\n"), "closing '}'"},
        {"text: stray '}'", SceneForm::Text, bytesOf("}\n"), "without its block"},
        {"text: open quote", SceneForm::Text, bytesOf("Beta \"abc\nAlpha 1\n"), "quote"},
        {"text: brace among values", SceneForm::Text, bytesOf("Beta 1 } 2\nAlpha 1\n"), "brace"},
        {"text: text after '{'", SceneForm::Text, bytesOf("Alpha { 1\n}\n"), "after '{'"},
        {"text: a quoted line", SceneForm::Text, bytesOf("\"Alpha\" 1\n"), "not a block"},
        {"text: deep nesting entered", SceneForm::Text, bytesOf(deepText), "nested deeper"},
        {"text: deep nesting passed over", SceneForm::Text, bytesOf(deepSkipped), "nested deeper"},
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(row.name);
        Reader r(row.form, row.data);
        // Walk everything the table finds, descending into every block.
        for (int guard = 0; guard < 1000; ++guard) {
            // A hit means the block has been entered, so the next round searches inside it.
            if (r.find(tableA) != 0) {
                continue;
            }
            // Nothing found at depth 0 means that the whole scene has been walked or that an error
            // stopped the reader. Deeper down it is only the end of one level, which is left
            // below. The guard of 1000 rounds ends the loop if the reader makes no progress; 200
            // levels need about 400.
            if (r.reader.depth() == 0) {
                break;
            }
            r.end();
        }
        EXPECT_NE(r.error().find(row.error), std::string::npos) << r.error();
        uint32_t v = 0;
        // An error is final: later finds and reads deliver nothing, so a loader that does not look
        // at the error cannot go on with bad data.
        EXPECT_EQ(r.find(tableA), 0u) << "nothing found after an error";
        EXPECT_EQ(r.u4(&v, 1), 0);
    }
}

// The length of 20 is the sum of 1, 2, 2, 8, 4 and 3 bytes. Values follow one another without
// alignment, so the two-byte numbers start at an odd offset.
TEST(SceneState, NewMembersLayoutByHand) {
    Writer b(SceneForm::Binary);
    const char i1[] = {-1};
    const short i2[] = {-2};
    const unsigned short u2[] = {0x1234};
    const double dp[] = {1.0};
    b.begin(blockA);
    b.s->writeI1(b.s->writeData, i1, 1);
    b.s->writeI2(b.s->writeData, i2, 1);
    b.s->writeU2(b.s->writeData, u2, 1);
    b.s->writeDP(b.s->writeData, dp, 1);
    b.s->writeID(b.s->writeData, &blockC);
    // The length is passed, so the zero byte in the middle is written like any other and the 'b'
    // after it is kept.
    b.s->write(b.s->writeData, "a\0b", 3);
    b.end();
    const Bytes expected = {'A',  'A', 'A', 'A', 0, 0, 0, 20,  0xFF, 0xFF, 0xFE, 0x12, 0x34, 0x3F,
                            0xF0, 0,   0,   0,   0, 0, 0, 'C', 'C',  'C',  'C',  'a',  0,    'b'};
    EXPECT_EQ(b.bytes(), expected);

    Writer t(SceneForm::Text);
    const int i4[] = {-7, 8};
    t.begin(blockA);
    t.s->writeI4(t.s->writeData, i4, 2);
    // An ID appears in the text form as the block's name, unquoted, which sets it apart from a
    // text.
    t.s->writeID(t.s->writeData, &blockC);
    // The text form stops at the zero end although 99 is given, as the expected line shows. The
    // leading '|' marks raw bytes, so that they are not taken for an ordinary quoted text.
    t.s->write(t.s->writeData, "x\"y", 99);
    t.end();
    t.begin(blockB, false);
    // In a non-leaf each write call gets a line of its own, while the leaf above puts its values
    // on one line.
    t.s->writeDP(t.s->writeData, dp, 1);
    t.s->write(t.s->writeData, "line", 4);
    t.s->writeI1(t.s->writeData, i1, 1);
    t.end();
    EXPECT_EQ(textOf(t.bytes()), "Alpha -7 8 Gamma |\"x\\\"y\"\n"
                                 "Beta {\n"
                                 "  = 1\n"
                                 "  = |\"line\"\n"
                                 "  = -1\n"
                                 "}\n");
}

// A text number is read only into a type that holds it.
TEST(SceneState, TextIntegersOutOfRangeStopTheRead) {
    struct Row {
        const char *name;
        const char *text;
        // Lambdas without captures convert to this plain function pointer, which lets one table
        // cover readers of different types.
        int (*read)(const LWLoadState *, int64_t *); // delivered, into the first value
        int delivered;
        int64_t first;
    } rows[] = {
        {"I1 edges", "Alpha -128 127\n",
         [](const LWLoadState *l, int64_t *v) {
             char c[2];
             // The sum checks both edges through the single result: -128 + 127 is -1.
             int n = l->readI1(l->readData, c, 2);
             *v = c[0] + c[1];
             return n;
         },
         2, -1},
        {"I1 128", "Alpha 128\n",
         [](const LWLoadState *l, int64_t *) {
             // One past the largest value must not wrap to -128; the read stops and delivers
             // nothing.
             char c;
             return l->readI1(l->readData, &c, 1);
         },
         0, 0},
        {"I1 -129", "Alpha -129\n",
         [](const LWLoadState *l, int64_t *) {
             char c;
             return l->readI1(l->readData, &c, 1);
         },
         0, 0},
        {"I2 32768", "Alpha 5 32768\n",
         [](const LWLoadState *l, int64_t *v) {
             short c[2];
             // The 5 is delivered and 32768 is not, so a bad value ends the read but leaves the
             // good ones before it.
             int n = l->readI2(l->readData, c, 2);
             *v = c[0];
             return n;
         },
         1, 5},
        {"I4 -2147483649", "Alpha -2147483649\n",
         [](const LWLoadState *l, int64_t *) {
             // One below the smallest int, so the range check needs a type wider than the target.
             int c;
             return l->readI4(l->readData, &c, 1);
         },
         0, 0},
        {"U1 256", "Alpha 255 256\n",
         [](const LWLoadState *l, int64_t *v) {
             unsigned char c[2];
             // 255 is the largest value that fits; 256 would become 0 if it were merely cut to a
             // byte.
             int n = l->readU1(l->readData, c, 2);
             *v = c[0];
             return n;
         },
         1, 255},
        {"U2 -1", "Alpha -1\n",
         [](const LWLoadState *l, int64_t *) {
             // A minus sign is refused for an unsigned type, where a plain conversion would give
             // 65535.
             unsigned short c;
             return l->readU2(l->readData, &c, 1);
         },
         0, 0},
        {"U2 65536", "Alpha 65536\n",
         [](const LWLoadState *l, int64_t *) {
             unsigned short c;
             return l->readU2(l->readData, &c, 1);
         },
         0, 0},
        {"DP not a number", "Alpha x\n",
         [](const LWLoadState *l, int64_t *) {
             double d;
             return l->readDP(l->readData, &d, 1);
         },
         0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reader r(SceneForm::Text, bytesOf(row.text));
        ASSERT_EQ(r.find(tableA), blockA.id);
        int64_t first = 0;
        EXPECT_EQ(row.read(r.s, &first), row.delivered);
        // Rows that deliver nothing have no first value to compare; there the count alone decides.
        if (row.delivered > 0) {
            EXPECT_EQ(first, row.first);
        }
    }
}

// Only plain decimal integers within range count as values for readU4: 4294967296 is 2^32, one too
// many. A bad value is not skipped: in "1 -2 3" the 3 is never reached, so the count is 1.
TEST(SceneState, BadTextValuesStopTheRead) {
    struct Row {
        const char *name;
        const char *text;
        int delivered;
    } rows[] = {
        {"sound", "Alpha 1 2 3\n", 3},
        {"negative", "Alpha 1 -2 3\n", 1},
        {"too big", "Alpha 4294967296\n", 0},
        {"hex", "Alpha 0x10\n", 0},
        {"float", "Alpha 1.5\n", 0},
        {"text", "Alpha \"1\"\n", 0},
        {"none", "Alpha\n", 0},
        {"values on the next line are not the block's", "Alpha 1\n2 3\n", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Reader r(SceneForm::Text, bytesOf(row.text));
        ASSERT_EQ(r.find(tableA), blockA.id);
        // Three are asked for in every row, so a smaller count comes from the text. In the last
        // row a block ends with its line, and the 2 and 3 below it are not picked up.
        uint32_t v[3];
        EXPECT_EQ(r.u4(v, 3), row.delivered);
    }
}

} // namespace
