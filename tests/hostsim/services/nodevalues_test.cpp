// The node services' values by connection type: what an input's evaluate
// writes and what setValue reads, in the type's own bytes, for each output.
#include "hostsim/services/nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One connection type with the size its value takes in a buffer. Both tests walk the same rows.
struct TypeRow {
    const char *name;
    int type;
    size_t bytes;
};

// Sizes are whole doubles, 24 being three and 104 thirteen, except for the integer's 4 bytes. The
// unpublished type has size 0, so nothing may be written or read for it.
const TypeRow typeRows[] = {
    {"colour", NOT_COLOR, 24},   {"scalar", NOT_SCALAR, 8},     {"vector", NOT_VECTOR, 24},
    {"integer", NOT_INTEGER, 4}, {"function", NOT_FUNCTION, 8}, {"material", NOT_MATERIAL, 104},
    {"unpublished", 7, 0},
};

TEST(NodeValues, AnInputWritesItsTypesBytesOnly) {
    hostsim::NodeServices nodes;
    for (const TypeRow &row : typeRows) {
        SCOPED_TRACE(row.name);
        hostsim::Node &node = nodes.addNode();
        NodeInputID input = nodes.inputFuncs()->create(node.id(), row.type, "In", nullptr);
        nodes.connect(node, "In", hostsim::Color{2.6, -1.0, 0.25});
        unsigned char buffer[128];
        // The fill pattern reveals any write past the type's size; the buffer is wider than the
        // largest type, 104 bytes.
        std::memset(buffer, 0xA5, sizeof buffer);
        LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
        nodes.inputFuncs()->evaluate(input, &access, buffer);
        EXPECT_EQ(hostsim::valueBytes(row.type), row.bytes);
        for (size_t i = row.bytes; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
        }
        hostsim::TypedValue expected = hostsim::inputValue(row.type, {2.6, -1.0, 0.25});
        // TypedValue keeps its integer apart from its doubles, so the bytes to compare come from a
        // different member for that type.
        const void *storage = row.type == NOT_INTEGER
                                  ? static_cast<const void *>(&expected.integer)
                                  : static_cast<const void *>(expected.number.data());
        EXPECT_EQ(std::memcmp(buffer, storage, row.bytes), 0);
    }
    // Integers are rounded to nearest, so 2.6 gives 3. Values out of range are held at the limit
    // and NaN becomes 0, as a plain cast of either would be undefined in C++.
    hostsim::TypedValue integer = hostsim::inputValue(NOT_INTEGER, {2.6, 0, 0});
    EXPECT_EQ(integer.integer, 3);
    EXPECT_EQ(hostsim::inputValue(NOT_INTEGER, {-1e300, 0, 0}).integer, INT32_MIN);
    EXPECT_EQ(hostsim::inputValue(NOT_INTEGER, {std::nan(""), 0, 0}).integer, 0);
}

// An evaluate that hands setValue a buffer of 0x5A bytes, wider than any
// type, which starts with the count of outputs evaluated so far as a double.
NodeOutputFuncs *outputFuncs;
std::vector<NodeOutputID> evaluatedOutputs;
void wideEvaluate(LWInstance, LWNodalAccess *, NodeOutputID output, NodeValue value) {
    evaluatedOutputs.push_back(output);
    unsigned char data[256];
    std::memset(data, 0x5A, sizeof data);
    // Counted after the push, so the first output hands over 1.0 and no output hands over 0, which
    // an unread value would also show.
    double index = double(evaluatedOutputs.size());
    std::memcpy(data, &index, sizeof index);
    outputFuncs->setValue(value, data);
}

TEST(NodeValues, EachOutputIsReadAsItsTypeHoldsIt) {
    hostsim::NodeServices nodes;
    // Must be set before the first evaluateOutput, since wideEvaluate calls setValue through it.
    outputFuncs = nodes.outputFuncs();
    hostsim::Node &node = nodes.addNode();
    // Created in the order of typeRows, so that index o below picks the output and its row alike.
    for (const TypeRow &row : typeRows) {
        nodes.outputFuncs()->create(node.id(), row.type, row.name);
    }
    evaluatedOutputs.clear();
    for (size_t o = 0; o < std::size(typeRows); ++o) {
        const TypeRow &row = typeRows[o];
        SCOPED_TRACE(row.name);
        LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
        hostsim::TypedValue value = nodes.evaluateOutput(node, wideEvaluate, access, o);
        // Each evaluateOutput runs the callback exactly once, and for the output asked for.
        ASSERT_EQ(evaluatedOutputs.size(), o + 1);
        EXPECT_EQ(evaluatedOutputs.back(), reinterpret_cast<NodeOutputID>(node.outputs[o].get()));
        EXPECT_EQ(value.type, row.type);
        EXPECT_EQ(value.sets, 1);
        // For the material this is 13 * 8 = 104. The integer holds no doubles, so its 4 bytes are
        // added separately.
        EXPECT_EQ(value.doubles() * sizeof(double) + (row.type == NOT_INTEGER ? 4 : 0), row.bytes);
        // Past the type's bytes nothing is read: the rest stays zero.
        // An integer is the double's first 4 bytes.
        for (size_t i = value.doubles(); i < value.number.size(); ++i) {
            EXPECT_EQ(value.number[i], 0.0) << "double " << i;
        }
        if (row.type == NOT_INTEGER) {
            int32_t first;
            double index = double(o + 1);
            // Copying bytes, not converting the number, matches how setValue reads an integer from
            // the buffer.
            std::memcpy(&first, &index, sizeof first);
            EXPECT_EQ(value.integer, first);
        } else {
            EXPECT_EQ(value.integer, 0);
            // The unpublished type has no doubles to look at, so the comparison falls back on the
            // expected number itself.
            EXPECT_EQ(value.doubles() == 0 ? double(o + 1) : value.number[0], double(o + 1));
        }
    }
}

} // namespace
