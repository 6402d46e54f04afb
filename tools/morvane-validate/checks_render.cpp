// A network render node: the host without panels, which offers neither
// "LWXPanel" nor "Instance Update", loads the workstation's scene and
// renders it.
#include "tools/morvane-validate/checks.h"

#include "common/fileread.h"
#include "tools/morvane-validate/spawnshared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace validate {

namespace {

// workstation writes this many colours per trial, and readScenes refuses an entry that holds any
// other number, so both read the one constant.
const size_t samplesPerTrial = 16;
// Stands before the '|' in context.part and tells checkNoPanels that it runs as the workstation.
const char workstationPart[] = "workstation";
// What a render node goes without.
const char *const panelServices[] = {"LWXPanel", "Instance Update"};

// Two lower-case digits per byte, high half first: the bytes 10 and 255 become "0aff". Neither ':'
// nor a space can occur in the result, so the scene file can use them as separators.
std::string hex(const unsigned char *bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Undoes hex. An odd length or a character outside 0-9 and a-f, upper case included, gives false,
// and bytes may then hold the part decoded so far. Empty text gives no bytes and true.
bool unhex(const std::string &text, std::vector<unsigned char> &bytes) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

// The inputs and samples of a trial: the same on both hosts, drawn from a
// seed of their own, since the workstation's settings take numbers that a
// render node never draws. Each input is connected with probability 1/2.
std::mt19937_64 sampleRandom(const CheckContext &context, size_t node, size_t trial) {
    // workstation seeds context.random from context.seed itself; the xor gives the inputs and
    // samples another seed. Both hosts have to pass the same node index and trial, or they would
    // compare colours of different inputs.
    return std::mt19937_64(trialSeed(context.seed ^ 0x52454E44u, node, trial));
}

// Draws follow the order of the node's inputs, so both hosts get the same connections only if they
// list the inputs in the same order. An input left unconnected still uses up one draw.
void connectHalf(Harness &harness, Instance &instance, std::mt19937_64 &random) {
    for (const auto &input : instance.node()->inputs) {
        if (random() % 2 == 0) {
            continue;
        }
        std::array<Color, 8> values;
        for (Color &value : values) {
            for (double &c : value) {
                c = randomInputValue(random, InputValues::Ordinary);
            }
        }
        // The lambda holds its own copy of the colours, because values ends with this loop pass
        // while the function is called later, during evaluate.
        harness.host().nodes().connect(
            *instance.node(), input->name,
            hostsim::InputFunction([values](const LWNodalAccess &access) {
                // The input varies with the sample's sx but gives the same colour whenever it is
                // asked again. The cast comes before the remainder, so the index stays within 0 to
                // 7: an sx of 10 takes colour 2, and -1 takes colour 7.
                return values[size_t(access.sx) % values.size()];
            }));
    }
}

// Connections are drawn first and the samples after them, from the same generator. Both hosts go
// through this function, which keeps the order of draws equal; a draw added on one side only would
// shift everything after it.
std::vector<Color> evaluateTrial(Harness &harness, Instance &instance, std::mt19937_64 &random) {
    connectHalf(harness, instance, random);
    std::vector<Color> colors;
    for (size_t s = 0; s < samplesPerTrial; ++s) {
        colors.push_back(instance.evaluate(randomSample(random)));
    }
    return colors;
}

// The workstation, in a process of its own: each trial's scene state (text
// framing, as a scene file holds it) and the colours it gives once loaded,
// "NODE:TRIAL:STATE:COLOURS" in hex, separated by spaces, written to the file the part names
// (states may be larger than a result line should carry).
Outcome workstation(CheckContext &context, size_t trials, const std::string &path) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        std::string said;
        for (size_t n = 0; n < harness.nodes().size(); ++n) {
            NodeType &node = *harness.nodes()[n];
            for (size_t trial = 0; trial < trials; ++trial) {
                // Seeding anew for each trial makes its settings independent of how many numbers
                // earlier trials and nodes have drawn.
                context.random.seed(trialSeed(context.seed, n, trial));
                Instance instance = node.create();
                if (!instance) {
                    return skip(node.server().name + ": create gives no instance");
                }
                // Trial 0 keeps the settings that create gives, so the defaults are among the
                // scenes.
                if (trial > 0) {
                    node.randomize(instance, context.random);
                }
                std::vector<unsigned char> state = node.save(instance, hostsim::SceneForm::Text);
                // The scene as the workstation loads it too: what a load
                // loses is state-evaluates' to report.
                Instance loaded = node.create();
                if (!loaded) {
                    return skip(node.server().name + ": create gives no instance");
                }
                node.load(loaded, hostsim::SceneForm::Text, state);
                std::mt19937_64 random = sampleRandom(context, n, trial);
                std::vector<Color> colors = evaluateTrial(harness, loaded, random);
                // A state of the two bytes "A" and newline, for node 1 and trial 0, gives an entry
                // that begins "1:0:410a:". The colours go out as the raw bytes of the Color
                // objects rather than as decimals, so no digits are lost before the comparison.
                said += (said.empty() ? "" : " ") + std::to_string(n) + ":" +
                        std::to_string(trial) + ":" + hex(state.data(), state.size()) + ":" +
                        hex(reinterpret_cast<const unsigned char *>(colors.data()),
                            colors.size() * sizeof(Color));
                harness.host().xpanel().releaseDestroyed();
                harness.clearLogs();
            }
        }
        std::FILE *file = std::fopen(path.c_str(), "wb");
        bool written =
            file != nullptr && std::fwrite(said.data(), 1, said.size(), file) == said.size();
        if (file != nullptr) {
            // fclose may still have buffered bytes to write, so its result counts too. It stands
            // first in the condition so that the file is closed even after a short write.
            written = std::fclose(file) == 0 && written;
        }
        return written ? pass() : fail("cannot write the scenes to " + path);
    });
}

struct Scene {
    // node is the index in the workstation's harness.nodes(), and checkNoPanels uses it as an
    // index into its own list.
    size_t node, trial;
    std::vector<unsigned char> state, colors;
};

bool readScenes(const std::string &said, std::vector<Scene> &scenes) {
    for (size_t start = 0; start < said.size();) {
        size_t end = said.find(' ', start);
        // For the last entry end is npos, and the count is then at least as long as the rest of
        // the text, so substr takes all of it.
        std::string entry = said.substr(start, end - start);
        start = end == std::string::npos ? said.size() : end + 1;
        size_t a = entry.find(':'), b = entry.find(':', a + 1), c = entry.find(':', b + 1);
        if (c == std::string::npos) {
            return false;
        }
        Scene scene{
            std::stoul(entry.substr(0, a)), std::stoul(entry.substr(a + 1, b - a - 1)), {}, {}};
        // The size test is what lets checkNoPanels copy samplesPerTrial colours out of
        // scene.colors without a bounds check of its own.
        if (!unhex(entry.substr(b + 1, c - b - 1), scene.state) ||
            !unhex(entry.substr(c + 1), scene.colors) ||
            scene.colors.size() != samplesPerTrial * sizeof(Color)) {
            return false;
        }
        scenes.push_back(std::move(scene));
    }
    return true;
}

// This process is the render node: nothing of the module has run in it.
Outcome checkNoPanels(CheckContext &context) {
    size_t trials = std::min<size_t>(scaled(context.options, 8), 64);
    // This check runs in two roles. Called without the mark, it has runPart run the part
    // "workstation|PATH"; called with it, it cuts off the mark, takes the remainder as the file to
    // write and goes no further.
    std::string mark = std::string(workstationPart) + "|";
    if (context.part.rfind(mark, 0) == 0) {
        return workstation(context, trials, context.part.substr(mark.size()));
    }
    std::error_code error;
    std::filesystem::path path = std::filesystem::temp_directory_path(error) /
                                 ("morvane-validate-scenes-" + std::to_string(freshNonce()));
    Outcome saved = runPart(context, mark + path.string());
    std::vector<unsigned char> bytes;
    bool read = !common::readRegularFile(path.string(), bytes);
    std::string said(bytes.begin(), bytes.end());
    // Removed before any result is looked at, so that none of the returns below leaves the file
    // behind.
    std::filesystem::remove(path, error);
    // A failed workstation is reported ahead of the missing or broken file it may have caused. A
    // skip is passed on as it is.
    if (saved.status != Outcome::Pass) {
        return saved.status == Outcome::Fail ? fail("on the workstation: " + saved.reason) : saved;
    }
    std::vector<Scene> scenes;
    if (!read || !readScenes(said, scenes)) {
        return fail("the workstation's scenes came back broken");
    }
    Harness harness(context.options);
    // Withheld before harness.open(), so that the module does not find the services at any point
    // of its run here.
    for (const char *service : panelServices) {
        harness.host().registry().withhold(service);
    }
    if (common::Failure why = harness.open()) {
        return skip(*why);
    }
    const std::string without = " on a render node (no \"LWXPanel\", no \"Instance Update\")";
    std::vector<std::unique_ptr<NodeType>> nodes;
    for (const hostsim::NodeServer &server : harness.servers()) {
        // Scene::node indexes this list, which follows harness.servers(), while the workstation
        // counted along harness.nodes(); the two orders have to agree.
        nodes.push_back(std::make_unique<NodeType>(harness, server));
        if (common::Failure why = nodes.back()->activateOffered()) {
            NodeType &node = *nodes.back();
            // The message tells two cases apart: an activation result other than AFUNC_OK is shown
            // as its number, and with AFUNC_OK the handler accepted but left out a callback.
            return fail("the handler " + server.name + " does not activate" + without +
                        (node.activationResult() != AFUNC_OK
                             ? " (" + std::to_string(node.activationResult()) + ")"
                             : ": it installs no create, destroy or evaluate"));
        }
    }
    for (const Scene &scene : scenes) {
        if (scene.node >= nodes.size()) {
            return fail("the workstation has more node types than the render node");
        }
        NodeType &node = *nodes[scene.node];
        std::string where = node.server().name + without;
        Instance instance = node.create();
        if (!instance) {
            return fail(where + ": create gives no instance" + context.trial(scene.trial));
        }
        // The instance is not randomized here: its settings come from create and the loaded state
        // alone.
        node.load(instance, hostsim::SceneForm::Text, scene.state);
        std::mt19937_64 random = sampleRandom(context, scene.node, scene.trial);
        std::vector<Color> colors = evaluateTrial(harness, instance, random);
        for (size_t s = 0; s < colors.size(); ++s) {
            Color expected;
            // scene.colors is a plain byte vector, so each Color is copied out instead of being
            // read in place; sample 3 starts at byte 3 * sizeof(Color).
            std::memcpy(expected.data(), scene.colors.data() + s * sizeof(Color), sizeof(Color));
            if (!sameBits(colors[s], expected)) {
                return fail(where + ": the loaded scene gives " + formatColor(colors[s]) +
                            " where the workstation gave " + formatColor(expected) + " at sample " +
                            std::to_string(s) + context.trial(scene.trial));
            }
        }
        harness.clearLogs();
    }
    return pass(std::to_string(trials) + " scenes per node");
}

const Check rows[] = {
    {.name = "render-no-panels",
     .group = "render",
     .minStrictness = 3,
     .passes = "on a network render node, which offers neither `LWXPanel` nor \"Instance "
               "Update\", every handler activates, and scenes saved on the workstation (the "
               "text framing) load and evaluate to the bits they give loaded there",
     .run = checkNoPanels},
};

} // namespace

const CheckTable renderChecks = {rows, std::size(rows)};

} // namespace validate
