// morvane-host, run as a user runs it.
#include "tools/morvane-host/png.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
// Runs the command-line tool through the system's shell and compares its exit status, its output
// and the files it leaves with what is expected. run captures both streams in two files under
// work/ and reads them back with slurp, so each call overwrites the captures of the one before and
// calls must not overlap. SetUpTestSuite first makes that folder and the striped picture the image
// ramp cases read. defaultColorBandPanel is the expectation for a node with nothing set; the
// saved-scene test edits a copy of it.
#define NULL_DEVICE "NUL"
#else
#define NULL_DEVICE "/dev/null"
#endif

struct ToolRun {
    // std::system's own value: on POSIX a wait status, where exit code 1 reads 256, so the tests
    // only compare it with 0.
    int status;
    std::string out, err;
};

// Reads a whole file and drops every carriage return, so that Windows line ends compare equal to
// plain ones. A file that cannot be opened gives an empty string.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

bool exists(const std::string &path) { return std::ifstream(path).good(); }

// Tests run from their own build directory; files they make go in work/.
class ToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdir fails when work is there from an earlier run; its message is dropped and its
        // status ignored, so that does not matter.
        std::system("mkdir work 2>" NULL_DEVICE);
        // Five stripes of two pixels each, one colour per sampled column.
        const unsigned char stripes[5][3] = {
            {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
        std::vector<unsigned char> rgb;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 10; ++x) {
                // x / 2 picks the stripe: columns 4 and 5 are blue. All four rows are alike.
                rgb.insert(rgb.end(), stripes[x / 2], stripes[x / 2] + 3);
            }
        }
        std::string error;
        ASSERT_TRUE(tool::writePng(stripesPng, 10, 4, rgb, error)) << error;
    }

    // args goes to the shell as it stands, so an argument with a blank in it needs its own double
    // quotes, as "Key 0=0.6" has.
    static ToolRun run(const std::string &args) {
        std::string command = quoted(MORVANE_TOOL_FROM_TESTS) + " " + args +
                              " >work/out.txt 2>work/err.txt";
#ifdef _WIN32
        // cmd.exe strips the outer quotes of a command line that starts with one.
        command = "\"" + command + "\"";
#endif
        int status = std::system(command.c_str());
        return ToolRun{status, slurp("work/out.txt"), slurp("work/err.txt")};
    }

    // Escapes nothing, so s must hold no double quote.
    static std::string quoted(const std::string &s) { return "\"" + s + "\""; }

    static constexpr const char *stripesPng = "work/stripes.png";
};

TEST_F(ToolTest, InfoListsTheFourServers) {
    ToolRun r = run("info");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NodeHandler   KvM_MORV Morvane  KvTool/Shader/Tool\n"
                     "NodeHandler   KvM_MOR2 Morvane2 KvTool/Shader/Tool\n"
                     "NodeInterface KvM_MORV -        -\n"
                     "NodeInterface KvM_MOR2 -        -\n");
}

// By default the keys are 0.35, 0.75 and 1, so 0.2, 0.5 and 0.9 fall in bands 0, 1 and 2. Input
// 0.55 is halfway from 0.35 to 0.75, where a linear band 1 gives (0.5 + 0.75) / 2 = 0.625. With
// key 0 moved to 0.6, input 0.5 falls into band 0. The image ramp gives the second, third and
// fourth stripes for 0.2, 0.5 and 1.
TEST_F(ToolTest, EvalPrintsTheBandColours) {
    struct Row {
        const char *name, *args, *out;
    } rows[] = {
        {"defaults", "eval --node Morvane 0.2 0.5 0.9", "0.5 0.5 0.5\n0.75 0.75 0.75\n1 1 1\n"},
        {"by server name", "eval --node KvM_MORV 0.35 0.75", "0.5 0.5 0.5\n0.75 0.75 0.75\n"},
        {"no input is black", "eval --no-input", "0 0 0\n"},
        {"a linear band 1, halfway into it", "eval --set curve1=linear 0.55", "0.625 0.625 0.625\n"},
        {"a connected key moves the edge", "eval --connect \"Key 0=0.6\" 0.5", "0.5 0.5 0.5\n"},
        {"a connected colour is clamped", "eval --connect \"Col 1=2,0.5,-1\" 0.5", "1 0.5 0\n"},
        {"nan input counts as 0", "eval --set curve0=cube --set color=0.25,0.5,1 nan",
         "0.25 0.5 1\n"},
        {"image ramp without an image", "eval --node Morvane2 0.5", "0 0 0\n"},
        {"image ramp columns", "eval --node Morvane2 --set image=work/stripes.png 0.2 0.5 1",
         "0 1 0\n0 0 1\n1 1 0\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ToolRun r = run(row.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
    }
}

// Each line occurs once, which the search and replace in the saved-scene test needs. There is no
// key3: three keys part the four bands.
const char defaultColorBandPanel[] = "color = 0,0,0\n"
                                     "curve0 = step\n"
                                     "ext0 = 1\n"
                                     "key0 = 0.35\n"
                                     "col0 = 0.5,0.5,0.5\n"
                                     "curve1 = step\n"
                                     "ext1 = 1\n"
                                     "key1 = 0.75\n"
                                     "col1 = 0.75,0.75,0.75\n"
                                     "curve2 = step\n"
                                     "ext2 = 1\n"
                                     "key2 = 1\n"
                                     "col2 = 1,1,1\n"
                                     "curve3 = step\n"
                                     "ext3 = 1\n"
                                     "col3 = 1,1,1\n";

TEST_F(ToolTest, ShowPrintsThePanelInOrder) {
    ToolRun r = run("show");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, defaultColorBandPanel);

    // The texv of 1.5 comes back as 0.99, the connected ext1 shows no number, and --image alone
    // leaves the image setting at none.
    r = run("show --node Morvane2 --image work/stripes.png --set texv=1.5 --set curve3=Out "
            "--connect \"Ext 1=0.5\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "curve0 = step\n"
                     "ext0 = 1\n"
                     "key0 = 0.35\n"
                     "curve1 = step\n"
                     "ext1 = (connected)\n"
                     "key1 = 0.75\n"
                     "curve2 = step\n"
                     "ext2 = 1\n"
                     "key2 = 1\n"
                     "curve3 = Out\n"
                     "ext3 = 1\n"
                     "texv = 0.99\n"
                     "image = 0 (none)\n");
}

TEST_F(ToolTest, SavedScenesReloadInBothForms) {
    for (const char *form : {"text", "binary"}) {
        SCOPED_TRACE(form);
        std::string scene = std::string("work/scene.") + form;
        ToolRun r = run("save --set key0=0.3 --set curve2=cube --set col1=0.1,0.2,0.3 --out " +
                    scene + " --format " + form);
        ASSERT_EQ(r.status, 0) << r.err;
        r = run("show --scene " + scene);
        ASSERT_EQ(r.status, 0) << r.err;
        // Scenes keep settings as single-precision values.
        std::string expected = defaultColorBandPanel;
        // When from is not found, find gives npos and replace throws, so the test fails instead of
        // comparing a panel it did not edit.
        auto replace = [&](const std::string &from, const std::string &to) {
            expected.replace(expected.find(from), from.size(), to);
        };
        // 0.35 is the one default a float cannot hold exactly, and it is replaced here; 0, 0.5,
        // 0.75 and 1 reload unchanged, so their lines stay.
        replace("key0 = 0.35", "key0 = 0.30000001192092896");
        replace("col1 = 0.75,0.75,0.75",
                "col1 = 0.10000000149011612,0.20000000298023224,0.30000001192092896");
        replace("curve2 = step", "curve2 = cube");
        EXPECT_EQ(r.out, expected);
    }
    ToolRun r = run("save --node Morvane2 --set image=work/stripes.png --set texv=0.5 --out "
                "work/image.scene");
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing but the scene is given, so green, the second stripe, comes out only if the scene
    // brought the node type and the image along.
    r = run("eval --scene work/image.scene 0.2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 1 0\n");
}

TEST_F(ToolTest, RenderWritesAPictureOfTheRamp) {
    ToolRun r = run("render --out work/ramp.png --size 32x4 --threads 3");
    ASSERT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0, channels = 0;
    unsigned char *pixels = stbi_load("work/ramp.png", &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 4);
    // t = 0 at the left edge is band 0's grey, t = 1 at the right is white.
    EXPECT_EQ(pixels[0], 128);
    // The red byte of the last pixel in the bottom row, at (3 * 32 + 31) * 3 = 381. The first
    // pixel's 0.5 * 255 = 127.5 is rounded up to 128.
    EXPECT_EQ(pixels[(3 * 32 + 31) * 3], 255);
    stbi_image_free(pixels);
}

TEST_F(ToolTest, BadInputGetsOneLineAndNoFile) {
    std::ofstream("work/not-a-module.p") << "not a module\n";
    // Used twice: as a corrupt scene and as a file that is no image. The temporary stream closes
    // at the end of its statement, so the text is written out before the tool runs.
    std::ofstream("work/garbage.scene") << "MorvaneScene { Node { Keys 1 2 \n";
    struct Row {
        const char *name, *args, *output;
    } rows[] = {
        {"unknown command", "paint", nullptr},
        {"unknown node", "eval --node Nope 0.5", nullptr},
        {"unknown setting", "eval --set brightness=1 0.5", nullptr},
        {"setting of the other node", "eval --set texv=0.5 0.5", nullptr},
        {"unknown input", "eval --connect \"Key 9=1\" 0.5", nullptr},
        {"malformed number", "eval --set key0=abc 0.5", nullptr},
        {"malformed colour", "eval --set col0=1,2 0.5", nullptr},
        {"malformed curve", "eval --set curve0=wavy 0.5", nullptr},
        {"malformed input value", "eval 0.5x", nullptr},
        {"missing module", "info --module work/no-such.p", nullptr},
        {"corrupt module", "info --module work/not-a-module.p", nullptr},
        {"missing scene", "show --scene work/no-such.scene", nullptr},
        {"corrupt scene", "show --scene work/garbage.scene", nullptr},
        {"missing image", "show --image work/no-such.png", nullptr},
        {"image that is no image", "show --node Morvane2 --set image=work/garbage.scene",
         nullptr},
        {"unwritable picture", "render --out work/no-dir/x.png", "work/no-dir/x.png"},
        {"unwritable scene", "save --out work/no-dir/x.scene", "work/no-dir/x.scene"},
        {"render with a bad node", "render --node Nope --out work/bad.png", "work/bad.png"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ToolRun r = run(row.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        // Counts line ends, so a second line fails, and so does a message without its line end.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // rfind from position 0 can match only at the very start.
        EXPECT_EQ(r.err.rfind("morvane-host: ", 0), 0u) << r.err;
        // Nothing here makes work/no-dir, so those two writes must fail. work/bad.png lies in a
        // folder that exists, so its absence shows that a refused node leaves no picture.
        if (row.output != nullptr) {
            EXPECT_FALSE(exists(row.output));
        }
    }
}

} // namespace
