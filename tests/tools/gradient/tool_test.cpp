// fit and export run as a user runs them; the settings fit prints are
// checked through the module file itself.
#include "tests/support/runtool.h"
#include "tools/gradient/colour.h"
#include "tools/gradient/fit.h"
#include "tools/gradient/parse.h"
#include "tools/morvane-host/picture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::ToolRun;

// The tool on the words of a command line, in the suite's folder; files go
// in gwork/.
ToolRun run(const std::string &args) {
    // A source or panel label that holds spaces must carry its own double quotes inside args, as
    // the card test's do, or it would fall apart into several words.
    return testsupport::runTool(MORVANE_TOOL_FROM_TESTS, testsupport::shellWords(args));
}

// Used twice: written into sunset.css for the tool to read, and parsed in this process as the
// reference. Both sides must see the same text, or the measured ΔE would compare two different
// gradients.
const char *const sunsetCss = "linear-gradient(90deg, #0b1d51 0%, #8c3f8c 35%, #f2a65a 70%, "
                              "#fff3b0 100%)";

// The source files are made once and shared, so tests only read them. Each test writes its scenes
// and exports to gwork/ under names no other test uses, which leaves the tests free to run in any
// order.
class GradientToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::error_code ignored;
        fs::remove_all("gwork", ignored);
        fs::create_directories("gwork");
        // Each stream here is a temporary that closes at the end of its statement, so the file is
        // complete on disk before a tool run opens it.
        std::ofstream("gwork/sunset.css") << ".sky { background: " << sunsetCss << "; }\n";
        std::ofstream("gwork/bad.ggr") << "GIMP Palette\nName: x\n";
        // A direction and no stops, so the parser gets through the syntax and must notice that
        // nothing is left to draw. The next file has one good name before the bad one, and the
        // message must pick out the bad one.
        std::ofstream("gwork/empty.css") << "linear-gradient(to right)\n";
        std::ofstream("gwork/unknown.css") << "linear-gradient(red, bluish)\n";
        // Two rows: black to white above, red to blue below.
        std::vector<unsigned char> rgb = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
        // The twelve bytes are 2 x 2 pixels of three channels each. A Failure that tests true
        // holds the message, which is why it is dereferenced only when the assertion fails.
        common::Failure failure = tool::writePng("gwork/rows.png", 2, 2, rgb);
        ASSERT_FALSE(failure) << *failure;
    }
};

// The settings fit prints, set through the node's panel and evaluated by
// the module file, give the colours whose ΔE fit claims.
TEST_F(GradientToolTest, PrintedSettingsGiveTheClaimedColours) {
    // The same count goes to fit and to sampleT below. With different counts the two error
    // summaries would cover different positions and could not agree to 1e-9.
    const int samples = 64;
    ToolRun fit = run("fit --json --samples " + std::to_string(samples) + " gwork/sunset.css");
    ASSERT_EQ(fit.status, 0) << fit.err;
    Json doc = Json::parse(fit.out);
    std::string sets;
    for (const auto &[name, value] : doc["nodes"][0]["settings"].items()) {
        std::string text;
        // Settings come in three JSON shapes and --set takes one text for each. An array is a
        // colour: [0.9,0.4,0.1] becomes 0.9,0.4,0.1 without brackets or spaces, so it stays one
        // word of the command line.
        if (value.is_array()) {
            text = value[0].dump() + "," + value[1].dump() + "," + value[2].dump();
        } else if (value.is_object()) {
            // An object stands for a named choice, and --set is given its name.
            text = value["name"].get<std::string>();
        } else {
            text = value.dump();
        }
        sets += " --set " + name + "=" + text;
    }
    std::string ts;
    for (int i = 0; i < samples; ++i) {
        // A double dumped as JSON is the shortest text that reads back as the same double, so the
        // tool evaluates exactly the positions sampleT gave.
        ts += " " + Json(gradient::sampleT(i, samples)).dump();
    }
    ToolRun eval = run("eval --json" + sets + ts);
    ASSERT_EQ(eval.status, 0) << eval.err;
    gradient::Gradient g;
    ASSERT_EQ(gradient::parseCss(sunsetCss, g), common::Failure());
    std::vector<double> deltaE;
    Json results = Json::parse(eval.out)["results"];
    for (const Json &r : results) {
        RgbColor got{r["color"][0], r["color"][1], r["color"][2]};
        // The wanted colour is taken at the position the tool reports, not at a recomputed one, so
        // each pair belongs together whatever order the results come in.
        RgbColor want = gradient::gradientColor(g, r["input"].get<double>());
        deltaE.push_back(gradient::deltaE2000(gradient::labOfSrgb(got), gradient::labOfSrgb(want)));
    }
    // A short result list would still give a mean and a maximum, so the count is checked before
    // they are compared.
    ASSERT_EQ(deltaE.size(), size_t(samples));
    gradient::ErrorSummary claimed{doc["deltaE"]["mean"], doc["deltaE"]["max"],
                                   doc["deltaE"]["p95"]};
    gradient::ErrorSummary measured = gradient::summarize(deltaE);
    EXPECT_NEAR(measured.mean, claimed.mean, 1e-9);
    EXPECT_NEAR(measured.max, claimed.max, 1e-9);
    EXPECT_LE(claimed.mean, 0.1) << "four stops at 0 and 1 the node holds exactly";
}

TEST_F(GradientToolTest, WritesTheFittedNodeIntoAScene) {
    // The scene gets a second node of the same type. Morvane#2 below picks that one, so a fit that
    // wrote to the first match would be caught.
    ASSERT_EQ(run("save --add-node Morvane --out gwork/two.scene").status, 0);
    ToolRun fit = run("fit gwork/sunset.css --scene gwork/two.scene --node Morvane#2 "
                      "--out gwork/fitted.scene");
    ASSERT_EQ(fit.status, 0) << fit.err;
    // Cuts the value out of fit's text: "key0=0.35" and a line end give "0.35". A \r left at the
    // end does no harm, as std::stod stops at it.
    std::string key0 = fit.out.substr(fit.out.find("key0=") + 5);
    key0 = key0.substr(0, key0.find('\n'));
    ToolRun show = run("show --json --scene gwork/fitted.scene");
    ASSERT_EQ(show.status, 0) << show.err;
    Json nodes = Json::parse(show.out)["nodes"];
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]["settings"]["key0"].get<float>(), 0.35f) << "the first node is left alone";
    EXPECT_NEAR(nodes[1]["settings"]["key0"].get<double>(), std::stod(key0), 1e-6);
}

// What fit prints is what its scene keeps: every number the shortest text
// of a float, and show of the written scene prints the same settings.
TEST_F(GradientToolTest, PrintsTheSettingsAsTheSceneKeepsThem) {
    ToolRun fit = run("fit gwork/sunset.css --out gwork/kept.scene");
    ASSERT_EQ(fit.status, 0) << fit.err;
    ToolRun show = run("show --scene gwork/kept.scene");
    ASSERT_EQ(show.status, 0) << show.err;
    // Windows' standard output ends its lines with \r\n.
    for (std::string *text : {&fit.out, &show.out}) {
        text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    }
    std::istringstream lines(fit.out);
    std::string line;
    int numbers = 0;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        // Blank lines, comments and headings carry no setting and are passed over.
        if (line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        // The line end is part of the search text. Without it, "key0 = 0.3" would also be found
        // inside "key0 = 0.35" and a shortened value would pass.
        EXPECT_NE(show.out.find(name + " = " + value + "\n"), std::string::npos)
            << line << " not in\n"
            << show.out;
        // A curve's value is a word, not a number. It has been compared with show's output above,
        // but the float check below cannot apply to it.
        if (name.rfind("curve", 0) == 0) {
            continue;
        }
        std::istringstream fields(value);
        std::string field;
        while (std::getline(fields, field, ',')) {
            // Reads the field as a float and prints that float again; to_chars without a precision
            // gives the shortest text that reads back the same. So "0.1" passes, while
            // "0.100000001" is the same float in longer text and fails.
            float f = 0.0f;
            std::from_chars(field.data(), field.data() + field.size(), f);
            char text[32];
            auto end = std::to_chars(text, text + sizeof text, f).ptr;
            EXPECT_EQ(field, std::string(text, end)) << line;
            ++numbers;
        }
    }
    // Twenty-two fields in all. Without the count, a change of format that made the loop skip
    // every line would pass unnoticed.
    EXPECT_EQ(numbers, 5 * 3 + 3 + 4);
}

// Each form leaves and comes back close to the node it left.
TEST_F(GradientToolTest, ExportThenFit) {
    // The settings differ in each kind of value: keys, a percentage, colours and curve names, so a
    // form that dropped one of them would show up as a larger ΔE.
    const std::string sets = " --set key0=0.3 --set key1=0.6 --set curve1=cube --set ext1=80% "
                             "--set col1=0.9,0.4,0.1 --set curve3=eIn --set col3=0.1,0.3,0.9";
    for (const char *form : {"ggr", "css", "csv", "png"}) {
        std::string file = std::string("gwork/out.") + form;
        ToolRun exported = run("export" + sets + " --out " + file);
        ASSERT_EQ(exported.status, 0) << form << ": " << exported.err;
        // No --as is given above, so the extension chooses the form. A picture is then read back
        // through --image and needs a row, here the middle one; the other forms are sources by
        // themselves.
        std::string source = std::string(form) == "png" ? "--image " + file + " --row 0.5" : file;
        ToolRun fit = run("fit --json " + source);
        ASSERT_EQ(fit.status, 0) << form << ": " << fit.err;
        EXPECT_LE(Json::parse(fit.out)["deltaE"]["mean"].get<double>(), 0.5) << form;
    }
}

// The card typed into the panel as it says, row by row, by the labels the
// panel's table gives and the names of what the rest set, gives the node
// its fit: every control in the panel's order, and the colours within the
// ΔE the card claims, through the module file itself.
TEST_F(GradientToolTest, TheCardTypedIntoThePanelGivesTheFit) {
    // Mixes long and short hex colours and leaves the first and last positions out; CSS puts those
    // at 0 and 1. The inner quotes keep the whole gradient one word.
    const std::string source = "\"linear-gradient(90deg, #123456, #fedcba 40%, #0f8 75%, #f0a)\"";
    ToolRun card = run("fit --card " + source);
    ASSERT_EQ(card.status, 0) << card.err;
    ToolRun exact = run("fit --json " + source);
    ASSERT_EQ(exact.status, 0) << exact.err;
    card.out.erase(std::remove(card.out.begin(), card.out.end(), '\r'), card.out.end());
    std::istringstream lines(card.out);
    std::string line, header, claimed;
    std::vector<std::string> typed, order;
    while (std::getline(lines, line)) {
        // The heading row gives the column positions for every row after it. Until it has been
        // seen, header is empty and no line is taken as a control.
        if (line.find("LABEL") != std::string::npos) {
            header = line;
        } else if (line.rfind("# card deltaE from the exact fit: mean ", 0) == 0) {
            // Keeps what follows "max ", four characters on. std::stod reads it at the end of the
            // test.
            claimed = line.substr(line.find("max ") + 4);
        } else if (!header.empty() && line[0] != '#' && line[0] != '[') {
            // Cells are cut at the places where the headings start, so a label may hold spaces.
            // The padding that comes with them is trimmed below.
            std::string label =
                line.substr(header.find("LABEL"), header.find("CONTROL") - header.find("LABEL"));
            std::string control =
                line.substr(header.find("CONTROL"), header.find("VALUE") - header.find("CONTROL"));
            std::string value = line.substr(header.find("VALUE"));
            for (std::string *text : {&label, &control}) {
                // For a cell of nothing but spaces the search gives npos, and npos + 1 wraps to 0,
                // so the whole cell is erased.
                text->erase(text->find_last_not_of(' ') + 1);
            }
            order.push_back(control);
            std::istringstream channels(value);
            double r = 0, g = 0, b = 0;
            // Three numbers in a row are a colour in 0 to 255, while --set takes 0 to 1: 255 128 0
            // becomes 1.0, about 0.502 and 0.0. A curve name or a single value fails to give three
            // numbers and stays as the card wrote it.
            if (channels >> r >> g >> b) {
                value = Json(r / 255.0).dump() + "," + Json(g / 255.0).dump() + "," +
                        Json(b / 255.0).dump();
            }
            // A label of "-" means the row has none, and the control's own name is used. The
            // quotes keep labels with spaces in one word.
            typed.push_back(" --set \"" + (label == "-" ? control : label) + "=" + value + "\"");
        }
    }
    Json settings = Json::parse(run("settings --json --node Morvane").out)["nodes"][0]["settings"];
    // An assertion and not an expectation, because the loop indexes both lists with one counter.
    ASSERT_EQ(order.size(), settings.size()) << card.out;
    for (size_t i = 0; i < order.size(); ++i) {
        std::string name = settings[i]["name"],
                    input = settings[i]["input"].is_string()
                                ? settings[i]["input"].get<std::string>()
                                : "";
        // A row matches by the name of its input or, failing that, by the setting's name once
        // spaces and capitals are gone: "Ext 1" becomes "ext1".
        std::string control = order[i];
        control.erase(std::remove(control.begin(), control.end(), ' '), control.end());
        std::transform(control.begin(), control.end(), control.begin(), ::tolower);
        EXPECT_TRUE(order[i] == input || control == name) << i << ": " << order[i] << ", " << name;
    }
    std::string cardSets, exactSets, ts;
    for (const std::string &set : typed) {
        cardSets += set;
    }
    Json fitted = Json::parse(exact.out)["nodes"][0]["settings"];
    for (const auto &[name, value] : fitted.items()) {
        std::string text = value.is_array()
                               ? value[0].dump() + "," + value[1].dump() + "," + value[2].dump()
                           : value.is_object() ? value["name"].get<std::string>()
                                               : value.dump();
        exactSets += " --set " + name + "=" + text;
    }
    // Both runs get the same 256 positions, so the results can be compared index by index.
    for (int i = 0; i < 256; ++i) {
        ts += " " + Json(gradient::sampleT(i, 256)).dump();
    }
    ToolRun typedEval = run("eval --json" + cardSets + ts),
            exactEval = run("eval --json" + exactSets + ts);
    ASSERT_EQ(typedEval.status, 0) << typedEval.err << cardSets;
    ASSERT_EQ(exactEval.status, 0) << exactEval.err;
    Json a = Json::parse(typedEval.out)["results"], b = Json::parse(exactEval.out)["results"];
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        RgbColor x{a[i]["color"][0], a[i]["color"][1], a[i]["color"][2]};
        RgbColor y{b[i]["color"][0], b[i]["color"][1], b[i]["color"][2]};
        worst =
            std::max(worst, gradient::deltaE2000(gradient::labOfSrgb(x), gradient::labOfSrgb(y)));
    }
    // Checked first because std::stod throws on an empty text, which would hide the card that
    // lacks the line.
    ASSERT_FALSE(claimed.empty()) << card.out;
    EXPECT_LE(worst, 0.5);
    EXPECT_NEAR(worst, std::stod(claimed), 1e-3) << card.out;
    // Makes sure at least one value was typed as a percentage, so the panel's own conversion took
    // part in the result.
    EXPECT_NE(cardSets.find("%"), std::string::npos) << "Ext in %";
}

// In these rows exit code 1 goes with a source or node that cannot be used, and 2 with a command
// line that is itself incomplete or wrong. errHas is only a fragment, so the rest of the message
// may change.
struct ErrorCase {
    const char *name;
    const char *args;
    int exit;
    const char *errHas;
};
const ErrorCase errorCases[] = {
    {"bad .ggr header", "fit gwork/bad.ggr", 1, "the first line must be \"GIMP Gradient\""},
    {"unknown colour name", "fit gwork/unknown.css", 1, "unknown colour name \"bluish\""},
    {"zero stops", "fit gwork/empty.css", 1, "has no colour stops"},
    {"image row out of range", "fit --image gwork/rows.png --row 1.5", 1, "row 1.5 is outside"},
    {"image without a row", "fit --image gwork/rows.png", 2, "--image needs --row"},
    {"no source", "fit", 2, "fit needs one SOURCE"},
    {"missing file", "fit gwork/none.ggr", 1, "none.ggr"},
    {"image-ramp node", "fit gwork/sunset.css --node Morvane2", 1, "no colour-band node"},
    {"few samples", "fit gwork/sunset.css --samples 1", 2, "--samples needs"},
    {"export form", "export --out gwork/x.txt", 2, "--as ggr, css, png or csv"},
};

TEST_F(GradientToolTest, Errors) {
    for (const ErrorCase &c : errorCases) {
        ToolRun r = run(c.args);
        // Expectations, not assertions, so one failing row does not hide the rows after it.
        EXPECT_EQ(r.status, c.exit) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << ": " << r.err;
    }
}

} // namespace
