// The host records and tables as the host lays them out, and the stand-in
// host serving them: full size, the contract's members in their slots and a
// trap in every other.
#include "hostsim/scene/scenestate.h"
#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"
#include "tests/support/hosttraps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct LayoutRow {
    const char *record;
    const char *member;
    size_t declared; // offset or size in our declarations
    size_t host;     // the host's
};

#define AT(record, member, host)                                                                   \
    { #record, #member, offsetof(record, member), host }
#define SIZE(record, host)                                                                         \
    { #record, "(size)", sizeof(record), host }

const LayoutRow layoutRows[] = {
    SIZE(NodeFuncs, 64),
    AT(NodeFuncs, nodeName, 0),
    AT(NodeFuncs, serverUserName, 8),
    AT(NodeFuncs, chanGrp, 16),
    AT(NodeFuncs, setNodeColor, 24),
    AT(NodeFuncs, setNodeColor3, 32),
    AT(NodeFuncs, setNodePreviewType, 40),
    AT(NodeFuncs, UpdateNodePreview, 48),
    AT(NodeFuncs, SetNodeMenuFuncs, 56),
    SIZE(NodeMenuFuncs, 32),
    AT(NodeMenuFuncs, userData, 0),
    AT(NodeMenuFuncs, count, 8),
    AT(NodeMenuFuncs, name, 16),
    AT(NodeMenuFuncs, event, 24),
    SIZE(NodeUtilityFuncs, 80),
    AT(NodeUtilityFuncs, Blend, 0),
    AT(NodeUtilityFuncs, NodeAutosize, 8),
    AT(NodeUtilityFuncs, PlanarMapping, 16),
    AT(NodeUtilityFuncs, SphericalMapping, 24),
    AT(NodeUtilityFuncs, CylindricalMapping, 32),
    AT(NodeUtilityFuncs, CubicMapping, 40),
    AT(NodeUtilityFuncs, FrontMapping, 48),
    AT(NodeUtilityFuncs, ReflectionMapping, 56),
    AT(NodeUtilityFuncs, UVMapping, 64),
    AT(NodeUtilityFuncs, BuildCameraMatrix, 72),
    SIZE(NodeInputFuncs, 152),
    AT(NodeInputFuncs, create, 0),
    AT(NodeInputFuncs, destroy, 8),
    AT(NodeInputFuncs, evaluate, 16),
    AT(NodeInputFuncs, check, 24),
    AT(NodeInputFuncs, node, 88),
    AT(NodeInputFuncs, connectedOutput, 96),
    AT(NodeInputFuncs, typeID, 144),
    SIZE(NodeOutputFuncs, 152),
    AT(NodeOutputFuncs, create, 0),
    AT(NodeOutputFuncs, destroy, 8),
    AT(NodeOutputFuncs, setValue, 16),
    AT(NodeOutputFuncs, getValue, 24),
    AT(NodeOutputFuncs, node, 88),
    SIZE(LWXPanelFuncs, 112),
    AT(LWXPanelFuncs, version, 0),
    AT(LWXPanelFuncs, drawf, 8),
    AT(LWXPanelFuncs, create, 16),
    AT(LWXPanelFuncs, destroy, 24),
    AT(LWXPanelFuncs, describe, 32),
    AT(LWXPanelFuncs, hint, 40),
    AT(LWXPanelFuncs, getData, 48),
    AT(LWXPanelFuncs, setData, 56),
    AT(LWXPanelFuncs, formGet, 64),
    AT(LWXPanelFuncs, viewInst, 80),
    AT(LWXPanelFuncs, viewRefresh, 88),
    AT(LWXPanelFuncs, open, 104),
    SIZE(LWXPanelControl, 24),
    SIZE(LWXPanelDataDesc, 24),
    SIZE(LWImageList, 200),
    AT(LWImageList, first, 0),
    AT(LWImageList, next, 8),
    AT(LWImageList, load, 16),
    AT(LWImageList, name, 24),
    AT(LWImageList, filename, 32),
    AT(LWImageList, RGBSpot, 88),
    AT(LWImageList, sceneLoad, 104),
    AT(LWImageList, sceneSave, 112),
    AT(LWImageList, saverNotifyMarkUsage, 192),
    SIZE(LWSaveState, 128),
    AT(LWSaveState, ioMode, 0),
    AT(LWSaveState, writeData, 8),
    AT(LWSaveState, write, 16),
    AT(LWSaveState, writeI1, 24),
    AT(LWSaveState, writeI2, 32),
    AT(LWSaveState, writeI4, 40),
    AT(LWSaveState, writeU1, 48),
    AT(LWSaveState, writeU2, 56),
    AT(LWSaveState, writeU4, 64),
    AT(LWSaveState, writeFP, 72),
    AT(LWSaveState, writeStr, 80),
    AT(LWSaveState, writeID, 88),
    AT(LWSaveState, beginBlk, 96),
    AT(LWSaveState, endBlk, 104),
    AT(LWSaveState, depth, 112),
    AT(LWSaveState, writeDP, 120),
    SIZE(LWLoadState, 128),
    AT(LWLoadState, ioMode, 0),
    AT(LWLoadState, readData, 8),
    AT(LWLoadState, read, 16),
    AT(LWLoadState, readI1, 24),
    AT(LWLoadState, readI2, 32),
    AT(LWLoadState, readI4, 40),
    AT(LWLoadState, readU1, 48),
    AT(LWLoadState, readU2, 56),
    AT(LWLoadState, readU4, 64),
    AT(LWLoadState, readFP, 72),
    AT(LWLoadState, readStr, 80),
    AT(LWLoadState, readID, 88),
    AT(LWLoadState, findBlk, 96),
    AT(LWLoadState, endBlk, 104),
    AT(LWLoadState, depth, 112),
    AT(LWLoadState, readDP, 120),
    SIZE(LWBlockIdent, 16),
    SIZE(LWNodalAccess, 656),
    AT(LWNodalAccess, sx, 0),
    AT(LWNodalAccess, sy, 4),
    AT(LWNodalAccess, oPos, 8),
    AT(LWNodalAccess, wPos, 32),
    AT(LWNodalAccess, gNorm, 56),
    AT(LWNodalAccess, wNorm, 80),
    AT(LWNodalAccess, wNorm0, 104),
    AT(LWNodalAccess, raySource, 128),
    AT(LWNodalAccess, rayLength, 152),
    AT(LWNodalAccess, spotSize, 160),
    AT(LWNodalAccess, cosine, 168),
    AT(LWNodalAccess, bumpHeight, 176),
    AT(LWNodalAccess, oXfrm, 184),
    AT(LWNodalAccess, wXfrm, 256),
    AT(LWNodalAccess, services, 328),
    AT(LWNodalAccess, bounces, 376),
    AT(LWNodalAccess, sourceID, 384),
    AT(LWNodalAccess, objID, 392),
    AT(LWNodalAccess, polNum, 400),
    AT(LWNodalAccess, ResourceContextIndex, 520),
    AT(LWNodeHandler, inst, 0),
    AT(LWNodeHandler, item, 8),
    AT(LWNodeHandler, rend, 16),
    AT(LWNodeHandler, evaluate, 24),
    AT(LWNodeHandler, customPreview, 32),
    AT(LWNodeHandler, flags, 40),
    SIZE(LWItemFuncs, 24),
    AT(LWItemFuncs, changeName, 16),
    SIZE(LWFileReqLocal, 64),
    SIZE(LWVParmFuncs, 120),
    AT(LWVParmFuncs, setup, 16),
    AT(LWVParmFuncs, load, 32),
    AT(LWVParmFuncs, getVal, 48),
    AT(LWVParmFuncs, setVal, 56),
    AT(LWVParmFuncs, getState, 64),
    AT(LWVParmFuncs, setState, 72),
    AT(LWVParmFuncs, initMP, 96),
    AT(LWVParmFuncs, getEnv, 104),
    AT(LWVParmFuncs, getTex, 112),
    SIZE(LWVParmFuncsOld, 88),
    AT(LWVParmFuncsOld, getVal, 48),
    AT(LWVParmFuncsOld, hasEnv, 64),
    AT(LWVParmFuncsOld, setEnvState, 72),
    AT(LWVParmFuncsOld, editEnv, 80),
    SIZE(LWEnvelopeFuncs, 160),
    AT(LWEnvelopeFuncs, createGroup, 16),
    AT(LWEnvelopeFuncs, evaluate, 56),
    AT(LWEnvelopeFuncs, createKey, 80),
    AT(LWEnvelopeFuncs, keySet, 120),
    AT(LWEnvelopeFuncs, setEnvEvent, 136),
    AT(LWEnvelopeFuncs, egGet, 152),
    SIZE(LWChannelInfo, 120),
    AT(LWChannelInfo, channelEvaluate, 56),
    AT(LWChannelInfo, channelEnvelope, 64),
    AT(LWChannelInfo, server, 80),
    AT(LWChannelInfo, serverRemove, 112),
    SIZE(LWMTUtilFuncs, 336),
    AT(LWMTUtilFuncs, unlock, 24),
    AT(LWMTUtilFuncs, groupCreate, 32),
    AT(LWMTUtilFuncs, groupAddThread, 64),
    AT(LWMTUtilFuncs, groupRun, 88),
    AT(LWMTUtilFuncs, groupThreadResult, 144),
    AT(LWMTUtilFuncs, threadGetID, 152),
    AT(LWMTUtilFuncs, threadGetIndex, 192),
    AT(LWMTUtilFuncs, threadCheckAbort, 224),
    AT(LWMTUtilFuncs, threadSetIndex, 256),
    AT(LWMTUtilFuncs, groupWait, 264),
    AT(LWMTUtilFuncs, rwlockCreate, 272),
    AT(LWMTUtilFuncs, rwlockWriteToReadLock, 328),
    SIZE(LWItemInfo, 272),
    AT(LWItemInfo, type, 56),
    AT(LWItemInfo, name, 64),
    AT(LWItemInfo, param, 72),
    AT(LWItemInfo, chanGroup, 104),
    AT(LWItemInfo, controller, 128),
    AT(LWItemInfo, flags, 136),
    AT(LWItemInfo, sameItemFlags, 264),
    SIZE(LWObjectInfo, 264),
    AT(LWObjectInfo, dissolve, 32),
    AT(LWObjectInfo, patchLevel, 80),
    AT(LWObjectInfo, excluded, 152),
    AT(LWObjectInfo, maxDissolveDistance, 192),
    AT(LWObjectInfo, getNodeEditor, 232),
    AT(LWObjectInfo, bounds, 248),
    AT(LWObjectInfo, shadowoffsetdistance, 256),
    AT(LWSceneInfo, numPoints, 16),
    AT(LWSceneInfo, renderType, 24),
    AT(LWSceneInfo, frameStart, 32),
    AT(LWSceneInfo, framesPerSecond, 48),
    AT(LWSceneInfo, frameWidth, 56),
    AT(LWSceneInfo, pixelAspect, 64),
    AT(LWSceneInfo, limitedRegion, 80),
    AT(LWSceneInfo, recursionDepth, 96),
    AT(LWSceneInfo, renderCamera, 104),
    AT(LWSceneInfo, numThreads, 112),
    AT(LWSceneInfo, animFilename, 120),
    AT(LWSceneInfo, antialiasing, 144),
    AT(LWSceneInfo, adaptiveThreshold, 156),
    AT(LWSceneInfo, loadInProgress, 168),
    AT(LWSceneInfo, radiosityRaysPerEvaluation2, 184),
    AT(LWSceneInfo, radiosityIntensity, 192),
    AT(LWSceneInfo, radiosityFileName, 232),
    AT(LWSceneInfo, causticsIntensity, 240),
    AT(LWSceneInfo, radiosityFlags, 256),
    AT(LWSceneInfo, dynamicsRangeMin, 264),
    AT(LWSceneInfo, pixelFilterForceMT, 288),
    AT(LWSceneInfo, zmin, 304),
    AT(LWSceneInfo, rendermode, 320),
    AT(LWSceneInfo, enableLenseFlares, 328),
    AT(LWSceneInfo, lenseFlareIntensity, 336),
    AT(LWSceneInfo, buffersInUse, 344),
    AT(LWSceneInfo, raycutoff, 356),
    AT(LWSceneInfo, lightsamples, 364),
    AT(LWSceneInfo, lightthreshold, 368),
    AT(LWSceneInfo, rangeFrames, 376),
    AT(LWSceneInfo, rangeObject, 384),
    AT(LWSceneInfo, rangeChannel, 392),
    AT(LWSceneInfo, refractionDepth, 404),
    AT(LWSceneInfo, scatteringsamples, 416),
    AT(LWSceneInfo, mipmapMultiplier, 420),
    SIZE(LWSceneInfo, 424),
    SIZE(LWTimeInfo, 16),
    AT(LWTimeInfo, frame, 8),
    SIZE(LWMessageFuncs, 64),
    AT(LWMessageFuncs, warning, 16),
    AT(LWMessageFuncs, okCancel, 24),
    AT(LWMessageFuncs, yesNoAll, 48),
    AT(LWMessageFuncs, askName, 56),
};

TEST(HostLayout, DeclarationsMatchTheHost) {
    for (const LayoutRow &row : layoutRows) {
        EXPECT_EQ(row.declared, row.host) << row.record << "." << row.member;
    }
}

// One served table: the slots the contract lets a module call, the others
// trapped.
struct ServedRow {
    const char *name;
    const void *table;
    const hostsim::TableLayout &layout;
    std::set<size_t> served;
};

// Slots first to last - 1.
std::set<size_t> slots(size_t first, size_t last) {
    std::set<size_t> all;
    for (size_t slot = first; slot < last; ++slot) {
        all.insert(slot);
    }
    return all;
}

LWHostSlot slotOf(const void *table, size_t slot) {
    LWHostSlot function;
    std::memcpy(&function, static_cast<const char *>(table) + slot * sizeof(void *),
                sizeof function);
    return function;
}

TEST(HostLayout, EverySlotIsServedOrATrap) {
    hostsim::Host host;
    hostsim::SceneWriter writer(hostsim::SceneForm::Binary);
    const unsigned char nothing[1] = {};
    hostsim::SceneReader reader(hostsim::SceneForm::Binary, nothing, 0);
    const std::vector<ServedRow> rows = {
        {"NodeFuncs", host.nodes().nodeFuncs(), hostsim::nodeFuncsLayout, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"NodeUtilityFuncs",
         host.nodes().utilityFuncs(),
         hostsim::nodeUtilityLayout,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"NodeInputFuncs", host.nodes().inputFuncs(), hostsim::nodeInputLayout, {0, 2, 3}},
        {"NodeOutputFuncs", host.nodes().outputFuncs(), hostsim::nodeOutputLayout, {0, 2}},
        {"LWXPanelFuncs", host.xpanel().funcs(), hostsim::xpanelLayout, {2, 3, 4, 5, 6, 7, 10, 11}},
        {"LWXPanelFuncs.drawf", host.xpanel().funcs()->drawf, hostsim::xpanelDrawLayout, {}},
        {"LWImageList", host.images().funcs(), hostsim::imageListLayout, {0, 1, 2, 3, 11, 13, 14}},
        {"LWSaveState",
         writer.state(),
         hostsim::saveStateLayout,
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"LWLoadState",
         reader.state(),
         hostsim::loadStateLayout,
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"LWVParmFuncs", host.vparms().funcs(), hostsim::vparmLayout, slots(0, 15)},
        {"LWVParmFuncs (original)", host.vparms().oldFuncs(), hostsim::oldVParmLayout,
         slots(0, 11)},
        {"LWEnvelopeFuncs", host.envelopes().funcs(), hostsim::envelopeLayout, slots(0, 20)},
        {"LWChannelInfo", host.envelopes().channelInfo(), hostsim::channelInfoLayout, slots(0, 15)},
        {"LWMTUtilFuncs", host.threads().funcs(), hostsim::mtUtilLayout, slots(0, 42)},
        // The motion and IK members, 17 to 33, whose arguments the facts
        // do not give.
        {"LWItemInfo", host.itemInfo().itemFuncs(), hostsim::itemInfoLayout, slots(0, 17)},
        {"LWObjectInfo", host.itemInfo().objectFuncs(), hostsim::objectInfoLayout, slots(0, 33)},
        {"LWMessageFuncs", host.messages().funcs(), hostsim::messagesLayout, slots(0, 8)},
    };
    ExpectedTraps expected;
    for (const ServedRow &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.table, nullptr);
        for (size_t slot = row.layout.dataWords; slot < row.layout.words; ++slot) {
            LWHostSlot function = slotOf(row.table, slot);
            ASSERT_NE(function, nullptr) << "slot " << slot;
            EXPECT_EQ(hostsim::isTrap(function), row.served.count(slot) == 0) << "slot " << slot;
            if (!hostsim::isTrap(function)) {
                continue;
            }
            hostsim::clearTrapHits();
            EXPECT_EQ(reinterpret_cast<uintptr_t (*)()>(function)(), 0u);
            const std::string message = std::string("module called ") + row.name + "." +
                                        hostsim::memberName(row.layout, slot) + " (slot " +
                                        std::to_string(slot) + ")";
            EXPECT_EQ(hostsim::trapHits(), std::vector<std::string>{message});
        }
    }
    hostsim::clearTrapHits();
    const LWXPanelFuncs *xpanel = host.xpanel().funcs();
    EXPECT_GT(xpanel->version, 0);
    EXPECT_LT(xpanel->version, 100);
    EXPECT_EQ(writer.state()->writeData, &writer);
    EXPECT_EQ(reader.state()->readData, &reader);
}

TEST(HostLayout, TrapsNameTheMember) {
    hostsim::Host host;
    ExpectedTraps expected;
    host.nodes().inputFuncs()->destroy(nullptr, nullptr);
    host.images().funcs()->filename(nullptr, 0);
    EXPECT_EQ(hostsim::trapHits(),
              (std::vector<std::string>{"module called NodeInputFuncs.destroy (slot 1)",
                                        "module called LWImageList.filename (slot 4)"}));
    hostsim::clearTrapHits();
}

TEST(HostLayout, SamplesAreFilledAsTheHostFillsThem) {
    LWNodalAccess access = hostsim::sampleAt(0.25, 0.75, 0.01, 3);
    EXPECT_EQ(access.oPos[0], 0.25);
    EXPECT_EQ(access.oPos[1], 0.75);
    EXPECT_EQ(access.wPos[1], 0.75);
    EXPECT_EQ(access.wNorm[2], 1.0);
    EXPECT_EQ(access.spotSize, 0.01);
    EXPECT_EQ(access.ResourceContextIndex, 3);
    ExpectedTraps expected;
    for (LWHostSlot function : access.services) {
        hostsim::clearTrapHits();
        ASSERT_TRUE(hostsim::isTrap(function));
        reinterpret_cast<uintptr_t (*)()>(function)();
        ASSERT_EQ(hostsim::trapHits().size(), 1u);
        EXPECT_EQ(hostsim::trapHits()[0].rfind("module called LWNodalAccess.services[", 0), 0u);
    }
    hostsim::clearTrapHits();
}

// A renderer's record moved from spot to spot is the one made at each spot.
TEST(HostLayout, AMovedSampleIsTheSampleMadeThere) {
    LWNodalAccess moved = hostsim::sampleAt(0.0, 0.0, 0.01, 3);
    const double spots[][2] = {{0.25, 0.75}, {1.0, -2.0}};
    for (const double *spot : spots) {
        hostsim::placeSample(moved, spot[0], spot[1]);
        LWNodalAccess made = hostsim::sampleAt(spot[0], spot[1], 0.01, 3);
        EXPECT_EQ(std::memcmp(&moved, &made, sizeof made), 0) << spot[0] << ", " << spot[1];
    }
}

// With counting on, each member the module calls is listed once, first call
// first; the host's own calls within a HostSide are left out.
TEST(HostLayout, CountsTheMembersCalled) {
    hostsim::Host host;
    hostsim::clearHostCalls();
    hostsim::setCounting(true);
    NodeInputFuncs *inputs = host.nodes().inputFuncs();
    hostsim::Node &node = host.nodes().addNode();
    NodeInputID input = inputs->create(node.id(), NOT_SCALAR, "Input", nullptr);
    inputs->check(input);
    inputs->check(input);
    {
        hostsim::HostSide host;
        inputs->check(input);
    }
    hostsim::setCounting(false);
    inputs->check(input);
    std::vector<hostsim::MemberCalls> calls = hostsim::hostCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].member, "create");
    EXPECT_EQ(calls[0].calls, 1u);
    EXPECT_EQ(calls[1].table, "NodeInputFuncs");
    EXPECT_EQ(calls[1].member, "check");
    EXPECT_EQ(calls[1].slot, 3u);
    EXPECT_EQ(calls[1].calls, 2u);
    EXPECT_FALSE(calls[1].trap);
    hostsim::clearHostCalls();
}

} // namespace
