// The module descriptor and the four server activations.
#include "hostsim/services/host.h"
#include "imageramp/imageband.h"
#include "imageramp/imagechoice.h"
#include "module/activation.h"
#include "module/descriptor.h"
#include "module/services/services.h"
#include "panels/panels.h"
#include "persist/sceneblocks.h"
#include "ramp/colorband.h"
#include "tests/support/servicetable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

TEST(Descriptor, HeaderAndServers) {
    EXPECT_EQ(_mod_descrip.sysSync, 0x04121994u);
    EXPECT_EQ(_mod_descrip.sysVersion, 3u);
    EXPECT_EQ(_mod_descrip.sysMachine, 0x300u);
    EXPECT_EQ(_mod_descrip.startup(), reinterpret_cast<void *>(uintptr_t(4)));
    _mod_descrip.shutdown(reinterpret_cast<void *>(uintptr_t(4)));

    struct Row {
        const char *className;
        const char *name;
        ActivateFunc *activate;
        const ServerTagInfo *tags;
    };
    const Row expected[] = {
        {"NodeHandler", "KvM_MORV", colorBandHandlerActivate, colorBandTags},
        {"NodeHandler", "KvM_MOR2", imageBandHandlerActivate, imageBandTags},
        {"NodeInterface", "KvM_MORV", colorBandInterfaceActivate, nullptr},
        {"NodeInterface", "KvM_MOR2", imageBandInterfaceActivate, nullptr},
    };
    const ServerRecord *servers = _mod_descrip.serverDefs;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("server " + std::to_string(i + 1));
        EXPECT_STREQ(servers[i].className, expected[i].className);
        EXPECT_STREQ(servers[i].name, expected[i].name);
        EXPECT_EQ(servers[i].activate, expected[i].activate);
        EXPECT_EQ(servers[i].tagInfo, expected[i].tags);
    }
    EXPECT_EQ(servers[4].className, nullptr);
    EXPECT_EQ(servers[4].name, nullptr);
    EXPECT_EQ(servers[4].activate, nullptr);
    EXPECT_EQ(servers[4].tagInfo, nullptr);
}

TEST(Descriptor, TagLists) {
    struct Row {
        const char *node;
        const ServerTagInfo *tags;
        const char *userName;
    };
    for (const Row &row : {Row{"colour band", colorBandTags, "Morvane"},
                           Row{"image band", imageBandTags, "Morvane2"}}) {
        SCOPED_TRACE(row.node);
        EXPECT_STREQ(row.tags[0].string, row.userName);
        EXPECT_EQ(row.tags[0].tag, 0u);
        EXPECT_STREQ(row.tags[1].string, "KvTool/Shader/Tool");
        EXPECT_EQ(row.tags[1].tag, 0x70000u);
        EXPECT_STREQ(row.tags[2].string, "All");
        EXPECT_EQ(row.tags[2].tag, 0x80000u);
        EXPECT_EQ(row.tags[3].string, nullptr);
        EXPECT_EQ(row.tags[3].tag, 0u);
    }
}

// Host records with every member set to something the activations never
// write, so a member left alone shows.
struct HandlerRecords {
    LWInstanceFuncs inst;
    LWItemFuncs item;
    LWRenderFuncs rend;
    LWNodeHandler handler;

    HandlerRecords() {
        std::memset(this, 0xA5, sizeof *this);
        handler.inst = &inst;
        handler.item = &item;
        handler.rend = &rend;
    }
    bool untouched() const {
        HandlerRecords fresh;
        return std::memcmp(&inst, &fresh.inst, sizeof inst) == 0 &&
               std::memcmp(&item, &fresh.item, sizeof item) == 0 &&
               std::memcmp(&rend, &fresh.rend, sizeof rend) == 0 &&
               std::memcmp(&handler.evaluate, &fresh.handler.evaluate, sizeof handler.evaluate) ==
                   0;
    }
};

class Activation : public ServiceTableTest {
protected:
    void TearDown() override {
        for (auto &destroy : destroys) {
            destroy();
        }
        ServiceTableTest::TearDown();
    }

    // An instance created as the host would, after its handler activation.
    ColorBandInst *newColorBand() {
        HandlerRecords records;
        EXPECT_EQ(colorBandHandlerActivate(1, host.global(), &records.handler, nullptr), 0);
        auto *inst =
            static_cast<ColorBandInst *>(host.nodes().createNode(colorBandCreate).instance);
        destroys.push_back([inst] { colorBandDestroy(inst); });
        return inst;
    }
    ImageBandInst *newImageBand() {
        EXPECT_EQ(acquireNodeServices(hostServices, host.global()), 0);
        auto *inst =
            static_cast<ImageBandInst *>(host.nodes().createNode(imageBandCreate).instance);
        destroys.push_back([inst] { imageBandDestroy(inst); });
        return inst;
    }

    hostsim::Host host;
    std::vector<std::function<void()>> destroys;
};

TEST_F(Activation, HandlerAcceptsEveryVersion) {
    for (int version : {0, 1, 4, 1000, -1}) {
        SCOPED_TRACE(version);
        HandlerRecords records;
        ASSERT_EQ(colorBandHandlerActivate(version, host.global(), &records.handler, nullptr),
                  AFUNC_OK);
        EXPECT_EQ(records.handler.evaluate, colorBandEvaluate);
    }
}

TEST_F(Activation, HandlersInstallEachNodesFunctions) {
    host.registry().offer("LW Image List 6", &host); // never called here
    struct Row {
        const char *name;
        ActivateFunc *activate;
        LWInstanceFuncs expected;
        void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue);
    };
    const Row rows[] = {
        {"colour band",
         colorBandHandlerActivate,
         {nullptr, colorBandCreate, colorBandDestroy, colorBandCopy, colorBandLoad, colorBandSave,
          sharedDescln},
         colorBandEvaluate},
        {"image band",
         imageBandHandlerActivate,
         {nullptr, imageBandCreate, imageBandDestroy, imageBandCopy, imageBandLoad, imageBandSave,
          sharedDescln},
         imageBandEvaluate},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        HandlerRecords records;
        ASSERT_EQ(row.activate(0, host.global(), &records.handler, nullptr), AFUNC_OK);
        EXPECT_EQ(records.inst.priv, nullptr);
        EXPECT_EQ(records.inst.create, row.expected.create);
        EXPECT_EQ(records.inst.destroy, row.expected.destroy);
        EXPECT_EQ(records.inst.copy, row.expected.copy);
        EXPECT_EQ(records.inst.load, row.expected.load);
        EXPECT_EQ(records.inst.save, row.expected.save);
        EXPECT_EQ(records.handler.evaluate, row.evaluate);
        EXPECT_STREQ(records.inst.descln(nullptr), "");
        ASSERT_NE(records.item.useItems, nullptr);
        const LWItemID *items = records.item.useItems(nullptr);
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(items[0], nullptr);
        records.item.changeID(nullptr, items);
        EXPECT_EQ(records.rend.init(nullptr, 0), nullptr);
        EXPECT_EQ(records.rend.newTime(nullptr, 1, 0.5), nullptr);
        records.rend.cleanup(nullptr);
    }
}

TEST_F(Activation, HandlerWithoutItemRecord) {
    HandlerRecords records;
    records.handler.item = nullptr;
    EXPECT_EQ(colorBandHandlerActivate(1, host.global(), &records.handler, nullptr), AFUNC_OK);
    EXPECT_EQ(records.handler.item, nullptr);
    EXPECT_EQ(records.inst.create, colorBandCreate);
}

TEST_F(Activation, HandlerMissingANodeServiceWritesNothing) {
    struct Row {
        const char *missing;
        void *service;
    };
    const Row rows[] = {
        {"NodeFuncs", host.nodes().nodeFuncs()},
        {"NodeUtilityFuncs", host.nodes().utilityFuncs()},
        {"NodeInputFuncs 4", host.nodes().inputFuncs()},
        {"NodeOutputFuncs 3", host.nodes().outputFuncs()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.missing);
        hostServices = HostServices{};
        host.registry().withhold(row.missing);
        for (ActivateFunc *activate : {colorBandHandlerActivate, imageBandHandlerActivate}) {
            HandlerRecords records;
            EXPECT_EQ(activate(1, host.global(), &records.handler, nullptr), AFUNC_BADGLOBAL);
            EXPECT_TRUE(records.untouched());
        }
        // Failing at a node service, the image band selected no converters.
        EXPECT_EQ(hostServices.global, host.global());
        EXPECT_EQ(hostServices.nameConvert, nullptr);
        EXPECT_EQ(hostServices.pathConvert, nullptr);
        host.registry().offer(row.missing, row.service);
    }
}

TEST_F(Activation, ImageBandWithoutImageList) {
    host.registry().setBuild(2000);
    HandlerRecords records;
    EXPECT_EQ(imageBandHandlerActivate(1, host.global(), &records.handler, nullptr),
              AFUNC_BADGLOBAL);
    EXPECT_TRUE(records.untouched());
    EXPECT_EQ(hostServices.nodeFuncs, host.nodes().nodeFuncs());
    EXPECT_EQ(hostServices.nodeInputFuncs, host.nodes().inputFuncs());
    EXPECT_EQ(hostServices.nodeOutputFuncs, host.nodes().outputFuncs());
    EXPECT_EQ(static_cast<void *>(hostServices.nodeUtilityFuncs), host.nodes().utilityFuncs());
    EXPECT_EQ(hostServices.global, host.global());
    EXPECT_EQ(hostServices.imageList, nullptr);
    HostServices forBuild{};
    selectConverters(forBuild, 2000);
    EXPECT_EQ(hostServices.nameConvert, forBuild.nameConvert);
    EXPECT_EQ(hostServices.pathConvert, forBuild.pathConvert);
    EXPECT_NE(hostServices.nameConvert, nullptr);

    HandlerRecords colorRecords;
    EXPECT_EQ(colorBandHandlerActivate(1, host.global(), &colorRecords.handler, nullptr), AFUNC_OK);
}

TEST_F(Activation, InterfaceWantsVersionFour) {
    struct Row {
        int version;
        int result;
    };
    for (const Row &row : {Row{-1, 1}, Row{0, 1}, Row{3, 1}, Row{4, 0}, Row{5, 0}}) {
        SCOPED_TRACE(row.version);
        hostServices = HostServices{};
        ColorBandInst *inst = newColorBand();
        host.xpanel().clearCalls();
        LWInterface ui{inst, nullptr, nullptr, nullptr};
        EXPECT_EQ(colorBandInterfaceActivate(row.version, host.global(), &ui, nullptr), row.result);
        bool proceeds = row.result == AFUNC_OK;
        EXPECT_EQ(host.xpanel().calls().empty(), !proceeds);
        EXPECT_EQ(hostServices.xpanelFuncs != nullptr, proceeds);
        EXPECT_EQ(inst->panel != nullptr, proceeds);
    }
}

TEST_F(Activation, InterfaceWithoutPanelServices) {
    for (const char *missing : {"LWXPanel", "Instance Update"}) {
        SCOPED_TRACE(missing);
        host.registry().withhold(missing);
        ColorBandInst *colorBand = newColorBand();
        ImageBandInst *imageBand = newImageBand();
        LWInterface ui{colorBand, reinterpret_cast<LWXPanelID>(&ui), nullptr, nullptr};
        LWInterface before = ui;
        EXPECT_EQ(colorBandInterfaceActivate(4, host.global(), &ui, nullptr), AFUNC_BADGLOBAL);
        ui.inst = imageBand;
        before.inst = imageBand;
        EXPECT_EQ(imageBandInterfaceActivate(4, host.global(), &ui, nullptr), AFUNC_BADGLOBAL);
        EXPECT_EQ(std::memcmp(&ui, &before, sizeof ui), 0);
        EXPECT_EQ(host.xpanel().panelCount(), 0u);
        host.registry().offer(missing,
                              missing == std::string("LWXPanel")
                                  ? static_cast<void *>(host.xpanel().funcs())
                                  : reinterpret_cast<void *>(hostsim::InstanceUpdate::function()));
    }
}

TEST_F(Activation, OnePanelPerInstance) {
    struct Row {
        const char *name;
        ActivateFunc *activate;
        bool imageNode;
        Calls creation;
    };
    const Row rows[] = {
        {"colour band",
         colorBandInterfaceActivate,
         false,
         {"create 1", "describe", "hint 0", "viewInst", "setData 0"}},
        {"image band",
         imageBandInterfaceActivate,
         true,
         {"create 1", "describe", "hint 0", "viewInst", "setData 0", "setData 0x8011"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        void *first = row.imageNode ? static_cast<void *>(newImageBand()) : newColorBand();
        void *second = row.imageNode ? static_cast<void *>(newImageBand()) : newColorBand();
        host.xpanel().clearCalls();
        size_t panelsBefore = host.xpanel().panelCount();

        LWInterface ui{first, nullptr, nullptr, nullptr};
        ui.options = reinterpret_cast<LWError (*)(LWInstance)>(&ui);
        ASSERT_EQ(row.activate(4, host.global(), &ui, nullptr), AFUNC_OK);
        EXPECT_EQ(host.xpanel().calls(), row.creation);
        EXPECT_EQ(ui.options, nullptr);
        EXPECT_EQ(ui.command, nullptr);
        ASSERT_NE(ui.panel, nullptr);
        hostsim::Panel &panel = hostsim::Panel::of(ui.panel);
        EXPECT_EQ(panel.type, LWXP_VIEW);
        EXPECT_EQ(panel.inst, first);
        EXPECT_EQ(panel.data.at(0), first);
        EXPECT_EQ(panel.controls, row.imageNode ? imageBandControls : colorBandControls);
        EXPECT_EQ(panel.dataDesc, row.imageNode ? imageBandDataDesc : colorBandDataDesc);
        EXPECT_EQ(panel.getFunc, row.imageNode ? imageBandGet : colorBandGet);
        EXPECT_EQ(panel.setFunc, row.imageNode ? imageBandSet : colorBandSet);
        EXPECT_EQ(panel.changeNotify,
                  row.imageNode ? imageBandChangeNotify : colorBandChangeNotify);

        host.xpanel().clearCalls();
        LWInterface again{first, nullptr, nullptr, nullptr};
        ASSERT_EQ(row.activate(4, host.global(), &again, nullptr), AFUNC_OK);
        EXPECT_EQ(again.panel, ui.panel);
        EXPECT_TRUE(host.xpanel().calls().empty());

        LWInterface other{second, nullptr, nullptr, nullptr};
        ASSERT_EQ(row.activate(4, host.global(), &other, nullptr), AFUNC_OK);
        EXPECT_NE(other.panel, nullptr);
        EXPECT_NE(other.panel, ui.panel);
        EXPECT_EQ(hostsim::Panel::of(other.panel).inst, second);
        EXPECT_EQ(host.xpanel().panelCount(), panelsBefore + 2);
    }
}

TEST_F(Activation, NullPanelIsRetried) {
    ColorBandInst *inst = newColorBand();
    host.xpanel().failCreates(1);
    host.xpanel().clearCalls();
    LWInterface ui{inst, reinterpret_cast<LWXPanelID>(&ui), nullptr, nullptr};
    EXPECT_EQ(colorBandInterfaceActivate(4, host.global(), &ui, nullptr), AFUNC_OK);
    EXPECT_EQ(ui.panel, nullptr);
    EXPECT_EQ(inst->panel, nullptr);
    EXPECT_EQ(host.xpanel().calls(), Calls{"create 1"});

    host.xpanel().clearCalls();
    EXPECT_EQ(colorBandInterfaceActivate(4, host.global(), &ui, nullptr), AFUNC_OK);
    EXPECT_NE(ui.panel, nullptr);
    EXPECT_EQ(inst->panel, ui.panel);
    EXPECT_EQ(host.xpanel().calls().size(), 5u);
}

} // namespace
