// The stand-in host's image list: scene references to images and the spot
// sampling convention.
#include "hostsim/services/host.h"
#include "hostsim/services/images.h"
#include "tests/support/recordingstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char *const loadableFile = MORVANE_TEST_DATA "/columns5x3.png";
const char *const missingFile = MORVANE_TEST_DATA "/no_such_file.png";

class HostImages : public ::testing::Test {
protected:
    void SetUp() override { host.images().offer(); }

    hostsim::Host host;
};

TEST_F(HostImages, SceneReferencesToImages) {
    LWImageList *list = host.images().funcs();
    LWImageID memory = host.images().add("swatch", 1, 1, {0, 0, 0});
    LWImageID file = host.images().load(loadableFile);
    ASSERT_NE(file, nullptr);

    recording::State state;
    LWSaveState save = state.save();
    list->sceneSave(&save, nullptr);
    list->sceneSave(&save, file);
    list->sceneSave(&save, memory);
    EXPECT_EQ(state.looseTexts(),
              (std::vector<std::string>{"", loadableFile,
                                        hostsim::memoryImageMark + std::string("swatch")}));

    LWLoadState load = state.load();
    EXPECT_EQ(list->sceneLoad(&load), nullptr);
    EXPECT_EQ(list->sceneLoad(&load), file);
    EXPECT_EQ(list->sceneLoad(&load), memory);
    EXPECT_EQ(host.images().images().size(), 2u) << "a listed file is not loaded again";

    // A file not in the list is loaded into it. A file that does not load is
    // kept as a missing image: unlisted, black, and saved back as it was
    // named, in its place among the scene's images; a second reference
    // shares it. An in-memory image that is gone is null.
    host.images().remove(file);
    recording::State files;
    files.blocks = {recording::looseBlock(
        {loadableFile, missingFile, missingFile, hostsim::memoryImageMark + std::string("gone")})};
    LWLoadState fileLoad = files.load();
    LWImageID reloaded = list->sceneLoad(&fileLoad);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, file);
    EXPECT_EQ(host.images().images().back(), reloaded);
    LWImageID missing = list->sceneLoad(&fileLoad);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(list->sceneLoad(&fileLoad), missing);
    EXPECT_EQ(list->sceneLoad(&fileLoad), nullptr);
    EXPECT_EQ(host.images().images().back(), reloaded) << "a missing image is not listed";
    const auto &failures = host.images().loadFailures();
    EXPECT_EQ(std::count_if(failures.begin(), failures.end(),
                            [](const auto &f) { return f.reference == missingFile; }),
              1)
        << "a missing file is tried once";
    EXPECT_EQ(host.images().sceneImages(), (std::vector<LWImageID>{memory, reloaded, missing}));
    double rgb[3] = {1, 1, 1};
    list->RGBSpot(missing, 0.5, 0.5, 0.0, 0, rgb);
    EXPECT_EQ(std::vector<double>(rgb, rgb + 3), std::vector<double>(3, 0.0));
    recording::State saved;
    LWSaveState again = saved.save();
    list->sceneSave(&again, missing);
    EXPECT_EQ(saved.looseTexts(), std::vector<std::string>{missingFile});
}

TEST_F(HostImages, SpotSamplingConvention) {
    // 2 x 2: red by column, green by row.
    LWImageID image = host.images().add("quad", 2, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    struct Row {
        const char *name;
        double x, y;
        int blend;
        double red, green;
    };
    const Row rows[] = {
        {"top left", 0.1, 0.1, 0, 0, 0},
        {"top right", 0.9, 0.2, 0, 1, 0},
        {"bottom left", 0.2, 0.8, 0, 0, 1},
        {"outside takes the edge", 1.5, -1, 0, 1, 0},
        {"blend between centres", 0.5, 0.5, 1, 0.5, 0.5},
        {"blend at a centre", 0.25, 0.75, 1, 0, 1},
        {"blend past the edge", 1.2, 0.25, 1, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        double rgb[3] = {-1, -1, -1};
        host.images().funcs()->RGBSpot(image, row.x, row.y, 0.01, row.blend, rgb);
        EXPECT_DOUBLE_EQ(rgb[0], row.red);
        EXPECT_DOUBLE_EQ(rgb[1], row.green);
        EXPECT_EQ(rgb[2], 0.0);
    }
}

} // namespace
