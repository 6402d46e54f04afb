// Choosing the image-ramp node's image: the popup, the file requester, the
// focus recheck, the image editor button and the converter selection.
#include "hostsim/services/host.h"
#include "imageramp/imageband.h"
#include "imageramp/imagechoice.h"
#include "imageramp/textconv.h"
#include "module/services/services.h"
#include "tests/support/imageramp_setup.h"
#include "tests/support/servicetable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const loadableFile = MORVANE_TEST_DATA "/columns5x3.png";
const char *const notAnImage = MORVANE_TEST_DATA "/not_an_image.png";
const char *const missingFile = MORVANE_TEST_DATA "/no_such_file.png";

// Every test gets its own host and its own instance. SetUp brings the table up through the base
// class, activates the image-ramp handler and creates inst. Tests then call the functions under
// test directly and read back either the instance's fields or what the simulated host recorded.
class ImageChoiceTest : public ServiceTableTest {
protected:
    void SetUp() override {
        ServiceTableTest::SetUp();
        // Tests whose result depends on the converters do not rely on this build: they call
        // selectConverters themselves with the build they need.
        start(3000);
    }
    void TearDown() override {
        // The instance goes first, while the host that created it and the base fixture's table are
        // still in place.
        imageBandDestroy(inst);
        ServiceTableTest::TearDown();
    }
    // As the image-ramp handler's activation leaves the table for build.
    void start(unsigned build) {
        // The build has to be in the registry before startImageRamp runs, so that the activation
        // finds it there.
        host.registry().setBuild(build);
        // A fatal failure inside startImageRamp returns from start only, so inst keeps whatever
        // value it had.
        ASSERT_NO_FATAL_FAILURE(startImageRamp(host));
        // An instance that already exists is kept, so calling start again would change the table
        // under it without creating a second node.
        if (inst == nullptr) {
            inst = static_cast<ImageBandInst *>(host.nodes().createNode(imageBandCreate).instance);
        }
    }
    std::vector<LWImageID> addImages(int count) {
        std::vector<LWImageID> ids;
        for (int i = 0; i < count; ++i) {
            // Names count from 1, so in a list that began empty "image 2" is also popup position
            // 2.
            ids.push_back(host.images().add("image " + std::to_string(i + 1), 1, 1, {0, 0, 0}));
        }
        return ids;
    }
    std::vector<std::string> popupItems() {
        std::vector<std::string> items;
        for (int i = 0; i < imagePopupCount(inst); ++i) {
            // Each name is copied into a std::string at once. Image names come back in one shared
            // buffer, so stored pointers would all show the last image.
            items.push_back(imagePopupName(inst, i));
        }
        return items;
    }

    hostsim::Host host;
    ImageBandInst *inst = nullptr;
};

// The popup has two fixed entries around the images, so no images give 2 items and three images
// give 5.
TEST_F(ImageChoiceTest, PopupItems) {
    EXPECT_EQ(popupItems(), (std::vector<std::string>{"(none)", "(load Image)"}));
    addImages(3);
    EXPECT_EQ(popupItems(), (std::vector<std::string>{"(none)", "image 1", "image 2", "image 3",
                                                      "(load Image)"}));
    // Positions outside the popup are held to its ends: -1 reads as the first entry, and 9 in a
    // list of five items reads as the last.
    EXPECT_STREQ(imagePopupName(inst, -1), "(none)");
    EXPECT_STREQ(imagePopupName(inst, 9), "(load Image)");
    // Image names share the instance's one buffer.
    const char *first = imagePopupName(inst, 1);
    const char *second = imagePopupName(inst, 2);
    // These compare addresses, not text. The second call has overwritten the first name, so first
    // now reads "image 2" as well.
    EXPECT_EQ(first, inst->nameBuf);
    EXPECT_EQ(second, inst->nameBuf);
    EXPECT_STREQ(inst->nameBuf, "image 2");
}

TEST_F(ImageChoiceTest, ImageNamesPassThroughTheNameConverter) {
    struct Row {
        const char *name;
        unsigned build;
        const char *shown;
    };
    const Row rows[] = {
        {"build 1555 shows the bytes", 1555, "caf\xC3\xA9"},
        {"build 1556 shows the ANSI form", 1556, "caf\xE9"},
    };
    LWImageID image = host.images().add("x", 1, 1, {0, 0, 0});
    host.images().rename(image, "caf\xC3\xA9");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Instance and image stay the same while the table changes under them, so the differing
        // text shows that the name is converted at each call and not kept from an earlier one.
        selectConverters(hostServices, row.build);
        EXPECT_STREQ(imagePopupName(inst, 1), row.shown);
    }
}

// With N images, value 0 is "(none)", 1 to N are the images and N + 1 is the load entry. That
// makes 4 the load entry for the rows with three images, and 1 the load entry for the empty list.
TEST_F(ImageChoiceTest, ChoosingAnItem) {
    enum Script { NONE, CANCEL, FAIL, CHOOSE };
    struct Row {
        const char *name;
        int images;
        Script script;
        const char *file;
        int value;
        int result;
        int chosen; // position in the list afterwards; -1: unchanged
        int index;
        size_t requests;
    };
    // A result of 0 means nothing was chosen and the instance is unchanged. A file that was picked
    // but does not load still gives 1, with no image and index 0. Values outside the popup also
    // give 1 and no image, but the index keeps the raw value, such as 7 or -3.
    const Row rows[] = {
        {"(none)", 3, NONE, nullptr, 0, 1, 0, 0, 0},
        {"second of three", 3, NONE, nullptr, 2, 1, 2, 2, 0},
        {"load, cancelled", 3, CANCEL, nullptr, 4, 0, -1, 1, 1},
        {"load, requester fails to run", 3, FAIL, nullptr, 4, 0, -1, 1, 1},
        {"load, no requester", 3, NONE, nullptr, 4, 0, -1, 1, 0},
        {"load, a file that loads", 3, CHOOSE, loadableFile, 4, 1, 4, 4, 1},
        {"load, not an image", 3, CHOOSE, notAnImage, 4, 1, 0, 0, 1},
        {"load, missing file", 3, CHOOSE, missingFile, 4, 1, 0, 0, 1},
        {"load from an empty list", 0, CHOOSE, loadableFile, 1, 1, 1, 1, 1},
        {"beyond the popup", 3, NONE, nullptr, 7, 1, 0, 7, 0},
        {"negative", 3, NONE, nullptr, -3, 1, 0, -3, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one host, so images left by the row before must go. One left over would
        // move the load entry from 4 to 5, and value 4 would choose an image instead.
        for (LWImageID image : host.images().images()) {
            host.images().remove(image);
        }
        std::vector<LWImageID> images = addImages(row.images);
        switch (row.script) {
        case NONE:
            // Without the service the load entry cannot issue a request, which is why "load, no
            // requester" expects 0 requests where the cancelled and failing rows expect 1.
            host.fileRequest().withhold();
            break;
        case CANCEL:
            host.fileRequest().cancel();
            break;
        case FAIL:
            host.fileRequest().failToRun();
            break;
        case CHOOSE:
            host.fileRequest().choose(row.file);
            break;
        }
        // Start from the first image chosen, where there is one.
        inst->image = images.empty() ? nullptr : images[0];
        // Image and index start as a matching pair that differs from "(none)", so a row expecting
        // no change can be told from one that clears the choice.
        inst->imageIndex = images.empty() ? 0 : 1;
        LWImageID before = inst->image;
        // The host keeps the requests of all rows, so each row counts only those added since this
        // point.
        size_t requests = host.fileRequest().requests().size();

        EXPECT_EQ(chooseImage(inst, row.value), row.result);
        EXPECT_EQ(host.fileRequest().requests().size() - requests, row.requests);
        EXPECT_EQ(inst->imageIndex, row.index);
        std::vector<LWImageID> listed = host.images().images();
        if (row.chosen < 0) {
            EXPECT_EQ(inst->image, before);
        } else if (row.chosen == 0) {
            EXPECT_EQ(inst->image, nullptr);
        } else {
            // Positions count from 1 and the vector from 0: chosen 4 is listed[3]. The assertion
            // stops the test before a short list could be read past its end.
            ASSERT_GE(listed.size(), size_t(row.chosen));
            EXPECT_EQ(inst->image, listed[size_t(row.chosen) - 1]);
        }
        // Rows whose file fails to load have chosen 0 and are left out, as there is no image to
        // take a path from.
        if (row.script == CHOOSE && row.result == 1 && row.chosen > 0) {
            EXPECT_EQ(hostsim::Image::of(inst->image).path, row.file);
            EXPECT_EQ(host.images().loadRequests().back(), row.file);
        }
    }
}

TEST_F(ImageChoiceTest, RequestRecordAndStartDirectory) {
    struct Row {
        const char *name;
        int dirInfo; // 0 withheld, 1 answers null, 2 answers directory
        std::string directory;
        std::string startText;
    };
    // The requester's buffer is 576 bytes, so 575 remain for text beside the terminator. One
    // directory fills that exactly, and the 700-byte one must come out cut to 575.
    const std::string longDirectory(700, 'd');
    const std::string fitting(575, 'f');
    const Row rows[] = {
        {"no directory service", 0, "", ""},
        {"no directory given", 1, "", ""},
        {"a directory", 2, "C:\\Scenes\\Images", "C:\\Scenes\\Images"},
        {"575 bytes fit", 2, fitting, fitting},
        {"longer than 575 bytes is cut", 2, longDirectory, longDirectory.substr(0, 575)},
    };
    // Set once, the cancel answer holds for every row, which is why each expects a null image and
    // outcome 0.
    host.fileRequest().cancel();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.dirInfo == 0) {
            host.dirInfo().withhold();
        } else if (row.dirInfo == 1) {
            host.dirInfo().answerNull();
        } else {
            host.dirInfo().setDirectory("Images", row.directory);
        }
        // 5 is not an outcome the requester tests expect, so reading 0 afterwards proves that the
        // call wrote it.
        int outcome = 5;
        EXPECT_EQ(requestImageFile(&outcome), nullptr);
        EXPECT_EQ(outcome, 0);
        const hostsim::FileRequestRecord &seen = host.fileRequest().requests().back();
        EXPECT_EQ(seen.version, 3);
        EXPECT_EQ(seen.reqType, FREQ_LOAD);
        EXPECT_EQ(seen.result, 0);
        EXPECT_EQ(seen.title, "Load Clip or Still");
        EXPECT_EQ(seen.fileType, "Images");
        EXPECT_EQ(seen.path, row.startText);
        EXPECT_TRUE(seen.baseNameEmpty);
        EXPECT_TRUE(seen.fullNameEmpty);
        EXPECT_EQ(seen.bufLen, 576);
        EXPECT_TRUE(seen.pickNameNull);
    }
    // Five rows ask only four times: the first withholds the directory service, while the one that
    // answers null is still asked.
    EXPECT_EQ(host.dirInfo().asked(), (std::vector<std::string>(4, "Images")));
}

// Outcome -1 covers both a missing requester and one that fails to run, 0 is a cancel, and 1 means
// a file was picked.
TEST_F(ImageChoiceTest, RequesterOutcomes) {
    int outcome = 0;
    EXPECT_EQ(requestImageFile(&outcome), nullptr);
    EXPECT_EQ(outcome, -1) << "no requester offered";
    host.fileRequest().failToRun();
    EXPECT_EQ(requestImageFile(&outcome), nullptr);
    EXPECT_EQ(outcome, -1);
    host.fileRequest().choose(loadableFile);
    LWImageID image = requestImageFile(&outcome);
    EXPECT_EQ(outcome, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(host.images().images(), (std::vector<LWImageID>{image}));
    EXPECT_EQ(hostsim::Image::of(image).name, "columns5x3.png");
    // Looked up each time they are needed, never kept.
    int lookups = 0;
    for (const std::string &name : host.registry().lookups()) {
        // The comparison adds 1 for each match. Three calls above give 3, including the one that
        // found no service.
        lookups += name == "File Request 2";
    }
    EXPECT_EQ(lookups, 3);
}

TEST_F(ImageChoiceTest, RequestedPathPassesThroughThePathConverter) {
    struct Row {
        const char *name;
        unsigned build;
        const char *loaded;
    };
    const Row rows[] = {
        {"build 1554 keeps the bytes", 1554, "C:\\caf\xE9.png"},
        {"build 1555 makes UTF-8", 1555, "C:\\caf\xC3\xA9.png"},
    };
    host.fileRequest().choose("C:\\caf\xE9.png");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        selectConverters(hostServices, row.build);
        int outcome = 0;
        // The returned image is ignored, because the check is on the path handed to the image
        // loader, whether or not such a file exists.
        requestImageFile(&outcome);
        EXPECT_EQ(host.images().loadRequests().back(), row.loaded);
    }
}

// A file whose name is not ASCII, picked in the ANSI code page, loads on a
// host that takes UTF-8 paths, and shows in the popup in ANSI again.
TEST_F(ImageChoiceTest, NonAsciiFileLoadsAndShows) {
    namespace fs = std::filesystem;
    // The random number keeps test runs at the same time from using one directory.
    fs::path dir = fs::temp_directory_path() /
                   ("morvane-imagechoice-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    // u8path reads the name as UTF-8 whatever the system's narrow encoding is, so the file on disk
    // has the name the converted path must find.
    fs::copy_file(loadableFile, dir / fs::u8path("caf\xC3\xA9.png"));
    std::string base = dir.string() + std::string(1, char(fs::path::preferred_separator));
    selectConverters(hostServices, 2000);
    host.fileRequest().choose(base + "caf\xE9.png");
    // The list is empty, so value 1 is the load entry, and the loaded image then takes position 1
    // itself.
    EXPECT_EQ(chooseImage(inst, 1), 1);
    EXPECT_EQ(host.images().loadRequests().back(), base + "caf\xC3\xA9.png");
    EXPECT_NE(inst->image, nullptr);
    EXPECT_EQ(inst->imageIndex, 1);
    EXPECT_STREQ(imagePopupName(inst, 1), "caf\xE9.png");
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this removal.
    fs::remove_all(dir);
}

TEST_F(ImageChoiceTest, FocusRecheckFollowsTheList) {
    std::vector<LWImageID> images = addImages(3);
    ASSERT_EQ(chooseImage(inst, 2), 1);
    // Removing the first image moves the chosen one from position 2 to 1. The recheck must keep
    // the image and correct the index, not keep the index and switch images.
    host.images().remove(images[0]);
    revalidateImage(inst);
    EXPECT_EQ(inst->image, images[1]);
    EXPECT_EQ(inst->imageIndex, 1);
    host.images().remove(images[1]);
    revalidateImage(inst);
    EXPECT_EQ(inst->image, nullptr);
    EXPECT_EQ(inst->imageIndex, 0);
    // A position the popup does not offer is put right at the next focus.
    ASSERT_EQ(chooseImage(inst, 7), 1);
    EXPECT_EQ(inst->imageIndex, 7);
    revalidateImage(inst);
    EXPECT_EQ(inst->imageIndex, 0);
}

// Positions count from 1, which leaves 0 to mean both "no image" and "an image no longer in the
// list", matching the popup's "(none)".
TEST_F(ImageChoiceTest, ImageIndexOf) {
    std::vector<LWImageID> images = addImages(3);
    EXPECT_EQ(imageIndexOf(nullptr), 0);
    EXPECT_EQ(imageIndexOf(images[2]), 3);
    host.images().remove(images[2]);
    EXPECT_EQ(imageIndexOf(images[2]), 0);
}

TEST_F(ImageChoiceTest, EditImageButtonIssuesTheCommand) {
    editImageButton(nullptr, 0); // not offered: nothing happens
    host.commands().offer();
    editImageButton(nullptr, 0);
    EXPECT_EQ(host.commands().commands(), (std::vector<std::string>{"ImageEditor"}));
    int lookups = 0;
    for (const std::string &name : host.registry().lookups()) {
        lookups += name == "LW Command Interface";
    }
    // Two presses make two lookups, so a service that appears after a failed press is found by the
    // next one.
    EXPECT_EQ(lookups, 2);
}

// The two converters switch at different builds, paths at 1555 and names at 1556, so build 1555
// alone converts paths but still copies names. The rows stand on both sides of each edge.
TEST(ConverterSelection, ByBuild) {
    struct Row {
        unsigned build;
        TextConvertFunc *path;
        TextConvertFunc *name;
    };
    const Row rows[] = {
        {0, copyText, copyText},      {1554, copyText, copyText},   {1555, acpToUtf8, copyText},
        {1556, acpToUtf8, utf8ToAcp}, {2000, acpToUtf8, utf8ToAcp}, {4095, acpToUtf8, utf8ToAcp},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.build);
        // A fresh zeroed table for every row means the pointers compared below were set by this
        // call and not left by the row before.
        HostServices table{};
        selectConverters(table, row.build);
        EXPECT_EQ(table.pathConvert, row.path);
        EXPECT_EQ(table.nameConvert, row.name);
    }
}

} // namespace
