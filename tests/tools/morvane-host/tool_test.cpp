// morvane-host, run as a user runs it: commands in, text and files out.
#include "morvane_version.h"
#include "tests/support/runtool.h"
#include "tests/support/stripes.h"
#include "tools/morvane-host/picture.h"
#include "tools/morvane-host/values.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ToolRun;

// Reads a file in binary and then takes the carriage returns out, so text written with either line
// ending compares equal to strings that use \n alone. A file that cannot be opened gives an empty
// string rather than an error, so a caller that compares two files must also see that they are not
// empty, as RendersTheSameFileOnAnyNumberOfThreads does.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Tests a path by opening it for reading. CasesOfUse uses it to see that a failing command left
// nothing at the path it was told to write.
bool exists(const std::string &path) {
    return std::ifstream(path).good();
}

// Runs the tool in the suite's folder on the words of a command line, where
// "< FILE" gives its standard input; files go in work/.
ToolRun run(const std::string &args) {
    // Splits the line into the words the tool is given. The redirection below is handled here, not
    // by a shell, so "<" has to stand as a word of its own: "show --scene - < work/multi.scene"
    // becomes show, --scene and -, with work/multi.scene as the standard input.
    std::vector<std::string> words = testsupport::shellWords(args);
    testsupport::RunOptions options;
    auto from = std::find(words.begin(), words.end(), "<");
    // A "<" with no word after it is no redirection and stays among the arguments. The check also
    // keeps from + 1 from being read at the end of the list.
    if (from != words.end() && from + 1 != words.end()) {
        options.inputFile = *(from + 1);
        // Takes out both the "<" and the file name, since the tool must see neither. The name was
        // copied into the options first, because erasing invalidates the iterator.
        words.erase(from, from + 2);
    }
    ToolRun r = testsupport::runTool(MORVANE_TOOL_FROM_TESTS, words, options);
    // Both streams lose their carriage returns, so the expected texts can be written with \n
    // alone, and the count of error lines in CasesOfUse holds on every platform.
    for (std::string *text : {&r.out, &r.err}) {
        text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    }
    return r;
}

// Runs a command whose output doesn't matter but whose success does. ASSERT_EQ needs a function
// that returns void, and on failure it leaves this function alone: the failure is recorded, but
// the caller goes on with its next step.
void runOk(const std::string &args) {
    ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
}

// The fixture of the cases that share the folder work/. Its setup runs once, before the first of
// them, and not again between them, so a file one case writes is there for the cases after it. A
// new case must therefore pick file names that no other case counts on being absent or unchanged.
class ToolTest : public ::testing::Test {
protected:
    // The scenes the cases read, made with the tool itself.
    static void SetUpTestSuite() {
        // Empties the folder of an earlier run, so no old output can satisfy a check or break one
        // that wants no file. The error_code form keeps a failed removal from throwing.
        std::error_code ignored;
        fs::remove_all("work", ignored);
        // Makes both levels at once. Everything below, and the working paths in the cases, are
        // relative to the folder the tests run in.
        fs::create_directories("work/s1");
        // Has to come first, as the other images here are copies of this one. The cases read its
        // columns as colours: 0.2 gives green (0 1 0), 0.5 blue (0 0 1) and 1 yellow (1 1 0).
        writeStripes("work/stripes.png");
        // A scene with its image beside it, then moved to another folder.
        fs::copy_file("work/stripes.png", "work/s1/stripes.png");
        // The scene is saved while its image lies in the same folder, and the two are then moved
        // together by the rename below.
        runOk("save --node Morvane2 --set image=work/s1/stripes.png --set texv=0.5 "
              "--out work/s1/pic.scene");
        // After this work/s1 no longer exists. A scene that named its image by the old folder
        // would find nothing, so evaluating work/moved/pic.scene shows that the image is looked up
        // from where the scene now lies.
        fs::rename("work/s1", "work/moved");
        // A scene whose image has gone.
        fs::copy_file("work/stripes.png", "work/gone.png");
        // The image must still be there at this point, since the command loads it in order to
        // choose it. The key0 value gives the cases something to read back from the scene once the
        // image has gone.
        runOk("save --node Morvane2 --set image=work/gone.png --set key0=0.2 "
              "--out work/gone.scene");
        // Adds a colour-band node to the scene above. EveryCommandTakesQuietAndVerbose exports
        // that node, so it gets the warning of the missing image from a command that itself
        // succeeds.
        runOk("save --scene work/gone.scene --add-node Morvane --out work/gone-both.scene");
        // Comes after both scenes are saved. From here on, work/gone.scene and
        // work/gone-both.scene refer to an image that cannot be loaded.
        fs::remove("work/gone.png");
        // Two colour-band nodes and an image-ramp node.
        runOk("save --add-node Morvane --add-node Morvane2 --node Morvane#2 --set key0=0.2 "
              "--out work/multi.scene");
        // A name beyond ASCII, which the wide command line carries on Windows.
        fs::copy_file("work/stripes.png", fs::u8path("work/stripé.png"));
        // A file that exists but holds plain text, so a command that refuses it does so for its
        // content and not for a missing path. The unnamed stream closes at the end of the
        // statement, which puts the bytes on disk before any command reads them.
        std::ofstream("work/not-a-module.p") << "not a module\n";
        // A scene cut off inside its node, with both braces left open, for the case where the
        // scene is found but cannot be parsed.
        std::ofstream("work/garbage.scene") << "MorvaneScene { Node { Keys 1 2 \n";
        // The node without an interface, its gain and bias from its own block.
        std::ofstream("work/boost.scene")
            << "MorvaneScene {\n  Node {\n    Type \"QxBoost\"\n    Boost 1 0.5\n  }\n}\n";
    }
};

// Each case: the command line, its exit code, and what stdout (exactly, or a
// fragment) and stderr (a fragment) hold. A failing command prints one line
// "morvane-host: ..." and no output, and leaves no file behind. Cases run in
// order: a save may be read by the cases after it.
struct Case {
    // Rows fill these fields by position and leave out the tail they don't need. A new field
    // therefore belongs at the end with a default; put anywhere else, it would shift the values of
    // the rows already written. The name is shown with the command line when a check fails.
    const char *name;
    // Split by run(), so quotes group words and "< FILE" gives the standard input. An empty string
    // runs the tool with no arguments at all.
    const char *args;
    // The codes follow the tool's own help: 0 for done, 1 for a command that failed, such as on a
    // missing file, and 2 for a mistake on the command line, such as an unknown option or a value
    // out of range.
    int exit;
    // Null means that stdout is not compared, while "" demands that nothing was printed. The same
    // null means "no check" in the pointers below.
    const char *out = nullptr;    // stdout exactly
    const char *outHas = nullptr; // a fragment of stdout
    const char *errHas = nullptr; // a fragment of stderr
    // Must be a name no earlier case or setup step writes, since the check looks at the folder as
    // it is after the command and not at what the command did.
    const char *noFile = nullptr; // a file the command must not leave
    bool json = false;            // stdout parses as JSON
};

// The colours follow from the default panel: 0.5 grey up to key0 = 0.35, 0.75 grey up to key1 =
// 0.75, then white, with a key itself still in the lower band. With curve1=linear, band 1 blends
// from 0.5 to 0.75, so 0.55, halfway between the keys, gives 0.625. With ext1=50% the blend takes
// the first half of the band, 0.35 to 0.55, and its middle, 0.45, gives 0.625 as well.
const Case cases[] = {
    // Help and version.
    {"help", "--help", 0, nullptr, "Usage: morvane-host"},
    {"help of a command", "eval --help", 0, nullptr, "--no-input"},
    {"short help of a command", "render -h", 0, nullptr, "--pattern"},
    {"help CMD", "help save", 0, nullptr, "--format"},
    {"no command", "", 2, nullptr, nullptr, "Usage: morvane-host"},
    {"nearest command", "evl 0.5", 2, nullptr, nullptr, "did you mean eval?"},
    {"words not expected, in the order typed", "evl 0.5 0.9", 2, nullptr, nullptr,
     "were not expected: evl 0.5 0.9;"},
    {"nearest option", "eval --sett key0=1 0.5", 2, nullptr, nullptr, "did you mean --set?"},
    {"help on no command", "help paint", 2},
    {"help lists fit", "--help", 0, nullptr, "\n  fit "},
    {"help lists export", "--help", 0, nullptr, "\n  export "},
    {"help fit", "help fit", 0, nullptr, "--samples"},
    {"help export", "help export", 0, nullptr, "--as"},
    {"fit --help", "fit --help", 0, nullptr, "--picture"},
    {"--module before fit", "--module work/not-a-module.p fit \"linear-gradient(red, blue)\"", 1,
     nullptr, nullptr, "not-a-module.p"},
    {"--module before export", "--module work/not-a-module.p export --as css --out -", 1, nullptr,
     nullptr, "not-a-module.p"},
    {"bash completion", "completion bash", 0, nullptr, "complete -o default -F _morvane_host"},
    {"zsh completion", "completion zsh", 0, nullptr, "#compdef morvane-host\n"},
    {"completion of no shell", "completion fish", 2},
    {"man page", "manpage", 0, nullptr, ".SH EXIT STATUS\nExit codes: 0 done"},
    {"help alone lists the commands", "help", 0, nullptr, "Subcommands:\n  info"},
    {"exit codes in the help", "--help", 0, nullptr, "Exit codes: 0 done, 1 the command failed"},

    // The colours, and both spellings of names.
    {"defaults", "eval --node Morvane 0.2 0.5 0.9", 0, "0.5 0.5 0.5\n0.75 0.75 0.75\n1 1 1\n"},
    {"by server name", "eval --node KvM_MORV 0.35 0.75", 0, "0.5 0.5 0.5\n0.75 0.75 0.75\n"},
    {"node name in any case", "eval --node morvane2 0.5", 0, "0 0 0\n"},
    {"no input is black", "eval --no-input", 0, "0 0 0\n"},
    {"--opt=value", "eval --set=curve1=linear 0.55", 0, "0.625 0.625 0.625\n"},
    {"a linear band 1, halfway into it", "eval --set curve1=linear 0.55", 0, "0.625 0.625 0.625\n"},
    {"setting named as its input", "eval --set \"Key 0=0.6\" 0.5", 0, "0.5 0.5 0.5\n"},
    {"setting name in upper case", "eval --set KEY0=0.6 0.5", 0, "0.5 0.5 0.5\n"},
    {"curve name in any case", "eval --set CURVE1=LINEAR 0.55", 0, "0.625 0.625 0.625\n"},
    {"colour setting as its input", "eval --set \"Col 0=1,0,0\" 0.2", 0, "1 0 0\n"},
    {"Ext as a percentage", "eval --set curve1=linear --set ext1=50% 0.45", 0,
     "0.625 0.625 0.625\n"},
    {"Ext as a fraction", "eval --set curve1=linear --set ext1=0.5 0.45", 0, "0.625 0.625 0.625\n"},
    {"a connected key moves the edge", "eval --connect \"Key 0=0.6\" 0.5", 0, "0.5 0.5 0.5\n"},
    {"input named as the setting", "eval --connect key0=0.6 0.5", 0, "0.5 0.5 0.5\n"},
    {"a connected colour is clamped", "eval --connect \"Col 1=2,0.5,-1\" 0.5", 0, "1 0.5 0\n"},
    {"nan input counts as 0", "eval --set curve0=cube --set color=0.25,0.5,1 nan", 0,
     "0.25 0.5 1\n"},
    {"negative input after --", "eval -- -inf", 0, "0.5 0.5 0.5\n"},
    {"image ramp without an image, and why", "eval --node Morvane2 0.5", 0, "0 0 0\n", nullptr,
     "Morvane2#1 has no image chosen"},
    {"render of an image ramp without an image", "render --node Morvane2 --size 4 --out -", 0,
     nullptr, nullptr, "no image chosen"},
    {"image ramp columns", "eval --node Morvane2 --set image=work/stripes.png 0.2 0.5 1", 0,
     "0 1 0\n0 0 1\n1 1 0\n"},
    {"a lone image is chosen", "eval --node Morvane2 --image work/stripes.png 0.2 0.5 1", 0,
     "0 1 0\n0 0 1\n1 1 0\n"},
    {"a lone image kept from the node when set so",
     "eval --node Morvane2 --image work/stripes.png --set image=0 0.5", 0, "0 0 0\n"},

    // Values as people write them.
    {"colour as #rrggbb", "eval --set \"col0=#ff0000\" 0.2", 0, "1 0 0\n"},
    {"colour as #rgb", "eval --set \"col0=#f80\" 0.2", 0, "1 0.5333333333333333 0\n"},
    {"connected colour as #rgb", "eval --connect \"Col 1=#0F0\" 0.5", 0, "0 1 0\n"},
    {"blanks around =", "eval --set curve1=linear --set \"ext 1 = 50%\" 0.45", 0,
     "0.625 0.625 0.625\n"},
    {"blanks around = of a connection", "eval --connect \" Key 0 = 0.6 \" 0.5", 0, "0.5 0.5 0.5\n"},
    {"connected colour as #rrggbb", "eval --connect \"Col 1=#00FF00\" 0.5", 0, "0 1 0\n"},
    {"malformed #rrggbb", "eval --set \"col0=#ff00\" 0.2", 2, nullptr, nullptr, "#rrggbb"},
    {"colour out of range, refused with the range", "eval --set col0=128,64,0 0.2", 2, nullptr,
     nullptr, "col0 takes r,g,b each from 0 to 1, not \"128,64,0\""},
    {"connected colour out of range", "eval --connect \"Col 1=2,0.5,-1\" 0.5", 0, nullptr, nullptr,
     "outside 0 to 1"},
    {"setting by its panel label",
     "eval --set \"Virtual Key: Value 0=0.25,0.5,1\" --set curve0=cube nan", 0, "0.25 0.5 1\n"},
    {"Input connected to a constant", "eval --connect Input=0.5", 0, "0.75 0.75 0.75\n"},
    {"Input connected in show", "show --connect input=0.5", 0, nullptr, "key0 = 0.35"},
    {"Input connected in render", "render --connect Input=0.5 --out work/ci.png", 2, nullptr,
     nullptr, "pattern", "work/ci.png"},
    {"--node after --add-node picks the new node",
     "save --add-node Morvane2 --node Morvane2 --set texv=0.2 --out work/added.scene", 0},
    {"the new node edited", "show --scene work/added.scene --node Morvane2#2", 0, nullptr,
     "texv = 0.2\n"},
    {"the first node untouched", "show --scene work/added.scene --node Morvane2#1", 0, nullptr,
     "texv = 0.1\n"},
    {"--format in any case", "save --format Binary --out work/upper.scene", 0},
    {"a binary scene saved so", "show --scene work/upper.scene", 0, nullptr, "key0 = 0.35\n"},
    {"render -o", "render -o work/o.png --size 4", 0},
    {"scene from standard input", "show --scene - < work/multi.scene", 0, nullptr,
     "[Morvane#2]\ncolor = 0,0,0\n"},

    {"-v adds timings", "eval -v 0.5", 0, "0.75 0.75 0.75\n", nullptr, " s in all"},

    // Values the panel could not give: refused with the range, as the
    // workbench refuses them.
    {"key above 1", "eval --set key0=1.5 0.5", 2, nullptr, nullptr, "key0 takes 0 to 1, not"},
    {"key that is no number", "eval --set key0=nan 0.5", 2, nullptr, nullptr, "takes 0 to 1"},
    {"Ext below 0", "eval --set ext1=-20% 0.5", 2, nullptr, nullptr, "0% to 100%"},
    {"curve code outside the list", "eval --set curve1=7 0.55", 2, nullptr, nullptr,
     "curve1 takes 0 to 4 (step, linear, cube, eIn, Out)"},
    {"image past the list", "show --node Morvane2 --set image=3", 2, nullptr, nullptr,
     "image takes a position in its list, 0 to 1, or an image file"},
    {"TextureV outside its range", "show --node Morvane2 --set texv=1.5", 2, nullptr, nullptr,
     "texv takes 0 to 1"},
    {"TextureV the panel keeps", "show --node Morvane2 --set texv=0.995", 0, nullptr, "texv = 0.99",
     "keeps 0.99"},
    {"connected key outside 0 to 1", "eval --connect \"Key 1=-1\" 0.5", 0, nullptr, nullptr,
     "counts it as 0"},

    // Scenes with several nodes.
    {"show every node", "show --scene work/multi.scene", 0, nullptr,
     "[Morvane#2]\ncolor = 0,0,0\ncurve0 = step\next0 = 1\nkey0 = 0.2\n"},
    {"show the third node's header", "show --scene work/multi.scene", 0, nullptr,
     "[Morvane2#1]\ncurve0 = step"},
    {"eval the second node", "eval --scene work/multi.scene --node Morvane#2 0.3", 0,
     "0.75 0.75 0.75\n"},
    {"eval the first node", "eval --scene work/multi.scene --node morvane#1 0.3", 0,
     "0.5 0.5 0.5\n"},
    {"no such node in the scene", "eval --scene work/multi.scene --node Morvane#3 0.5", 1, nullptr,
     nullptr, "there are 2 Morvane nodes"},
    {"save keeps the other nodes",
     "save --scene work/multi.scene --node Morvane2 --set texv=0.5 --out work/multi2.scene", 0},
    {"the other node kept", "show --scene work/multi2.scene --node Morvane#2", 0, nullptr,
     "key0 = 0.2\n"},
    {"the picked node changed", "show --scene work/multi2.scene --node Morvane2", 0, nullptr,
     "texv = 0.5\n"},
    {"scene values print as their floats", "show --scene work/multi.scene --node Morvane#2", 0,
     nullptr, "key0 = 0.2\n"},

    // Images that move with the scene, and images that are gone.
    {"image beside a moved scene", "eval --scene work/moved/pic.scene 0.2 0.5", 0,
     "0 1 0\n0 0 1\n"},
    {"moved image shown by name", "show --scene work/moved/pic.scene", 0, nullptr,
     "image = 1 stripes.png\n"},
    {"missing image", "show --scene work/gone.scene", 0, nullptr, "key0 = 0.2\n", "work/gone.png"},
    {"missing image shows none", "show --scene work/gone.scene", 0, nullptr, "image = 0 (none)\n",
     "cannot be loaded"},
    {"image name in UTF-8", "show --node Morvane2 --set image=work/stripé.png", 0, nullptr,
     "image = 1 stripé.png\n"},

    // A node of other shapes: its first input is no "Input", its first
    // output a scalar; --input and --output pick others, each shown as its
    // type holds it, and a name it lacks is the command line's mistake.
    {"first input and output by default", "eval --module " MORVANE_SHAPE_MODULE " 0.2 0.7", 0,
     "0.2\n0.7\n"},
    {"a colour output",
     "eval --module " MORVANE_SHAPE_MODULE " --output color --connect Tint=1,0.5,0 0.7", 0,
     "0.7 0.35 0\n"},
    {"an integer input and output",
     "eval --module " MORVANE_SHAPE_MODULE
     " --connect Value=0.7 --input Count --output Index -- 2.4 -5",
     0, "3\n1\n"},
    {"a vector output outside 0 to 1",
     "eval --json --module " MORVANE_SHAPE_MODULE " --output Normal --connect Direction=1 0.2", 0,
     nullptr, "\"vector\": [\n        -0.6,", nullptr, nullptr, true},
    {"the output named in JSON", "eval --json --module " MORVANE_SHAPE_MODULE " --output Index 0",
     0, nullptr, "\"output\": \"Index\"", nullptr, nullptr, true},
    {"no input Input", "eval --module " MORVANE_SHAPE_MODULE " --input Input 0.5", 2, "", nullptr,
     "ShpNode has no input \"Input\" (it has Value, Count, Tint, Direction)"},
    {"no such output", "eval --module " MORVANE_SHAPE_MODULE " --output Nope 0.5", 2, "", nullptr,
     "ShpNode has no output \"Nope\" (it has Alpha, Color, Normal, Index)"},
    {"render drives the first input",
     "render --module " MORVANE_SHAPE_MODULE " --output Normal --size 8 --out work/shape.png", 0},
    {"render without an input Input",
     "render --module " MORVANE_SHAPE_MODULE " --input Input --size 8 --out work/shape2.png", 2, "",
     nullptr, "has no input \"Input\"", "work/shape2.png"},
    {"render connects not the input it drives",
     "render --module " MORVANE_SHAPE_MODULE
     " --input Value --connect Value=1 --out work/shape3.png",
     2, "", nullptr, "render drives Value by its pattern", "work/shape3.png"},
    {"shape: show lists what it has", "show --module " MORVANE_SHAPE_MODULE, 0,
     "ShpNode (server ShpNode): its panel holds no setting this tool knows\ninput \"Value\" "
     "(scalar)\ninput \"Count\" (integer)\ninput \"Tint\" (color)\ninput \"Direction\" "
     "(vector)\noutput \"Alpha\" (scalar)\noutput \"Color\" (color)\noutput \"Normal\" "
     "(vector)\noutput \"Index\" (integer)\n"},
    {"shape: settings types its inputs", "settings --module " MORVANE_SHAPE_MODULE, 0, nullptr,
     "  input \"Count\" (integer)\n"},
    {"shape: show as JSON has the outputs", "show --json --module " MORVANE_SHAPE_MODULE, 0,
     nullptr, "\"name\": \"Normal\",\n          \"type\": \"vector\"", nullptr, nullptr, true},
    {"shape: --set of a setting it lacks", "show --module " MORVANE_SHAPE_MODULE " --set key0=0.5",
     2, "", nullptr, "ShpNode has no setting \"key0\" (ShpNode has none)"},

    // A node without an interface has no panel: every command but serve
    // drives it, and a setting asked of it is the command line's mistake.
    {"bare: info", "info --module " MORVANE_BARE_MODULE, 0, nullptr,
     "NodeHandler   QxBoost  -        Quillax/Color\n"},
    {"bare: settings says it has no panel", "settings --module " MORVANE_BARE_MODULE, 0,
     "QxBoost (server QxBoost)\n  no panel: its module gives it no interface, so it has no "
     "settings\n  input \"Color\" (color)\n"},
    {"bare: settings as JSON", "settings --json --module " MORVANE_BARE_MODULE, 0, nullptr,
     "\"panel\": false,\n      \"settings\": [],", nullptr, nullptr, true},
    {"bare: its input stands for no setting", "settings --json --module " MORVANE_BARE_MODULE, 0,
     nullptr, "\"setting\": null", nullptr, nullptr, true},
    {"bare: show", "show --module " MORVANE_BARE_MODULE, 0,
     "QxBoost (server QxBoost): no panel: its module gives it no interface, so it has no "
     "settings\ninput \"Color\" (color)\noutput \"Color\" (color)\n"},
    {"bare: show as JSON", "show --json --module " MORVANE_BARE_MODULE, 0, nullptr,
     "\"settings\": {},", nullptr, nullptr, true},
    {"bare: card", "show --card --module " MORVANE_BARE_MODULE, 0, nullptr, "(no panel: "},
    {"bare: eval drives its first input", "eval --module " MORVANE_BARE_MODULE " 0 0.1", 0,
     "0 0 0\n0.5 0.5 0.5\n"},
    {"bare: eval as JSON", "eval --json --module " MORVANE_BARE_MODULE " 0.1", 0, nullptr,
     "\"node\": \"QxBoost\"", nullptr, nullptr, true},
    {"bare: render", "render --module " MORVANE_BARE_MODULE " --size 8 --out work/bare.png", 0},
    {"bare: save keeps its own blocks",
     "save --module " MORVANE_BARE_MODULE " --scene work/boost.scene --out -", 0, nullptr,
     "    Type \"QxBoost\"\n    Boost 1 0.5\n"},
    {"bare: a scene of a new node", "save --module " MORVANE_BARE_MODULE " --out work/bare.scene",
     0},
    {"bare: that scene loads", "show --module " MORVANE_BARE_MODULE " --scene work/bare.scene", 0,
     nullptr, "output \"Color\" (color)\n"},
    {"bare: a scene's blocks load",
     "eval --module " MORVANE_BARE_MODULE " --scene work/boost.scene 0.25", 0, "0.75 0.75 0.75\n"},
    {"bare: --set is a usage error", "eval --module " MORVANE_BARE_MODULE " --set gain=1 0.5", 2,
     "", nullptr, "QxBoost has no panel (its module gives it no interface), so no setting"},
    {"bare: no colour band to export",
     "export --as css --module " MORVANE_BARE_MODULE " --node QxBoost", 1, "", nullptr,
     "QxBoost#1 is no colour-band node: it has no panel"},
#ifndef _WIN32 // the Windows tool has no workbench
    {"bare: the workbench refuses it", "serve --port 0 --module " MORVANE_BARE_MODULE, 1, "",
     nullptr, "QxBoost has no interface to make a panel, and the workbench shows"},
#endif
    {"our node keeps Input", "eval --input Input --output Color 0.5", 0, "0.75 0.75 0.75\n"},
    {"export to standard output without --out", "export --as css", 0, nullptr,
     "linear-gradient(90deg, "},
    {"export says the accuracy the README says", "export --help", 0, nullptr, "within ΔE 0.2"},

    // The panel card: the panel's order and units.
    {"card of a colour band, Ext in %", "show --card --set ext1=0.4", 0, nullptr, "Ext 1   40%\n"},
    {"card with the table's label", "show --card --set col3=1,0.5,0", 0, nullptr,
     "16 Virtual Key: Value 1 Col 3   255 128 0\n"},
    {"card of the image-ramp node, its image by name",
     "show --card --node Morvane2 --set image=work/stripes.png", 0, nullptr, "stripes.png\n"},
    {"card and JSON are two outputs", "show --card --json", 2},

    // JSON for scripts.
    {"info as JSON", "info --json", 0, nullptr, "\"user\": \"Morvane2\"", nullptr, nullptr, true},
    {"show as JSON", "show --scene work/multi.scene --json", 0, nullptr, "\"number\": 2", nullptr,
     nullptr, true},
    {"eval as JSON", "eval --json 0.2 nan", 0, nullptr, "\"input\": 0.2", nullptr, nullptr, true},
    {"settings as JSON", "settings --json", 0, nullptr, "\"name\": \"eIn\"", nullptr, nullptr,
     true},
    {"settings as JSON, numbers in their shortest form", "settings --json --node Morvane", 0,
     nullptr, "\"default\": 0.35\n", nullptr, nullptr, true},

    // The other commands.
    {"info", "info", 0, nullptr, "NodeHandler   KvM_MOR2 Morvane2 KvTool/Shader/Tool\n"},
    {"info header", "info", 0, nullptr, "CLASS         SERVER   USER     GROUP\n"},
    {"relative module path", "info --module ../../../module/KV_Morvane_Node.p", 0, nullptr,
     "KvM_MORV"},
    {"settings of one node", "settings --node morvane2", 0, nullptr,
     "step (0), linear (1), cube (2), eIn (3), Out (4)"},
    {"settings name the inputs", "settings --node Morvane", 0, nullptr, "ext1, input \"Ext 1\""},
    {"settings of no node", "settings --node Nope", 2},
    {"picture as PNG", "render --size 8 --out work/p.png", 0},
    {"picture as BMP", "render --size 8 --out work/p.bmp", 0},
    {"picture as TGA", "render --size 8 --out work/p.tga", 0},
    {"picture as JPEG", "render --size 8 --out work/p.JPG", 0},
    {"picture as HDR", "render --size 8x2 --set col0=0.625,0.25,0.125 --out work/p.hdr", 0},

    // Bad input: one line, no output, no file.
    {"unknown command", "paint", 2},
    {"unknown node", "eval --node Nope 0.5", 2, nullptr, nullptr, "Morvane, Morvane2"},
    {"unknown setting", "eval --set brightness=1 0.5", 2, nullptr, nullptr, "key0"},
    {"setting of the other node", "eval --set texv=0.5 0.5", 2},
    {"unknown input", "eval --connect \"Key 9=1\" 0.5", 2, nullptr, nullptr, "Key 0"},
    {"the driven input", "eval --connect Input=1 0.5", 2},
    {"malformed number", "eval --set key0=abc 0.5", 2},
    {"number with a tail", "eval --set key0=0.5x 0.5", 2},
    {"empty number", "eval --set key0= 0.5", 2},
    {"value given twice", "eval --set key0=0.3=0.4 0.5", 2},
    {"no value", "eval --set key0 0.5", 2},
    {"malformed colour", "eval --set col0=1,2 0.5", 2},
    {"colour with four parts", "eval --set col0=1,2,3,4 0.5", 2},
    {"malformed curve", "eval --set curve0=wavy 0.5", 2},
    {"malformed input value", "eval 0.5x", 2},
    {"locale-style decimal comma", "eval 0,5", 2},
    {"control characters escaped", "eval --set \"key0=0.5\t\x01\" 0.5", 2, nullptr, nullptr,
     "\\t\\x01"},
    {"size that wraps", "render --size 4294967297x1 --out work/wrap.png", 2, nullptr, nullptr,
     "--size", "work/wrap.png"},
    {"size of zero", "render --size 0 --out work/zero.png", 2, nullptr, nullptr, nullptr,
     "work/zero.png"},
    {"threads out of range", "render --threads 0 --out work/t.png", 2, nullptr, nullptr, nullptr,
     "work/t.png"},
    {"build out of range", "eval --build 99999 0.5", 2},
    {"build that wraps", "eval --build 4294967297 0.5", 2},
    {"thread count in hex", "render --threads 0x10 --out work/t.png", 2, nullptr, nullptr, nullptr,
     "work/t.png"},
    {"picture type not known", "render --out work/p.gif", 2, nullptr, nullptr, ".hdr",
     "work/p.gif"},
    {"malformed node number", "eval --node Morvane#0 0.5", 2},
    {"missing module", "info --module work/no-such.p", 1, nullptr, nullptr, "work/no-such.p"},
    {"corrupt module", "info --module work/not-a-module.p", 1},
    {"missing scene", "show --scene work/no-such.scene", 1},
    {"corrupt scene", "show --scene work/garbage.scene", 1},
    {"missing image file", "show --image work/no-such.png", 1},
    {"image position of the load entry", "show --node Morvane2 --set image=1", 2, nullptr, nullptr,
     "(load Image)"},
    {"image that is no image", "show --node Morvane2 --set image=work/garbage.scene", 1},
    {"unwritable picture", "render --out work/no-dir/x.png", 1, nullptr, nullptr,
     "work/no-dir/x.png", "work/no-dir/x.png"},
    {"unwritable scene", "save --out work/no-dir/x.scene", 1, nullptr, nullptr, nullptr,
     "work/no-dir/x.scene"},
    {"render with a bad node", "render --node Nope --out work/bad.png", 2, nullptr, nullptr,
     nullptr, "work/bad.png"},
    {"json where it does not belong", "render --json --out work/j.png", 2, nullptr, nullptr,
     nullptr, "work/j.png"},
};

// Runs the table from top to bottom in one test, because some rows read scenes that earlier rows
// saved. The checks are EXPECTs, so one failed row is reported and the rest still run; a failed
// save can then make the rows that read its file fail too.
TEST_F(ToolTest, CasesOfUse) {
    for (const Case &c : cases) {
        // Puts the row's name and its whole command line into each failure message below, so the
        // command can be repeated by hand.
        SCOPED_TRACE(std::string(c.name) + ": morvane-host " + c.args);
        ToolRun r = run(c.args);
        // Prints stderr on a mismatch, as that is where the tool gives its reason.
        EXPECT_EQ(r.status, c.exit) << r.err;
        if (c.out != nullptr) {
            EXPECT_EQ(r.out, c.out);
        }
        if (c.outHas != nullptr) {
            EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
        }
        if (c.errHas != nullptr) {
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        }
        // accept() parses without throwing, and it takes the output as one document: text before
        // or after the JSON makes it fail.
        if (c.json) {
            EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
        }
        // Holds because setup emptied work/. Several failing rows may share a name, as those with
        // work/t.png do, since none of them may create it.
        if (c.noFile != nullptr) {
            EXPECT_FALSE(exists(c.noFile));
        }
        // Decides which rows must keep the one-line error form: each with exit 1, and each with
        // exit 2 unless its expected fragment contains "Usage", as the run with no command prints
        // the whole usage text. The null test has to come before the std::string is built, because
        // building one from a null pointer is undefined; short-circuiting keeps the two apart.
        if (c.exit == 1 || (c.exit == 2 && c.errHas == nullptr) ||
            (c.exit == 2 && std::string(c.errHas).find("Usage") == std::string::npos)) {
            EXPECT_EQ(r.out, "");
            // Exactly one newline means the message is a single line and is ended. Two lines, or
            // one without its end, both fail.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            // rfind with position 0 looks at the start of the text and nowhere else, so this asks
            // that the message begins with the tool's name.
            EXPECT_EQ(r.err.rfind("morvane-host: ", 0), 0u) << r.err;
        }
    }
}

// -q and -v, before the command's name or after its arguments, on every
// command that runs and ends, fit and export with their own parsers among
// them. Each row that warns shows first that it does.
TEST_F(ToolTest, EveryCommandTakesQuietAndVerbose) {
    // The command stands apart from its arguments so that a flag can be put before the one or
    // after the other. An empty rest leaves a trailing blank in the command line, which the word
    // splitting has to ignore.
    const struct {
        const char *command, *rest;
        // Whether the plain run prints a "warning:". It is checked in both directions, so a
        // command that starts or stops warning fails here until its row is changed.
        bool warns;
    } rows[] = {
        {"info", "", false},
        {"settings", "--node Morvane", false},
        {"eval", "--connect \"Key 1=-1\" 0.5", true},
        {"show", "--scene work/gone.scene", true},
        {"render", "--scene work/gone.scene --size 4 --out work/quiet.png", true},
        // Run again and again over its own scene, which only --force replaces.
        {"save", "--scene work/gone.scene --out work/quiet.scene --force", true},
        {"fit", "\"linear-gradient(rgba(255,0,0,0.5), blue)\" --samples 16", true},
        {"export", "--scene work/gone-both.scene --node Morvane --as css --out -", true},
    };
    for (const auto &row : rows) {
        std::string command = row.command, rest = row.rest;
        SCOPED_TRACE(command + " " + rest);
        // The baseline for the runs below. Without seeing it warn, an empty stderr under -q would
        // prove nothing; without seeing it print no timing, the line found under -v would not be
        // the work of the flag.
        ToolRun plain = run(command + " " + rest);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err.find("warning:") != std::string::npos, row.warns) << plain.err;
        EXPECT_EQ(plain.err.find(" s in all"), std::string::npos) << plain.err;
        for (const std::string &args : {"-q " + command + " " + rest, command + " " + rest + " -q",
                                        command + " " + rest + " --quiet"}) {
            // A quiet run must succeed with nothing at all on stderr and the same stdout as the
            // plain one. The comparison stops at the first line that begins with "# "; where there
            // is no such line, find() gives npos and substr() takes the whole text.
            ToolRun quiet = run(args);
            EXPECT_EQ(quiet.status, 0) << args << ": " << quiet.err;
            EXPECT_EQ(quiet.err, "") << args;
            // All but fit's line of figures, which holds its time.
            EXPECT_EQ(quiet.out.substr(0, quiet.out.find("\n# ")),
                      plain.out.substr(0, plain.out.find("\n# ")))
                << args;
        }
        for (const std::string &args :
             {"-v " + command + " " + rest, command + " " + rest + " -v"}) {
            ToolRun verbose = run(args);
            EXPECT_EQ(verbose.status, 0) << args << ": " << verbose.err;
            // The timing line is looked for with its newline, among whatever warnings the row
            // gives. Verbose adds to them, so stderr is searched and not compared.
            EXPECT_NE(verbose.err.find(" s in all\n"), std::string::npos)
                << args << ": " << verbose.err;
        }
    }
}

#ifndef _WIN32
// The host tool knows the module only through its file, the stand-in host
// and the headers that say they are shared. (The sources are the same for
// the Windows build.)
TEST(ToolSources, IncludeNoModuleHeaderButSharedOnes) {
    // Matched against the start of an included path, so each ends in a slash: "ramp/" must not
    // catch a header in a folder whose name merely begins with ramp.
    const char *const moduleFolders[] = {"module/",    "panels/",  "ramp/",
                                         "imageramp/", "persist/", "platform/"};
    int files = 0;
    for (const auto &entry :
         fs::recursive_directory_iterator(MORVANE_SOURCE_DIR "/tools/morvane-host")) {
        std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") {
            continue;
        }
        ++files;
        std::istringstream lines(slurp(entry.path().string()));
        for (std::string line; std::getline(lines, line);) {
            // Takes quoted includes that begin in the first column. Includes in angle brackets,
            // and indented ones, are passed over, so a source must keep the usual form to be
            // checked.
            if (line.rfind("#include \"", 0) != 0) {
                continue;
            }
            // The text #include " is ten characters long, so the path begins at index 10 and runs
            // up to the next quote. The line #include "tools/morvane-host/picture.h" gives
            // tools/morvane-host/picture.h.
            std::string header = line.substr(10, line.find('"', 10) - 10);
            for (const char *folder : moduleFolders) {
                // A header fails when it lies under one of the module's folders and has no
                // /shared/ in its path. So ramp/x.h would be refused and ramp/shared/x.h allowed.
                EXPECT_FALSE(header.rfind(folder, 0) == 0 &&
                             header.find("/shared/") == std::string::npos)
                    << entry.path().string() << ": " << line;
            }
        }
    }
    // Guards against a scan that passes because it saw next to nothing, for example after the
    // sources have moved to another folder.
    EXPECT_GT(files, 10);
}
#endif

#ifndef _WIN32
// Every picture the README shows is in the tree, the workbench's
// screenshots of both nodes among them.
TEST(Readme, ShowsOnlyPicturesThatExist) {
    std::string readme = slurp(MORVANE_SOURCE_DIR "/README.md");
    // A set, so a picture shown in several places counts once and the checks at the end ask simply
    // whether it is there.
    std::set<std::string> shown;
    // Finds the target of each Markdown link or image that points into docs/. The search goes on
    // one character past the last match, which is enough to avoid finding the same one again.
    for (size_t at = readme.find("](docs/"); at != std::string::npos;
         at = readme.find("](docs/", at + 1)) {
        // Skips the two characters "](" and stops before the closing bracket. For "](docs/a.png)"
        // at 0, the bracket is at 12, so the length is 12 - 0 - 2 = 10 and the path is docs/a.png.
        std::string path = readme.substr(at + 2, readme.find(')', at) - at - 2);
        shown.insert(path);
        EXPECT_TRUE(fs::is_regular_file(MORVANE_SOURCE_DIR "/" + path)) << path;
    }
    EXPECT_EQ(shown.count("docs/workbench-morvane.png"), 1u);
    EXPECT_EQ(shown.count("docs/workbench-morvane2.png"), 1u);
}
#endif

#ifndef _WIN32
// The README's gallery commands, run as written (with a build's programs, into
// gallery/ for out/), give the pixels of the pictures the README shows.
TEST(Readme, GalleryCommandsGiveThePicturesShown) {
    // Takes the first sh block after the gallery's heading, runs it in the test's folder, and
    // compares each picture it makes with the one of the same name in docs/. Changing a gallery
    // command in the README therefore means making its picture anew, and the reverse.
    std::string readme = slurp(MORVANE_SOURCE_DIR "/README.md");
    size_t section = readme.find("\n## The gallery");
    ASSERT_NE(section, std::string::npos);
    // The opening fence with its newline is six characters, so begin is the first character of the
    // commands. The search for the closing fence starts from there and cannot find the opening
    // one.
    size_t begin = readme.find("```sh\n", section) + 6, end = readme.find("```", begin);
    std::string script = readme.substr(begin, end - begin);
    // Replaces each occurrence in the script. The search goes on after the inserted text, so a
    // replacement that contains the searched string is not replaced again and the loop ends.
    auto replaceAll = [&](const std::string &from, const std::string &to) {
        for (size_t at = script.find(from); at != std::string::npos;
             at = script.find(from, at + to.size())) {
            script.replace(at, from.size(), to);
        }
    };
    replaceAll("build/native/module/morvane-host", fs::absolute(MORVANE_TOOL_FROM_TESTS).string());
    // The searched text ends in a slash, so one is put back after the folder; without it the
    // folder and the program's name would run together.
    replaceAll("build/native/tools/", fs::absolute(MORVANE_TOOLS_FROM_TESTS).string() + "/");
    replaceAll("out/", "gallery/");
    std::error_code ignored;
    // The folder must start empty: a picture left from an earlier run would be counted and
    // compared as if these commands had made it.
    fs::remove_all("gallery", ignored);
    fs::create_directories("gallery");
    std::ofstream("gallery/commands.sh") << script;
    // With -e, bash stops at the first command that fails and returns its status. Zero thus means
    // the script ran to its end, and otherwise the script is printed as it was run.
    ASSERT_EQ(std::system("bash -e gallery/commands.sh"), 0) << script;
    int pictures = 0;
    for (const auto &entry : fs::directory_iterator("gallery")) {
        if (entry.path().extension() != ".png") {
            continue;
        }
        ++pictures;
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        // Index 0 belongs to the picture just made and index 1 to the one in docs/. The channel
        // count is asked for because stb_image reports it; it is not compared, as both are decoded
        // to three channels.
        int w[2] = {0, 0}, h[2] = {0, 0}, channels = 0;
        unsigned char *made = stbi_load(entry.path().string().c_str(), &w[0], &h[0], &channels, 3);
        unsigned char *shown =
            stbi_load((MORVANE_SOURCE_DIR "/docs/" + name).c_str(), &w[1], &h[1], &channels, 3);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(shown, nullptr) << "the README shows no docs/" << name;
        EXPECT_EQ(w[0], w[1]);
        EXPECT_EQ(h[0], h[1]);
        // The comparison reads as many bytes from shown as made holds, so it may run only when the
        // sizes agree. The EXPECTs above have already reported a difference.
        if (w[0] == w[1] && h[0] == h[1]) {
            EXPECT_TRUE(std::equal(made, made + size_t(w[0]) * size_t(h[0]) * 3, shown));
        }
        stbi_image_free(made);
        stbi_image_free(shown);
    }
    // The loop passes on an empty folder, so this asks for at least five pictures.
    EXPECT_GT(pictures, 4);
    // Reached when no ASSERT above has ended the test; after such an end, the folder and its
    // commands.sh stay for a look.
    fs::remove_all("gallery", ignored);
}
#endif

#ifndef _WIN32
// The bash completion made from the option tables completes as bash runs it.
TEST_F(ToolTest, BashCompletionCompletesCommandsAndOptions) {
    // Each row gives the words typed so far, the last one unfinished, and the full reply expected
    // for it.
    const struct {
        const char *name, *words, *completions;
    } rows[] = {
        {"a command", "morvane-host ren", "render"},
        {"an option of the command", "morvane-host render --pat", "--pattern"},
        {"a flag before the command", "morvane-host --verb", "--verbose"},
    };
    ToolRun completion = run("completion bash");
    ASSERT_EQ(completion.status, 0) << completion.err;
    // Written byte for byte, so bash reads what the tool printed. The unnamed stream is closed by
    // the end of the statement, before the first bash starts.
    std::ofstream("work/completion.bash", std::ios::binary) << completion.out;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Sets what bash itself sets before it calls a completion function: the words, and the
        // index of the one being completed, here the last. "morvane-host render --pat" is three
        // words, so COMP_CWORD is 2. The function leaves its answers in COMPREPLY, and [*] joins
        // them with blanks, so an unwanted second answer shows up in the reply and fails the
        // comparison.
        std::string script = "source work/completion.bash; COMP_WORDS=(" + std::string(row.words) +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _morvane_host; echo "
                             "\"${COMPREPLY[*]}\" >work/reply.txt";
        // The script goes to bash inside single quotes, which keeps the outer shell from expanding
        // its $ and double quotes. Neither the script nor a row's words may therefore contain a
        // single quote.
        ASSERT_EQ(std::system(("bash -c '" + script + "'").c_str()), 0);
        EXPECT_EQ(slurp("work/reply.txt"), std::string(row.completions) + "\n");
    }
}
#endif

TEST_F(ToolTest, VersionNamesToolAndModule) {
    ToolRun r = run("--version");
    ASSERT_EQ(r.status, 0) << r.err;
    // The tool's name and version must be the very first line. MORVANE_VERSION is pasted in as a
    // string literal, so this test follows a change of version by itself.
    EXPECT_EQ(r.out.rfind("morvane-host " MORVANE_VERSION "\n", 0), 0u) << r.out;
    // The module's line may stand anywhere after that, but must carry the same version: a tool
    // beside a module of another version fails here.
    EXPECT_NE(r.out.find("KV_Morvane_Node.p " MORVANE_VERSION "\n"), std::string::npos) << r.out;
}

// What show prints for an untouched Morvane node, with one line for each setting in the panel's
// order. There are three keys for four bands, as the last band has no upper edge.
// ShowPrintsThePanelInOrder compares it whole, and SavedScenesReloadInBothForms changes single
// lines of a copy, so a new default has to be entered here and in the texts searched for there.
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

// JSON documents say what the text says beside them: the warnings given
// (with --quiet too), the images' paths, and ranges as numbers.
TEST_F(ToolTest, JsonCarriesWarningsImagesAndRanges) {
    using Json = nlohmann::json;
    struct Row {
        const char *name, *args;
        // Gets the parsed document after the run has succeeded. It is a std::function, so that
        // some rows can capture rangeOf.
        std::function<void(const Json &)> check;
    };
    // Finds a setting by name in the document's first node, which is why the rows using it name
    // one node. If there is no such setting it returns JSON null, which equals no expected range,
    // so the row fails instead of passing unseen.
    auto rangeOf = [](const Json &doc, const std::string &setting) {
        for (const Json &s : doc["nodes"][0]["settings"]) {
            if (s["name"] == setting) {
                return s["range"];
            }
        }
        return Json();
    };
    const Row rows[] = {
        {"eval's warning", "eval --json --node Morvane2 0.5",
         [](const Json &doc) {
             // The size is asserted before element 0 is read. Inside a lambda, ASSERT leaves just
             // that lambda, so the loop goes on with the next row.
             ASSERT_EQ(doc["warnings"].size(), 1u);
             EXPECT_NE(doc["warnings"][0].get<std::string>().find("no image chosen"),
                       std::string::npos);
             // Json::array() is an empty list, which differs from the null of a default Json: the
             // document must hold "images": [] even when there is no image.
             EXPECT_EQ(doc["images"], Json::array());
         }},
        {"a warning under --quiet", "eval --json -q --node Morvane2 0.5",
         [](const Json &doc) { EXPECT_EQ(doc["warnings"].size(), 1u); }},
        {"eval's image", "eval --json --node Morvane2 --image work/stripes.png 0.5",
         [](const Json &doc) {
             EXPECT_EQ(doc["images"], Json::array({"work/stripes.png"}));
             EXPECT_EQ(doc["warnings"], Json::array());
         }},
        {"show's image", "show --json --node Morvane2 --set image=work/stripes.png",
         [](const Json &doc) { EXPECT_EQ(doc["images"], Json::array({"work/stripes.png"})); }},
        {"fit's warning",
         "fit --json \"linear-gradient(90deg, red, lime, blue, yellow, black, "
         "white, cyan, magenta)\"",
         [](const Json &doc) {
             ASSERT_EQ(doc["warnings"].size(), 1u);
             EXPECT_NE(doc["warnings"][0].get<std::string>().find("visibly off"),
                       std::string::npos);
         }},
        {"a key's range", "settings --json --node Morvane",
         [&](const Json &doc) {
             // A list of pairs that each begin with a string becomes a JSON object. Numbers are
             // compared by value, so the whole 0 and 1 here also match 0.0 and 1.0 in the output.
             EXPECT_EQ(rangeOf(doc, "key0"), Json({{"min", 0}, {"max", 1}}));
         }},
        {"a curve's range", "settings --json --node Morvane",
         [&](const Json &doc) {
             EXPECT_EQ(rangeOf(doc, "curve0"), Json({{"min", 0}, {"max", 4}}));
         }},
        {"the image row's range", "settings --json --node Morvane2",
         [&](const Json &doc) {
             // The same upper limit that turns --set texv=0.995 into 0.99 in the other cases.
             EXPECT_EQ(rangeOf(doc, "texv"), Json({{"min", 0.01}, {"max", 0.99}}));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": morvane-host " + row.args);
        ToolRun r = run(row.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // parse() throws on malformed text, so the output is tested first and, when it is no JSON,
        // printed.
        ASSERT_TRUE(Json::accept(r.out)) << r.out;
        row.check(Json::parse(r.out));
    }
}

// fit --picture labels its bands and writes the figures under them: the
// labels are the same for every fit, the line of figures is the fit's own.
TEST_F(ToolTest, FitPictureIsLabelled) {
    struct Row {
        const char *name, *source;
    };
    const Row rows[] = {
        {"an exact fit", "\"linear-gradient(90deg, #ff5f6d, #ffc371)\""},
        {"a fit warned about", "\"linear-gradient(90deg, red, yellow, lime, cyan, blue, magenta, "
                               "white, black)\""},
    };
    // Both pictures are kept, because the checks after the loop compare one with the other.
    std::vector<std::vector<unsigned char>> pictures;
    // The caption is the strip from row 160 down to the picture's end at row 174, so it is 14 rows
    // high. A change in the layout of the fit picture has to be carried over to these numbers.
    const int width = 512, height = 174, caption = 160;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Named by the number of pictures already held, which gives work/fit-0.png and
        // work/fit-1.png.
        const std::string path =
            std::string("work/fit-") + std::to_string(pictures.size()) + ".png";
        ToolRun r = run("fit -q " + std::string(row.source) + " --force --picture " + path);
        ASSERT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0, channels = 0;
        unsigned char *pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        // Copies the three bytes of each pixel before stb_image's own buffer is freed on the next
        // line.
        pictures.emplace_back(pixels, pixels + size_t(w) * size_t(h) * 3);
        stbi_image_free(pixels);
        // The offsets below are worked out with the constant width, so a picture of another size
        // has to end the test before any pixel is read.
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        // Light text on its dark box where "source" is written.
        size_t light = 0, dark = 0;
        // Rows 2 to 12 and columns 2 to 39 make 11 * 38 = 418 pixels. More than 20 must have the
        // text's exact grey, 240, and more than 100 the box's, 24; the rest may be neither, so the
        // glyphs can change a little without failing this.
        for (int y = 2; y < 13; ++y) {
            for (int x = 2; x < 40; ++x) {
                // Three bytes a pixel, row after row: the first pixel looked at, (2, 2), begins at
                // byte (2 * 512 + 2) * 3 = 3078.
                const unsigned char *p = &pictures.back()[(size_t(y) * width + x) * 3];
                light += p[0] == 240 && p[1] == 240 && p[2] == 240;
                dark += p[0] == 24 && p[1] == 24 && p[2] == 24;
            }
        }
        EXPECT_GT(light, 20u);
        EXPECT_GT(dark, 100u);
    }
    // Copies a rectangle out of a picture, row by row. x1 and y1 are just past its edge, so (2, 2,
    // 40, 13) is the area counted above. The result has no shape of its own, so compare boxes of
    // the same size.
    auto box = [&](const std::vector<unsigned char> &p, int x0, int y0, int x1, int y1) {
        std::vector<unsigned char> out;
        for (int y = y0; y < y1; ++y) {
            out.insert(out.end(), p.begin() + (ptrdiff_t(y) * width + x0) * 3,
                       p.begin() + (ptrdiff_t(y) * width + x1) * 3);
        }
        return out;
    };
    // The two fits have different colours, so an equal label area also shows that its box covers
    // the band beneath it completely.
    EXPECT_EQ(box(pictures[0], 2, 2, 40, 13), box(pictures[1], 2, 2, 40, 13)) << "the label";
    EXPECT_NE(box(pictures[0], 0, caption, width, height),
              box(pictures[1], 0, caption, width, height))
        << "the figures";
}

TEST_F(ToolTest, ShowPrintsThePanelInOrder) {
    ToolRun r = run("show");
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the whole output, so a missing, added or reordered setting fails and not just a
    // wrong value.
    EXPECT_EQ(r.out, defaultColorBandPanel);

    // Changes one thing of each kind: a value the panel limits, a curve by name and an input that
    // is connected.
    r = run("show --node Morvane2 --image work/stripes.png --set texv=0.995 --set curve3=Out "
            "--connect \"Ext 1=0.5\"");
    ASSERT_EQ(r.status, 0) << r.err;
    // A connected input prints "(connected)" in place of a value, and 0.995 comes back as the
    // panel's limit, 0.99. This node has no colour lines, and its image line still reads 0 (none),
    // although --image gives a file.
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

// Saves changed settings in each form, reads them back as text and as JSON, and then does the same
// for a node with an image. Both forms must give the same text, so whatever one of them loses
// shows up as a difference.
TEST_F(ToolTest, SavedScenesReloadInBothForms) {
    for (const char *form : {"text", "binary"}) {
        SCOPED_TRACE(form);
        std::string scene = std::string("work/scene.") + form;
        // One setting of each kind is changed: a number, a curve and a colour. The remaining
        // settings keep their defaults and must survive as well.
        ToolRun r = run("save --set key0=0.3 --set curve2=cube --set col1=0.1,0.2,0.3 --out " +
                        scene + " --format " + form);
        ASSERT_EQ(r.status, 0) << r.err;
        r = run("show --scene " + scene);
        ASSERT_EQ(r.status, 0) << r.err;
        // Scenes keep settings as single-precision values, shown as the
        // shortest text of each float.
        std::string expected = defaultColorBandPanel;
        // Changes the first occurrence in the expected text. The searched text must be there: if a
        // default changes and it is not found, replace() gets npos as its position and throws,
        // which fails the test.
        auto replace = [&](const std::string &from, const std::string &to) {
            expected.replace(expected.find(from), from.size(), to);
        };
        replace("key0 = 0.35", "key0 = 0.3");
        replace("col1 = 0.75,0.75,0.75", "col1 = 0.1,0.2,0.3");
        replace("curve2 = step", "curve2 = cube");
        EXPECT_EQ(r.out, expected);
        // A value set over a scene's is the double typed.
        r = run("show --scene " + scene + " --set key1=0.1");
        // 0.1 from the command line was never stored in a scene, so it has not passed through
        // single precision.
        EXPECT_NE(r.out.find("key1 = 0.1\n"), std::string::npos) << r.out;
        // JSON gives the float the scene holds, as its shortest text.
        r = run("show --json --scene " + scene);
        ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
        nlohmann::json values = nlohmann::json::parse(r.out)["nodes"][0]["settings"];
        // The JSON text 0.3 is read as the double nearest 0.3, which is not the float 0.3f widened
        // to a double. Narrowing both sides to float compares the value the scene holds.
        EXPECT_EQ(float(values["key0"].get<double>()), 0.3f);
        EXPECT_EQ(float(values["col1"][2].get<double>()), 0.3f);
        EXPECT_NE(r.out.find("\"key0\": 0.3,\n"), std::string::npos) << r.out;
        // Widened to a double, 0.3f would print as 0.30000001192..., so these digits would show
        // that the float had been written out without being shortened.
        EXPECT_EQ(r.out.find("0.30000001"), std::string::npos) << r.out;
    }
    // Settings alone don't show that an image survives a save, so this scene is evaluated: 0.2
    // must give the green column of the stripes.
    ToolRun r = run("save --node Morvane2 --set image=work/stripes.png --set texv=0.5 --out "
                    "work/image.scene");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run("eval --scene work/image.scene 0.2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 1 0\n");
}

TEST_F(ToolTest, ImagePathsAreSavedRelativeToTheScene) {
    // generic_u8string() uses forward slashes on every platform, which is the form the scene text
    // is searched for below.
    std::string absolute = fs::absolute("work/stripes.png").generic_u8string();
    struct Row {
        const char *name;
        // What the saved text must contain, with its quotes. They matter: without them stripes.png
        // would also be found inside ../stripes.png, and the first row would accept the wrong
        // path.
        std::string image, scene, reference;
    } rows[] = {
        {"beside the scene", "work/stripes.png", "work/rel.scene", "\"stripes.png\""},
        {"above the scene", "work/stripes.png", "work/moved/up.scene", "\"../stripes.png\""},
        {"absolute stays absolute", absolute, "work/moved/abs.scene", "\"" + absolute + "\""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ToolRun r =
            run("save --node Morvane2 --set \"image=" + row.image + "\" --out " + row.scene);
        ASSERT_EQ(r.status, 0) << r.err;
        // Searches the scene as text, so this relies on save writing the text form when no
        // --format is given. The whole scene is printed if the reference is missing.
        EXPECT_NE(slurp(row.scene).find(row.reference), std::string::npos) << slurp(row.scene);
        // The tool runs in the same folder as before, not in the scene's, so the green column
        // shows that the reference is resolved from the scene's folder.
        r = run("eval --scene " + row.scene + " 0.2");
        EXPECT_EQ(r.out, "0 1 0\n") << r.err;
    }
}

TEST_F(ToolTest, JsonEvalRepeatsInputsWithExactColours) {
    // The same evaluation twice, once for each kind of output, on a curve and inputs whose results
    // are not all short round numbers.
    ToolRun text = run("eval --set curve1=Out --set ext1=0.37 0.1 0.4 0.45");
    ToolRun json = run("eval --json --set curve1=Out --set ext1=0.37 0.1 0.4 0.45");
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json doc = nlohmann::json::parse(json.out);
    std::istringstream lines(text.out);
    const double inputs[] = {0.1, 0.4, 0.45};
    // Ends the test before the loop indexes the results, if there are more or fewer than the
    // inputs given.
    ASSERT_EQ(doc["results"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(doc["results"][i]["input"].get<double>(), inputs[i]);
        std::string r, g, b;
        // The text has one line of three numbers for each input. >> skips blanks and newlines
        // alike, so each turn takes the next line.
        lines >> r >> g >> b;
        // Exact equality of doubles: the text must carry enough digits to read back as the very
        // number in the JSON. Red and blue are compared.
        EXPECT_EQ(doc["results"][i]["color"][0].get<double>(), *tool::parseNumber(r));
        EXPECT_EQ(doc["results"][i]["color"][2].get<double>(), *tool::parseNumber(b));
    }
}

// Besides the pictures it renders, this test reads work/p.JPG and work/p.hdr, which CasesOfUse
// writes. That test has to run before it in the same run of the suite; picked out alone by a
// filter, this one would not find them.
TEST_F(ToolTest, PicturesOfEveryType) {
    ToolRun png = run("render --out work/ramp.png --size 32x4 --threads 3");
    ASSERT_EQ(png.status, 0) << png.err;
    int w = 0, h = 0, channels = 0;
    unsigned char *pixels = stbi_load("work/ramp.png", &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 4);
    // t = 0 at the left edge is band 0's grey, t = 1 at the right is white.
    EXPECT_EQ(pixels[0], 128);
    // The red byte of the last pixel, in row 3 and column 31 of 32x4: (3 * 32 + 31) * 3 = 381 of
    // 384 bytes. On the left, band 0's 0.5 is 127.5 of 255 and is rounded up to 128.
    EXPECT_EQ(pixels[(3 * 32 + 31) * 3], 255);
    stbi_image_free(pixels);

    // Lossless types hold the same pixels as the PNG.
    for (const char *type : {"bmp", "tga"}) {
        SCOPED_TRACE(type);
        std::string path = std::string("work/ramp.") + type;
        ASSERT_EQ(run("render --out " + path + " --size 32x4").status, 0);
        unsigned char *a = stbi_load("work/ramp.png", &w, &h, &channels, 3);
        unsigned char *b = stbi_load(path.c_str(), &w, &h, &channels, 3);
        ASSERT_NE(b, nullptr);
        // The 32 * 4 * 3 = 384 bytes follow from the --size given above and have to change with
        // it.
        EXPECT_TRUE(std::equal(a, a + 32 * 4 * 3, b));
        stbi_image_free(a);
        stbi_image_free(b);
    }
    // JPEG does not keep pixels exactly, so just its size is checked. The capital extension also
    // shows that the type is recognised in any case.
    unsigned char *jpg = stbi_load("work/p.JPG", &w, &h, &channels, 3);
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    stbi_image_free(jpg);

    // .hdr keeps the colour as a float, where 8 bits would round 0.625.
    float *hdr = stbi_loadf("work/p.hdr", &w, &h, &channels, 3);
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
    // All three are exact in the shared-exponent form: with the exponent of the largest, 0.625,
    // they are 160, 64 and 32 parts of 256. So the floats can be compared with ==, and colours
    // chosen in their place must also be whole parts of 256. The first pixel is t = 0, in band 0,
    // and therefore shows col0.
    EXPECT_EQ(hdr[0], 0.625f);
    EXPECT_EQ(hdr[1], 0.25f);
    EXPECT_EQ(hdr[2], 0.125f);
    stbi_image_free(hdr);
}

TEST_F(ToolTest, RendersTheSameFileOnAnyNumberOfThreads) {
    // Several strips, each encoded while other rows render, of a pattern
    // whose rows all differ: a strip encoded before its rows (or, for PNG,
    // the row above) were in would differ from the one-thread file.
    for (const char *type : {"png", "hdr"}) {
        SCOPED_TRACE(type);
        // Index 0 is the file made on one thread, index 1 the one made on seven.
        std::string files[2];
        for (int i = 0; i < 2; ++i) {
            // Gives work/strips1.png and work/strips2.png, and the same for .hdr. The seven-thread
            // PNG, strips2, is the one compared with the BMP further down.
            std::string path = std::string("work/strips") + char('1' + i) + "." + type;
            ToolRun r = run("render --pattern radial --size 600x150 --threads " +
                            std::string(i == 0 ? "1" : "7") + " --out " + path);
            ASSERT_EQ(r.status, 0) << r.err;
            files[i] = slurp(path);
        }
        // A file that cannot be read comes back as an empty string, and two of those would be
        // equal.
        EXPECT_FALSE(files[0].empty());
        // Compared inside EXPECT_TRUE, so a difference does not print two encoded pictures into
        // the log.
        EXPECT_TRUE(files[0] == files[1]);
    }
    // And the PNG holds the pixels of the BMP, which is encoded whole.
    ASSERT_EQ(run("render --pattern radial --size 600x150 --out work/strips.bmp").status, 0);
    int w = 0, h = 0, channels = 0;
    unsigned char *a = stbi_load("work/strips2.png", &w, &h, &channels, 3);
    unsigned char *b = stbi_load("work/strips.bmp", &w, &h, &channels, 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Covers the 600 * 150 * 3 = 270000 bytes of the --size given in both commands.
    EXPECT_TRUE(std::equal(a, a + 600 * 150 * 3, b));
    stbi_image_free(a);
    stbi_image_free(b);
}

} // namespace

#ifndef _WIN32
// fit and export read their options as every command does: the completion
// and the man page list them, and a mistyped one is answered with the
// nearest.
TEST_F(ToolTest, FitAndExportOptionsAreInTheToolsTables) {
    // Follows the two commands through each place the option tables feed: the bash completion, the
    // man page and the suggestion for a mistyped option.
    ToolRun completion = run("completion bash");
    ASSERT_EQ(completion.status, 0) << completion.err;
    std::ofstream("work/completion.bash", std::ios::binary) << completion.out;
    const struct {
        const char *name, *words, *completions;
    } rows[] = {
        {"an option of fit", "morvane-host fit --pic", "--picture"},
        {"an option of export", "morvane-host export --na", "--name"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Calls the completion function as BashCompletionCompletesCommandsAndOptions does. In both
        // rows the unfinished option is the third word, so the function must look at the command
        // before it to know whose options to offer.
        std::string script = "source work/completion.bash; COMP_WORDS=(" + std::string(row.words) +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _morvane_host; echo "
                             "\"${COMPREPLY[*]}\" >work/reply.txt";
        ASSERT_EQ(std::system(("bash -c '" + script + "'").c_str()), 0);
        EXPECT_EQ(slurp("work/reply.txt"), std::string(row.completions) + "\n");
    }
    ToolRun man = run("manpage");
    ASSERT_EQ(man.status, 0) << man.err;
    // The newline keeps each search to the command's own heading and away from a longer name that
    // begins the same way.
    size_t fit = man.out.find(".SS fit\n"), exported = man.out.find(".SS export\n");
    ASSERT_NE(fit, std::string::npos);
    ASSERT_NE(exported, std::string::npos);
    // The man page writes a hyphen as \- in roff, so --samples stands there as \-\-samples. Each
    // search starts at its own command's heading, so a match in an earlier section does not count.
    size_t samples = man.out.find("\\-\\-samples", fit), as = man.out.find("\\-\\-as", exported);
    // Being before export's heading places --samples inside fit's part of the page, so fit has to
    // be listed first. If the option is missing, npos is the largest size_t and fails this check
    // as well.
    EXPECT_LT(samples, exported) << "fit's --samples";
    EXPECT_NE(as, std::string::npos) << "export's --as";
    ToolRun typo = run("fit --sampels 3 work/none.css");
    // Exit 2 marks a mistake on the command line. The file named was never made, so the bad option
    // has to be reported ahead of it.
    EXPECT_EQ(typo.status, 2);
    EXPECT_NE(typo.err.find("did you mean --samples?"), std::string::npos) << typo.err;
}
#endif

#ifndef _WIN32
// `serve` maps only its own build's library, whole, found by an absolute
// path beside the tool; anything else is refused with the path and the
// reason before a byte of it runs.
TEST(ServeLibrary, OnlyTheToolsOwnWholeLibraryIsLoaded) {
    // Absolute, because the tool is copied to and started from another folder, and because the
    // messages are searched for full paths.
    const fs::path tool = fs::absolute(MORVANE_TOOL_FROM_TESTS);
    const fs::path library = tool.parent_path() / "morvane-host-serve.so";
    const std::string module = (tool.parent_path() / "KV_Morvane_Node.p").string();
    const fs::path work = fs::absolute("work/serve-library");
    // The whole library as bytes, from which the rows make their altered copies. If it cannot be
    // opened this is empty, and the search for the stamp below ends the test.
    const std::string real = [&] {
        std::ifstream in(library, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The text that precedes the build's stamp inside the library. The second row uses it to find
    // the byte it changes.
    const std::string stamp = "morvane-host-serve stamp ";
    ASSERT_NE(real.find(stamp), std::string::npos);
    struct Row {
        const char *name;
        // Called with the path of morvane-host-serve.so in a fresh folder that already holds the
        // tool. It must create something there, whether a file or a folder.
        std::function<void(const fs::path &)> make; // the library to put beside the tool
        const char *says;
    };
    auto write = [](const fs::path &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    const Row rows[] = {
        {"cut short", [&](const fs::path &at) { write(at, real.substr(0, 65536)); },
         "not a complete module file"},
        {"of another build",
         [&](const fs::path &at) {
             std::string other = real;
             // Flips the lowest bit of the first character after the marker. The length and the
             // other bytes stay as they were, so the file is still complete and the stamp is the
             // one thing to refuse it for.
             other[other.find(stamp) + stamp.size()] ^= 1;
             write(at, other);
         },
         "not the workbench of this build"},
        {"another library", [&](const fs::path &at) { fs::copy_file(module, at); },
         "not the workbench of this build"},
        {"a folder", [&](const fs::path &at) { fs::create_directory(at); }, "not a regular file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder, as copy_file and create_directory need a path that
        // the row before has not filled, in one row with a folder instead of a file.
        fs::remove_all(work);
        fs::create_directories(work);
        // The tool looks for the library beside itself, so it is the copy that must run; started
        // from its own folder it would find the real library.
        fs::copy_file(tool, work / "morvane-host");
        row.make(work / "morvane-host-serve.so");
        // The module is the real one and is given by its full path, so the library is the one
        // thing wrong here.
        ToolRun r = testsupport::runTool((work / "morvane-host").string(),
                                         {"serve", "--module", module, "--port", "0"});
        EXPECT_EQ(r.status, 1) << r.how() << r.err;
        // The message must give the full path of the refused file as well as the reason, so a user
        // can tell which library was found.
        EXPECT_NE(r.err.find((work / "morvane-host-serve.so").string()), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }

    // Without /proc: the tool's own path from argv[0], never a bare name
    // looked up along the library path (whose empty entry is the current
    // folder, here one with a cut library in it).
    fs::remove_all(work);
    // Two libraries are laid out: the whole one in bin/ beside the tool, and a cut one in the
    // folder the tool is started from. Which of them gets loaded tells how the path was found.
    fs::create_directories(work / "bin");
    fs::copy_file(tool, work / "bin" / "morvane-host");
    fs::copy_file(library, work / "bin" / "morvane-host-serve.so");
    write(work / "morvane-host-serve.so", real.substr(0, 4096));
    // Shell text that hides /proc under an empty file system, enters the work folder and sets an
    // empty library path. It ends in "exec ", whose five characters the second run cuts off again,
    // so a change to the end of this string has to be matched there.
    const std::string noProc =
        "mount -t tmpfs none /proc && cd " + work.string() + " && LD_LIBRARY_PATH= exec ";
    // unshare -rm gives the shell a user namespace in which it is root and a mount namespace of
    // its own, so the mount needs no rights outside and leaves the system's /proc as it is. The
    // tool is started by a relative path, so argv[0] holds a folder.
    ToolRun byPath = testsupport::runTool(
        "/usr/bin/unshare",
        {"-rm", "sh", "-c", noProc + "bin/morvane-host serve --module /nowhere.p --port 0"});
    // Some systems don't allow such namespaces. Then unshare or mount complains on stderr, and the
    // rest is skipped; the rows above have been checked by this point.
    if (!byPath.started || byPath.err.find("mount") != std::string::npos ||
        byPath.err.find("unshare") != std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << byPath.err;
    }
    EXPECT_EQ(byPath.status, 1) << byPath.err;
    // The module does not exist on purpose. An error about it, and none about the library, means
    // that the library was accepted and the command went on to its next step.
    EXPECT_NE(byPath.err.find("cannot open /nowhere.p"), std::string::npos)
        << "the library beside the tool was loaded: " << byPath.err;
    // The same without a folder in argv[0]: PATH is set in front of exec, so the shell finds the
    // tool by its bare name. With /proc hidden too, the tool cannot tell where it lies, and it
    // must say so instead of trying the library in the current folder.
    ToolRun byName = testsupport::runTool(
        "/usr/bin/unshare", {"-rm", "sh", "-c",
                             noProc.substr(0, noProc.size() - 5) + "PATH=" + work.string() +
                                 "/bin exec morvane-host serve --module /nowhere.p --port 0"});
    EXPECT_EQ(byName.status, 1) << byName.err;
    EXPECT_NE(byName.err.find("run it by its path"), std::string::npos) << byName.err;
}
#endif
