// The stand-in host's NodeFuncs and NodeUtilityFuncs, called as a module
// calls them. Expected values are worked out by hand from the formulas that
// nodeutility.cpp states.
#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"
#include "hostsim/services/nodes.h"
#include "hostsim/services/nodeutility.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

// Compares channel by channel with an absolute tolerance of 1e-12, since expected values such as
// 2.0 / 3.0 or an angle over a full turn are not exact in binary. A failure names the channel, and
// the caller's SCOPED_TRACE names the row.
void expectNear(const Vec &got, const Vec &want) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1e-12) << "channel " << i;
    }
}

// Creates nodes with both names, with a server name alone and with neither, then reads them back
// through the function table by node id.
TEST(HostNodes, NodeFuncsServeEveryMember) {
    hostsim::Host host;
    hostsim::NodeServices &nodes = host.nodes();
    const NodeFuncs *f = nodes.nodeFuncs();
    hostsim::Node &first = nodes.addNode("KvM_MORV", "Morvane");
    hostsim::Node &second = nodes.addNode("KvM_MORV", "Morvane");
    hostsim::Node &unnamed = nodes.addNode("KvM_BARE");
    hostsim::Node &bare = nodes.addNode();

    // The number in brackets counts nodes that share a display name, so the second "Morvane" is
    // (2) while "KvM_BARE" starts again at (1). Without a user name the server name is shown, and
    // without either the name is "Node".
    EXPECT_STREQ(f->nodeName(first.id()), "Morvane (1)");
    EXPECT_STREQ(f->nodeName(second.id()), "Morvane (2)");
    EXPECT_STREQ(f->nodeName(unnamed.id()), "KvM_BARE (1)");
    EXPECT_STREQ(f->nodeName(bare.id()), "Node (1)");
    EXPECT_STREQ(f->serverUserName(first.id()), "Morvane");
    EXPECT_STREQ(f->serverUserName(unnamed.id()), "KvM_BARE") << "the server name stands in";

    // The group belongs to the node: asking twice gives the same pointer, and two nodes of the
    // same server still get different groups.
    LWChanGroupID group = f->chanGrp(first.id());
    EXPECT_NE(group, nullptr);
    EXPECT_EQ(f->chanGrp(first.id()), group) << "one group a node";
    EXPECT_NE(f->chanGrp(second.id()), group);

    // Empties the call log so that the list compared at the end holds only the four calls below,
    // in order. Of these, only the colour call is logged with its arguments.
    nodes.clearCalls();
    f->setNodeColor3(first.id(), 10, 20, 30);
    EXPECT_EQ(first.color, (std::array<int, 3>{10, 20, 30}));
    f->UpdateNodePreview(first.id());
    f->UpdateNodePreview(first.id());
    EXPECT_EQ(first.previewUpdates, 2);
    // The first member is filled with the struct's own address, which serves as a non-null
    // pointer; the callbacks stay null because the test does not open a menu. The node keeps the
    // pointer it is given, so the struct has to outlive its use.
    NodeMenuFuncs menu{&menu, nullptr, nullptr, nullptr};
    f->SetNodeMenuFuncs(first.id(), &menu);
    EXPECT_EQ(first.menu, &menu);
    EXPECT_EQ(nodes.calls(),
              (std::vector<std::string>{"setNodeColor3 10 20 30", "UpdateNodePreview",
                                        "UpdateNodePreview", "SetNodeMenuFuncs"}));
}

// Blend mixes the mode's result into the background by alpha, which is held to 0..1. Multiply at
// half alpha gives red 0.25 + (0.125 - 0.25) * 0.5 = 0.1875. The colours themselves are not
// clamped by additive and subtractive: 0.75 + 1.0 stays 1.75, and 0.25 - 0.5 stays -0.25.
TEST(HostNodes, BlendEveryMode) {
    hostsim::Host host;
    const NodeUtilityFuncs *u = host.nodes().utilityFuncs();
    const Vec a = {0.25, 0.5, 0.75}, b = {0.5, 0.25, 1.0};      // background, foreground
    // These reach the divisions by zero. Dodge is background / (1 - foreground), so 0.5 / 0.75 is
    // 2/3, and a foreground of 1 gives 1. Burn is 1 - (1 - background) / foreground, held at 0:
    // over a foreground of 0, a background of 0 gives 0 but a background of 1 stays 1.
    const Vec edgeA = {0.0, 1.0, 0.5}, edgeB = {0.0, 0.0, 0.5}; // dodge and burn at 0 and 1
    struct Row {
        const char *name;
        int mode;
        Vec background, foreground;
        double alpha;
        Vec expected;
    } rows[] = {
        {"normal", NBM_NORMAL, a, b, 1.0, {0.5, 0.25, 1.0}},
        {"additive", NBM_ADDITIVE, a, b, 1.0, {0.75, 0.75, 1.75}},
        {"subtractive", NBM_SUBTRACTIVE, a, b, 1.0, {-0.25, 0.25, -0.25}},
        {"multiply", NBM_MULTIPLY, a, b, 1.0, {0.125, 0.125, 0.75}},
        {"screen", NBM_SCREEN, a, b, 1.0, {0.625, 0.625, 1.0}},
        {"darken", NBM_DARKEN, a, b, 1.0, {0.25, 0.25, 0.75}},
        {"lighten", NBM_LIGHTEN, a, b, 1.0, {0.5, 0.5, 1.0}},
        {"difference", NBM_DIFFERENCE, a, b, 1.0, {0.25, 0.25, 0.25}},
        {"negative", NBM_NEGATIVE, a, b, 1.0, {0.75, 0.75, 0.25}},
        {"colour dodge", NBM_COLORDODGE, a, b, 1.0, {0.5, 2.0 / 3.0, 1.0}},
        {"colour dodge at the edges", NBM_COLORDODGE, edgeA, edgeB, 1.0, {0.0, 1.0, 1.0}},
        {"colour burn", NBM_COLORBURN, a, b, 1.0, {0.0, 0.0, 0.75}},
        {"colour burn at the edges", NBM_COLORBURN, edgeA, edgeB, 1.0, {0.0, 1.0, 0.0}},
        {"red", NBM_RED, a, b, 1.0, {0.5, 0.5, 0.75}},
        {"green", NBM_GREEN, a, b, 1.0, {0.25, 0.25, 0.75}},
        {"blue", NBM_BLUE, a, b, 1.0, {0.25, 0.5, 1.0}},
        {"multiply at half alpha", NBM_MULTIPLY, a, b, 0.5, {0.1875, 0.3125, 0.75}},
        {"red at half alpha", NBM_RED, a, b, 0.5, {0.375, 0.5, 0.75}},
        {"alpha 0 keeps the background", NBM_SCREEN, a, b, 0.0, a},
        {"alpha above 1 is 1", NBM_NORMAL, a, b, 2.0, b},
        {"alpha below 0 is 0", NBM_NORMAL, a, b, -1.0, a},
        {"an unpublished mode blends nothing", 14, a, b, 1.0, a},
        {"a negative mode blends nothing", -1, a, b, 1.0, a},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // No row expects 9, so a channel that Blend leaves unwritten fails, also in the rows where
        // the background must come through unchanged.
        double result[3] = {9, 9, 9};
        // Copied afresh for each row, because the second Blend below overwrites the background.
        double bg[3] = {row.background[0], row.background[1], row.background[2]};
        double fg[3] = {row.foreground[0], row.foreground[1], row.foreground[2]};
        u->Blend(result, bg, fg, row.alpha, row.mode);
        expectNear({result[0], result[1], result[2]}, row.expected);
        // Result and background are the same array here, so Blend must read a channel of the
        // background before it writes that channel.
        u->Blend(bg, bg, fg, row.alpha, row.mode);
        expectNear({bg[0], bg[1], bg[2]}, row.expected); // into its own background
    }
}

// One table drives mappings with different signatures: each lambda adapts one mapping to the
// Project signature and ignores what it does not need. The lambdas capture nothing, which is what
// lets them convert to plain function pointers.
TEST(HostNodes, ProjectionsOfEveryKind) {
    hostsim::Host host;
    const NodeUtilityFuncs *f = host.nodes().utilityFuncs();
    double camera[4][4];
    // Built once with no zoom and no access; only the front rows use it. With it, (0.5, 0.25, 1)
    // maps to u = 0.5 + 0.5 / 2 = 0.75 and v = 0.5 + 0.25 / 2 = 0.625. A pixel aspect of 2 doubles
    // only the offset of v, giving 0.75.
    f->BuildCameraMatrix(0.0, nullptr, camera);
    using Project = void (*)(const NodeUtilityFuncs *, Vec, int, double[4][4], double *, double *);
    // The mapping centres on 0.5 and flips z: for p, axis X gives u = 0.5 - 0.3 and v = 0.5 + 0.2,
    // and axis Y gives u = 0.5 + 0.1 and v = 0.5 - 0.3. An axis outside 0..2 writes 0 to both.
    const Project planar = [](const NodeUtilityFuncs *u, Vec p, int axis, double(*)[4], double *uu,
                              double *vv) { u->PlanarMapping(p.data(), axis, uu, vv); };
    const Project cubic = [](const NodeUtilityFuncs *u, Vec p, int axis, double(*)[4], double *uu,
                             double *vv) { u->CubicMapping(p.data(), axis, uu, vv); };
    // Around Y, u is 0.5 at +z and grows by a quarter towards +x, and v runs from 0.5 at the
    // equator to 1 at the pole. Length does not matter, as the pole at (0, 2, 0) shows, and the
    // centre, which has no direction, gives 0.5 for both.
    const Project spherical = [](const NodeUtilityFuncs *u, Vec p, int axis, double(*)[4],
                                 double *uu,
                                 double *vv) { u->SphericalMapping(p.data(), axis, uu, vv); };
    // The angle gives u as in the spherical mapping, but v is the height plus 0.5 and is not an
    // angle: y = 0.25 gives 0.75.
    const Project cylindrical = [](const NodeUtilityFuncs *u, Vec p, int axis, double(*)[4],
                                   double *uu,
                                   double *vv) { u->CylindricalMapping(p.data(), axis, uu, vv); };
    // The axis argument is the pixel aspect here.
    const Project front = [](const NodeUtilityFuncs *u, Vec p, int aspect, double(*m)[4],
                             double *uu,
                             double *vv) { u->FrontMapping(p.data(), double(aspect), uu, vv, m); };
    // And the seam angle in quarter turns here.
    const Project reflection = [](const NodeUtilityFuncs *u, Vec d, int quarters, double(*)[4],
                                  double *uu, double *vv) {
        // A quarter turn is pi / 2 radians. Turning the seam subtracts from u, and the result
        // wraps into 0..1: +z with one quarter is 0 - 0.25, which becomes 0.75.
        u->ReflectionMapping(quarters * 1.57079632679489661923, d.data(), uu, vv);
    };
    // Three different coordinates, so that a swapped axis changes the result.
    const Vec p = {0.1, 0.2, 0.3};
    struct Row {
        const char *name;
        Project project;
        Vec position;
        int axis;
        double u, v;
    } rows[] = {
        {"planar X", planar, p, 0, 0.2, 0.7},
        {"planar Y", planar, p, 1, 0.6, 0.2},
        {"planar Z", planar, p, 2, 0.6, 0.7},
        {"planar, no such axis", planar, p, 3, 0.0, 0.0},
        {"cubic is planar on its axis", cubic, p, 1, 0.6, 0.2},
        {"spherical Y, towards +z", spherical, {0, 0, 1}, 1, 0.5, 0.5},
        {"spherical Y, towards +x", spherical, {1, 0, 0}, 1, 0.75, 0.5},
        {"spherical Y, towards -z", spherical, {0, 0, -1}, 1, 1.0, 0.5},
        {"spherical Y, the pole", spherical, {0, 2, 0}, 1, 0.5, 1.0},
        {"spherical Z, towards +y", spherical, {0, 1, 0}, 2, 0.75, 0.5},
        {"spherical X, towards +z", spherical, {0, 0, 1}, 0, 0.75, 0.5},
        {"spherical, the centre", spherical, {0, 0, 0}, 1, 0.5, 0.5},
        {"cylindrical Y", cylindrical, {1, 0.25, 0}, 1, 0.75, 0.75},
        {"front", front, {0.5, 0.25, 1}, 1, 0.75, 0.625},
        {"front, wide pixels", front, {0.5, 0.25, 1}, 2, 0.75, 0.75},
        {"front, behind the camera", front, {0, 0, -1}, 1, 0.0, 0.0},
        {"reflection towards +z", reflection, {0, 0, 1}, 0, 0.0, 0.5},
        {"reflection towards +x", reflection, {1, 0, 0}, 0, 0.25, 0.5},
        {"reflection towards -z", reflection, {0, 0, -1}, 0, 0.5, 0.5},
        {"reflection with the seam turned", reflection, {1, 0, 0}, 1, 0.0, 0.5},
        {"reflection with the seam past it", reflection, {0, 0, 1}, 1, 0.75, 0.5},
        {"reflection straight down", reflection, {0, -2, 0}, 0, 0.0, 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both start outside the range of every expected value, so the rows that expect 0 also
        // prove that 0 was written.
        double u = -9, v = -9;
        row.project(f, row.position, row.axis, camera, &u, &v);
        EXPECT_NEAR(u, row.u, 1e-12);
        EXPECT_NEAR(v, row.v, 1e-12);
    }
}

TEST(HostNodes, AutosizeFitsTheObjectsBox) {
    hostsim::Host host;
    const NodeUtilityFuncs *f = host.nodes().utilityFuncs();
    hostsim::Node &node = host.nodes().addNode();
    double scale[3], position[3];
    // Before any bounds are set the object counts as a unit box about the origin.
    f->NodeAutosize(node.id(), scale, position);
    expectNear({scale[0], scale[1], scale[2]}, {1, 1, 1});
    expectNear({position[0], position[1], position[2]}, {0, 0, 0});
    // Bounds are low and high for each axis in turn. Scale is the size and position the centre: z
    // from 3 to 3.5 gives 0.5 and 3.25.
    host.nodes().setBounds({0, 2, -1, 1, 3, 3.5});
    f->NodeAutosize(node.id(), scale, position);
    expectNear({scale[0], scale[1], scale[2]}, {2, 2, 0.5});
    expectNear({position[0], position[1], position[2]}, {1, 0, 3.25});
}

TEST(HostNodes, UVMappingFindsOnlyMapsThatAreSet) {
    hostsim::Host host;
    const NodeUtilityFuncs *f = host.nodes().utilityFuncs();
    LWNodalAccess access = hostsim::sampleAt(0.25, 0.75);
    // Starts at 9 to show that a failed lookup returns 0 and also clears both coordinates.
    double u = 9, v = 9;
    EXPECT_EQ(f->UVMapping("Texture", &access, &u, &v), 0) << "no maps on the stand-in's surfaces";
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    // The map computes its coordinates from the access: the sample at (0.25, 0.75) gives u = 0.25
    // and v = 1 - 0.75 = 0.25.
    hostsim::setUVMap("Texture", [](const LWNodalAccess &a) {
        return std::make_pair(a.oPos[0], 1.0 - a.oPos[1]);
    });
    EXPECT_EQ(f->UVMapping("Texture", &access, &u, &v), 1);
    EXPECT_EQ(u, 0.25);
    EXPECT_EQ(v, 0.25);
    EXPECT_EQ(f->UVMapping("Other", &access, &u, &v), 0);
    EXPECT_EQ(f->UVMapping(nullptr, &access, &u, &v), 0);
    // Maps are set through free functions and not through this host, so they are removed here to
    // keep them from reaching later tests.
    hostsim::clearUVMaps();
    EXPECT_EQ(f->UVMapping("Texture", &access, &u, &v), 0);
}

// What a module calls of these tables is counted under the member's name.
TEST(HostNodes, CallsAreCountedByMember) {
    hostsim::Host host;
    hostsim::Node &node = host.nodes().addNode();
    double colour[3] = {0, 0, 0};
    // The counts are likewise kept outside the host. They are cleared first, and counting is on
    // only around the two calls, so exactly two entries are expected.
    hostsim::clearHostCalls();
    hostsim::setCounting(true);
    // One array serves as result and both inputs, since only the call matters here.
    host.nodes().utilityFuncs()->Blend(colour, colour, colour, 1.0, NBM_NORMAL);
    host.nodes().nodeFuncs()->nodeName(node.id());
    hostsim::setCounting(false);
    std::vector<hostsim::MemberCalls> calls = hostsim::hostCalls();
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].table + "." + calls[0].member, "NodeUtilityFuncs.Blend");
    EXPECT_EQ(calls[1].table + "." + calls[1].member, "NodeFuncs.nodeName");
    EXPECT_FALSE(calls[0].trap);
    hostsim::clearHostCalls();
}

} // namespace
