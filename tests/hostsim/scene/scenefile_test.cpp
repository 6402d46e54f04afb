// The stand-in host's scene files: the nodes of a scene handed to the
// loaders of their types, cut-off files, and the form read from the content.
#include "hostsim/scene/scenefile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hostsim::SceneForm;
using Bytes = std::vector<unsigned char>;

// The same block is named twice: by its id in a binary scene and by "Alpha" in a text one, so both
// must be given for the tests to run in either form.
const LWBlockIdent blockA = {LWID_('A', 'A', 'A', 'A'), "Alpha"};
const LWBlockIdent tableA[] = {blockA, {0, nullptr}};

Bytes bytesOf(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

class SceneFileForms : public testing::TestWithParam<SceneForm> {};

// A scene of one node whose blocks are written by a plain function.
LWError saveSample(LWInstance, const LWSaveState *save) {
    // A fixed value that differs from the loader's starting 0, so that a block which was not found
    // cannot pass for one that was read.
    uint32_t word = 42;
    save->beginBlk(save->writeData, &blockA, 1);
    save->writeU4(save->writeData, &word, 1);
    save->endBlk(save->writeData);
    return nullptr;
}

// Three nodes of two types go in and a loader is given for one type only. The two KvM_MORV nodes
// must reach it, and the node between them must be passed over without disturbing the second.
TEST_P(SceneFileForms, SceneFileHandsEachNodeToTheLoaderOfItsType) {
    Bytes scene = hostsim::saveScene(GetParam(), nullptr,
                                     {{"KvM_MORV", nullptr, saveSample},
                                      {"Other", nullptr, saveSample},
                                      {"KvM_MORV", nullptr, saveSample}});
    EXPECT_EQ(hostsim::sceneFormOf(scene.data(), scene.size()), GetParam());
    std::vector<uint32_t> words;
    hostsim::NodeLoaders loaders = {{"KvM_MORV", [&](const LWLoadState *load) {
                                         uint32_t word = 0;
                                         if (load->findBlk(load->readData, tableA) != 0) {
                                             load->readU4(load->readData, &word, 1);
                                             load->endBlk(load->readData);
                                         }
                                         // Pushed even if the block was not found, so the number
                                         // of words counts the loader's calls and a 0 among them
                                         // shows a failed find.
                                         words.push_back(word);
                                     }}};
    hostsim::SceneLoadReport report =
        hostsim::loadScene(scene.data(), scene.size(), nullptr, loaders);
    EXPECT_TRUE(report.ok()) << report.error;
    // Counts the nodes handed to a loader: "Other" is reported as an unknown type instead, and
    // does not make the load fail.
    EXPECT_EQ(report.nodes, 2);
    EXPECT_EQ(report.unknownTypes, std::vector<std::string>{"Other"});
    EXPECT_EQ(words, (std::vector<uint32_t>{42, 42}));
}

TEST_P(SceneFileForms, EveryCutOffSceneFileIsAnError) {
    Bytes scene = hostsim::saveScene(GetParam(), nullptr, {{"KvM_MORV", nullptr, saveSample}});
    // A text scene cut after its last '}' only loses the line end.
    size_t sound = GetParam() == SceneForm::Text ? scene.size() - 1 : scene.size();
    // Runs through every shorter length from 0 up. In the text form the longest cut tried is size
    // - 2 bytes, which already lacks the last '}'.
    for (size_t n = 0; n < sound; ++n) {
        SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
        // An empty loader table is enough here, since the cut must be noticed even though no
        // loader reads the node's blocks.
        hostsim::SceneLoadReport report = hostsim::loadScene(scene.data(), n, nullptr, {});
        EXPECT_FALSE(report.ok());
    }
}

INSTANTIATE_TEST_SUITE_P(, SceneFileForms, testing::Values(SceneForm::Binary, SceneForm::Text),
                         [](const testing::TestParamInfo<SceneForm> &info) {
                             return info.param == SceneForm::Binary ? "Binary" : "Text";
                         });

// Recognising a form and loading it are separate checks. "MSCN" alone is enough to be taken for a
// binary scene, yet loading it must fail because nothing follows the id.
TEST(SceneFile, ContentDecidesTheForm) {
    struct Row {
        const char *name;
        Bytes data;
        bool scene;
    } rows[] = {
        {"empty", {}, false},
        {"garbage", bytesOf("hello"), false},
        {"binary id only", bytesOf("MSCN"), true},
        {"text with leading blank lines", bytesOf("\n\n  MorvaneScene {\n}\n"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hostsim::sceneFormOf(row.data.data(), row.data.size()).has_value(), row.scene);
        hostsim::SceneLoadReport report =
            hostsim::loadScene(row.data.data(), row.data.size(), nullptr, {});
        // One side is made a std::string so that the names are compared by content; two char
        // pointers would be compared by address.
        EXPECT_EQ(report.ok(), row.name == std::string("text with leading blank lines"))
            << report.error;
    }
    // A file that cannot be opened must come back as a failed report too.
    EXPECT_FALSE(hostsim::loadSceneFile("/nonexistent/scene.mvs", nullptr, {}).ok());
}

} // namespace
