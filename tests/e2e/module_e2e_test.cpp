// The module file driven as the host drives it: loaded, its servers
// activated, its nodes created, edited through their panels, connected,
// evaluated, saved, loaded, copied and destroyed. Colours are compared as
// text so that every platform checks against the same list.
#include "hostsim/drivers/loader.h"
#include "hostsim/drivers/noderun.h"
#include "hostsim/scene/scenefile.h"
#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"
#include "hostsim/services/images.h"
#include "panels/shared/valueids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

std::string modulePath() {
    if (const char *path = std::getenv("MORVANE_MODULE")) {
        return path;
    }
    char self[4096] = {};
#if defined(_WIN32)
    GetModuleFileNameA(nullptr, self, sizeof self - 1);
    std::string path = self;
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string relative = MORVANE_MODULE_FROM_TESTS;
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return path.substr(0, path.find_last_of('\\') + 1) + relative;
#else
    ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, size > 0 ? size_t(size) : 0);
    return path.substr(0, path.find_last_of('/') + 1) + MORVANE_MODULE_FROM_TESTS;
#endif
}

std::string text(const hostsim::Color &color) {
    std::string out;
    for (double c : color) {
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, c).ptr;
        out += (out.empty() ? "" : " ") + std::string(buffer, end);
    }
    return out;
}

// The host members called while counting was on, as "Table.member".
std::set<std::string> membersCalled() {
    std::set<std::string> members;
    for (const hostsim::MemberCalls &call : hostsim::hostCalls()) {
        members.insert(call.table + "." + call.member);
    }
    return members;
}

// What both nodes call of the host through a node's whole life: the
// members that the host contract lets them call, and nothing else.
const std::set<std::string> nodeMembers = {
    "NodeFuncs.setNodeColor",   "NodeFuncs.setNodePreviewType", "NodeInputFuncs.create",
    "NodeInputFuncs.check",     "NodeInputFuncs.evaluate",      "NodeOutputFuncs.create",
    "NodeOutputFuncs.setValue", "LWXPanelFuncs.create",         "LWXPanelFuncs.describe",
    "LWXPanelFuncs.hint",       "LWXPanelFuncs.viewInst",       "LWXPanelFuncs.setData",
    "LWXPanelFuncs.getData",    "LWXPanelFuncs.viewRefresh",    "LWXPanelFuncs.destroy",
    "LWSaveState.beginBlk",     "LWSaveState.writeU4",          "LWSaveState.writeFP",
    "LWSaveState.endBlk",       "LWLoadState.findBlk",          "LWLoadState.readU4",
    "LWLoadState.readFP",       "LWLoadState.endBlk",
};

// The host's records for one node handler, for the tests of activation
// itself.
struct Handler {
    LWInstanceFuncs inst{};
    LWItemFuncs item{};
    LWRenderFuncs rend{};
    LWNodeHandler handler{&inst, &item, &rend, nullptr, nullptr, 0};
};

class ModuleE2E : public ::testing::Test {
protected:
    void SetUp() override {
        hostsim::clearHostCalls();
        hostsim::setCounting(true);
        {
            common::Failure failure = module.load(modulePath());
            ASSERT_FALSE(failure) << *failure;
        }
    }
    void TearDown() override { hostsim::setCounting(false); }

    // A fresh load: the module's state starts empty again.
    void reopen() {
        {
            common::Failure failure = module.load(modulePath());
            ASSERT_FALSE(failure) << *failure;
        }
    }

    int activateHandler(const char *server, Handler &handler, int version = 1) {
        return module.activate("NodeHandler", server, version, host.global(), &handler.handler);
    }
    // The server's node type, activated; it lasts as long as the test.
    hostsim::NodeType &nodeType(const std::string &server) {
        for (const hostsim::NodeServer &found : hostsim::nodeServers(*module.descriptor())) {
            if (found.name == server) {
                types.push_back(std::make_unique<hostsim::NodeType>(host, found));
                common::Failure failure = types.back()->activate();
                EXPECT_FALSE(failure) << *failure;
                return *types.back();
            }
        }
        throw std::logic_error("the module has no node " + server);
    }
    hostsim::Instance create(hostsim::NodeType &type) {
        LWError error = nullptr;
        hostsim::Instance instance = type.create(&error);
        EXPECT_TRUE(instance) << (error != nullptr ? error : "");
        return instance;
    }
    // The scene's node of the type, loaded, and a copy of it; fewer when
    // either fails.
    std::vector<hostsim::Instance> loadedAndCopied(hostsim::NodeType &type,
                                                   const std::vector<unsigned char> &scene,
                                                   LWImageList *images) {
        std::vector<hostsim::Instance> made;
        hostsim::NodeLoaders loaders = {{type.server().name, [&](const LWLoadState *load) {
                                             made.push_back(create(type));
                                             EXPECT_EQ(type.funcs().load(made[0].inst(), load),
                                                       nullptr);
                                         }}};
        EXPECT_TRUE(hostsim::loadScene(scene.data(), scene.size(), images, loaders).ok());
        if (made.size() == 1 && made[0]) {
            made.push_back(create(type));
            EXPECT_EQ(type.funcs().copy(made[1].inst(), made[0].inst()), nullptr);
        }
        return made;
    }
    std::string evaluateAt(hostsim::Instance &instance, double t) {
        host.nodes().connect(*instance.node(), "Input", t);
        return text(instance.evaluate());
    }

    hostsim::Host host;
    hostsim::ModuleFile module; // closed before the host goes
    std::vector<std::unique_ptr<hostsim::NodeType>> types;
};

// The file of a library this process has loaded anyway, one without a
// module descriptor.
std::string systemLibraryPath() {
#if defined(_WIN32)
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), path, MAX_PATH);
    std::string narrow;
    for (DWORD i = 0; i < length; ++i) {
        narrow += static_cast<char>(path[i]); // system folders are ASCII
    }
    return narrow;
#else
    Dl_info info{};
    return dladdr(reinterpret_cast<void *>(&std::abort), &info) != 0 && info.dli_fname != nullptr
               ? info.dli_fname
               : "";
#endif
}

TEST(ModuleLoader, RefusesWhatIsNoModule) {
    struct Row {
        const char *name;
        std::string path;
        const char *says;
    };
    // A system library by its full path: the loader reads a relative name
    // from the current folder.
    const std::string library = systemLibraryPath();
    const Row rows[] = {
        {"no such file", modulePath() + ".missing", "cannot open"},
        {"a library without a descriptor", library, "no _mod_descrip"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        hostsim::ModuleFile file;
        common::Failure failure = file.load(row.path);
        ASSERT_TRUE(failure);
        EXPECT_FALSE(file.isOpen());
        EXPECT_NE(failure->find(row.says), std::string::npos) << *failure;
    }
}

TEST_F(ModuleE2E, DescriptorListsFourServers) {
    const ModuleDescriptor *descriptor = module.descriptor();
    EXPECT_EQ(descriptor->sysSync, 0x04121994u);
    EXPECT_EQ(descriptor->sysVersion, 3u);
    EXPECT_EQ(descriptor->sysMachine, 0x300u);
    EXPECT_EQ(module.startupResult(), reinterpret_cast<void *>(uintptr_t(4)));
    for (const char *className : {"NodeHandler", "NodeInterface"}) {
        for (const char *name : {"KvM_MORV", "KvM_MOR2"}) {
            EXPECT_NE(module.find(className, name), nullptr) << className << " " << name;
        }
    }
    EXPECT_EQ(descriptor->serverDefs[4].className, nullptr);
    const ServerTagInfo *tags = module.find("NodeHandler", "KvM_MOR2")->tagInfo;
    EXPECT_STREQ(tags[0].string, "Morvane2");
    EXPECT_STREQ(tags[1].string, "KvTool/Shader/Tool");
    EXPECT_EQ(module.find("NodeInterface", "KvM_MORV")->tagInfo, nullptr);
    EXPECT_EQ(module.activate("NodeHandler", "KvM_NONE", 1, host.global(), nullptr), -1);
}

TEST_F(ModuleE2E, HandlerAsksForTheServicesOfTheHostsBuild) {
    struct Row {
        unsigned build;
        std::vector<std::string> lookups;
    };
    const Row rows[] = {
        {0, {"Product Info", "NodeFuncs", "NodeUtilityFuncs", "NodeInputFuncs", "NodeOutputFuncs"}},
        {1447,
         {"Product Info", "NodeFuncs", "NodeUtilityFuncs", "NodeInputFuncs 2", "NodeOutputFuncs"}},
        {2238,
         {"Product Info", "NodeFuncs", "NodeUtilityFuncs", "NodeInputFuncs 3",
          "NodeOutputFuncs 2"}},
        {4095,
         {"Product Info", "NodeFuncs", "NodeUtilityFuncs", "NodeInputFuncs 4",
          "NodeOutputFuncs 3"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.build);
        reopen();
        host.registry().setBuild(row.build);
        host.registry().clearLookups();
        Handler handler;
        ASSERT_EQ(activateHandler("KvM_MORV", handler), AFUNC_OK);
        EXPECT_EQ(host.registry().lookups(), row.lookups);
        // Held from now on: a second activation asks only for the build.
        host.registry().clearLookups();
        ASSERT_EQ(activateHandler("KvM_MORV", handler), AFUNC_OK);
        EXPECT_EQ(host.registry().lookups(), std::vector<std::string>{"Product Info"});
    }
}

TEST_F(ModuleE2E, MissingServices) {
    struct Row {
        const char *name;
        const char *missing;
        const char *className;
        const char *server;
        int result;
    };
    const Row rows[] = {
        {"colour band without node functions", "NodeFuncs", "NodeHandler", "KvM_MORV", 2},
        {"image band without utility functions", "NodeUtilityFuncs", "NodeHandler", "KvM_MOR2", 2},
        {"image band without an image list", "LW Image List 6", "NodeHandler", "KvM_MOR2", 2},
        {"colour band without an image list", "LW Image List 6", "NodeHandler", "KvM_MORV", 0},
        {"panel without LWXPanel", "LWXPanel", "NodeInterface", "KvM_MORV", 2},
        {"panel without Instance Update", "Instance Update", "NodeInterface", "KvM_MORV", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        reopen();
        void *service = host.registry().lookup(row.missing);
        host.registry().withhold(row.missing);
        Handler handler;
        if (std::string(row.className) == "NodeHandler") {
            EXPECT_EQ(activateHandler(row.server, handler), row.result);
        } else {
            hostsim::Instance instance = create(nodeType(row.server));
            LWInterface ui{instance.inst(), nullptr, nullptr, nullptr};
            EXPECT_EQ(module.activate(row.className, row.server, 4, host.global(), &ui),
                      row.result);
            EXPECT_EQ(ui.panel, nullptr);
        }
        host.registry().offer(row.missing, service);
    }
}

TEST_F(ModuleE2E, ColorBandThroughPanelConnectionsAndScene) {
    hostsim::NodeType &type = nodeType("KvM_MORV");
    hostsim::Instance node = create(type);
    common::Failure opened = node.openPanel();
    ASSERT_FALSE(opened) << *opened;
    hostsim::Panel *panel = node.panel();

    // Keys 0.25, 0.75, 1; base (1, 0, 0.5), band 0 (0.5, 0.5, 0), band 1
    // (0.75, 0.25, 1); band 0 fades in linearly.
    EXPECT_EQ(panel->setFloat(VID_KEY0, 0.25), 1);
    EXPECT_EQ(panel->setColor(VID_COLR, {1, 0, 0.5}), 1);
    EXPECT_EQ(panel->setColor(VID_COL0, {0.5, 0.5, 0}), 1);
    EXPECT_EQ(panel->setColor(VID_COL1, {0.75, 0.25, 1}), 1);
    EXPECT_EQ(panel->setInt(VID_FLAG0, 1), 1);
    EXPECT_EQ(host.instUpdate().calls().size(), 5u);

    std::vector<std::string> colors;
    colors.push_back(text(node.evaluate())); // "Input" not connected
    for (double t : {0.0, 0.125, 0.25}) {
        colors.push_back(evaluateAt(node, t));
    }
    // Band 1 at its middle, under each curve in list order.
    for (const std::string &curve : panel->choices(VID_FLAG1)) {
        auto choices = panel->choices(VID_FLAG1);
        int code = int(std::find(choices.begin(), choices.end(), curve) - choices.begin());
        panel->setInt(VID_FLAG1, code);
        colors.push_back(evaluateAt(node, 0.5));
    }
    panel->setFloat(VID_EXT1, 0.5); // the fade now ends at t = 0.5
    colors.push_back(evaluateAt(node, 0.5));
    panel->setInt(VID_FLAG1, 0);
    colors.push_back(evaluateAt(node, 0.6));
    // A connected key moves the edge for the sample; the panel shows no key.
    host.nodes().connect(*node.node(), "Key 1", 0.5);
    colors.push_back(evaluateAt(node, 0.6));
    EXPECT_EQ(panel->get(VID_KEY1), nullptr);
    host.nodes().disconnect(*node.node(), "Key 1");
    EXPECT_EQ(panel->getFloat(VID_KEY1), 0.75);
    host.nodes().connect(*node.node(), "Col 1", hostsim::Color{2, 0.5, -1});
    colors.push_back(evaluateAt(node, 0.5));
    host.nodes().disconnect(*node.node(), "Col 1");
    colors.push_back(evaluateAt(node, 0.9));

    const std::vector<std::string> expected = {
        "0 0 0",              // unconnected
        "1 0 0.5",            // t 0: the base colour
        "0.75 0.25 0.25",     // halfway into band 0's fade
        "0.5 0.5 0",          // band 0's own colour
        "0.75 0.25 1",        // step
        "0.625 0.375 0.5",    // linear
        "0.625 0.375 0.5",    // cube
        "0.5625 0.4375 0.25", // eIn
        "0.6875 0.3125 0.75", // Out
        "0.75 0.25 1",        // Out, fade over by t 0.5
        "0.75 0.25 1",        // step at 0.6
        "1 1 1",              // Key 1 at 0.5: band 2
        "1 0.5 0",            // connected colour, clamped
        "1 1 1",              // band 2
    };
    EXPECT_EQ(colors, expected);

    // Saved and loaded in both framings, and copied: the same colours.
    for (hostsim::SceneForm form : {hostsim::SceneForm::Binary, hostsim::SceneForm::Text}) {
        SCOPED_TRACE(form == hostsim::SceneForm::Binary ? "binary" : "text");
        std::vector<unsigned char> scene =
            hostsim::saveScene(form, nullptr, {{"KvM_MORV", node.inst(), type.funcs().save}});
        std::vector<hostsim::Instance> others = loadedAndCopied(type, scene, nullptr);
        ASSERT_EQ(others.size(), 2u);
        for (hostsim::Instance *other : {&others[0], &others[1]}) {
            EXPECT_EQ(evaluateAt(*other, 0.125), "0.75 0.25 0.25");
            EXPECT_EQ(evaluateAt(*other, 0.6), "0.75 0.25 1");
        }
    }

    EXPECT_STREQ(type.funcs().descln(node.inst()), "");
    host.xpanel().clearCalls();
    node.destroy();
    EXPECT_EQ(host.xpanel().calls(), std::vector<std::string>{"destroy"});
    EXPECT_EQ(membersCalled(), nodeMembers);
}

TEST_F(ModuleE2E, ImageBandThroughPanelConnectionsAndScene) {
    // Five columns, sampled at 0.1 .. 0.9 of the width; the bottom row is
    // out of range everywhere.
    const std::vector<double> rgb = {
        0, 0,   1,  0.5, 0.5, 0,  0.75, 0.25, 1,  1, 1,   0.5, 0.25, 0.75, 0.25, // top
        2, 0.5, -1, 2,   0.5, -1, 2,    0.5,  -1, 2, 0.5, -1,  2,    0.5,  -1,   // bottom
    };
    host.images().offer();
    LWImageID image = host.images().add("ramp", 5, 2, rgb);

    hostsim::NodeType &type = nodeType("KvM_MOR2");
    hostsim::Instance node = create(type);
    common::Failure opened = node.openPanel();
    ASSERT_FALSE(opened) << *opened;
    hostsim::Panel *panel = node.panel();
    EXPECT_EQ(panel->popupItems(VID_IMAGE),
              (std::vector<std::string>{"(none)", "ramp", "(load Image)"}));

    std::vector<std::string> colors;
    colors.push_back(evaluateAt(node, 0.5)); // no image yet
    EXPECT_EQ(panel->setInt(VID_IMAGE, 1), 1);
    EXPECT_EQ(panel->getInt(VID_IMAGE), 1);
    colors.push_back(evaluateAt(node, 0.5)); // default keys: band 1
    panel->setFloat(VID_KEY0, 0.25);
    panel->setInt(VID_FLAG1, 1);
    colors.push_back(evaluateAt(node, 0.5));
    panel->setInt(VID_FLAG0, 4);
    colors.push_back(evaluateAt(node, 0.0));
    colors.push_back(evaluateAt(node, 0.125));
    colors.push_back(evaluateAt(node, 1.0)); // band 2 while Key 2 is 1
    panel->setFloat(VID_KEY2, 0.9);
    colors.push_back(evaluateAt(node, 1.0));
    panel->setFloat(VID_TEXV, 0.75);
    colors.push_back(evaluateAt(node, 1.0));
    host.nodes().connect(*node.node(), "TextureV", 0.0); // limited to row 0.05
    colors.push_back(evaluateAt(node, 1.0));
    EXPECT_EQ(panel->get(VID_TEXV), nullptr);
    host.nodes().disconnect(*node.node(), "TextureV");
    EXPECT_EQ(panel->getFloat(VID_TEXV), 0.75);
    panel->setFloat(VID_TEXV, 0.25); // back to the top row

    const std::vector<std::string> expected = {
        "0 0 0",            // no image chosen
        "0.75 0.25 1",      // column 0.5
        "0.625 0.375 0.5",  // linear from column 0.3
        "0 0 1",            // t 0: column 0.1
        "0.375 0.375 0.25", // Out, halfway into band 0
        "1 1 0.5",          // column 0.7
        "0.25 0.75 0.25",   // column 0.9
        "1 0.5 0",          // bottom row, clamped
        "0.25 0.75 0.25",   // connected row, limited to the top
    };
    EXPECT_EQ(colors, expected);

    for (hostsim::SceneForm form : {hostsim::SceneForm::Binary, hostsim::SceneForm::Text}) {
        SCOPED_TRACE(form == hostsim::SceneForm::Binary ? "binary" : "text");
        std::vector<unsigned char> scene = hostsim::saveScene(
            form, host.images().funcs(), {{"KvM_MOR2", node.inst(), type.funcs().save}});
        std::vector<hostsim::Instance> others = loadedAndCopied(type, scene, host.images().funcs());
        ASSERT_EQ(others.size(), 2u);
        for (hostsim::Instance *other : {&others[0], &others[1]}) {
            EXPECT_EQ(evaluateAt(*other, 1.0), "0.25 0.75 0.25");
            EXPECT_EQ(evaluateAt(*other, 0.125), "0.375 0.375 0.25");
        }
    }

    // The image leaves the scene: the next focus drops it.
    host.images().remove(image);
    panel->focus();
    EXPECT_EQ(panel->getInt(VID_IMAGE), 0);
    EXPECT_EQ(evaluateAt(node, 0.5), "0 0 0");
    panel->press(VID_EDIT); // no command service: nothing happens

    host.xpanel().clearCalls();
    node.destroy();
    EXPECT_EQ(host.xpanel().calls(), std::vector<std::string>{"destroy"});
    // The image list besides, and the image's scene reference through it.
    std::set<std::string> members = nodeMembers;
    members.insert({"LWImageList.first", "LWImageList.next", "LWImageList.name",
                    "LWImageList.RGBSpot", "LWImageList.sceneSave", "LWImageList.sceneLoad"});
    EXPECT_EQ(membersCalled(), members);
}

} // namespace
