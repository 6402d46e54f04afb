/*
 * Loads a module into a simulated host and gives the checks what they need to drive its nodes:
 * random settings, inputs and samples, saving, loading, evaluation and bitwise comparison. open
 * lists the module's servers, activateAll makes a node type of each, and learn must run before a
 * type's settings and inputs are known. Meanwhile a fixed-size crash note follows the trial:
 * noteTrial starts it, and the random helpers fill it in. Only one Harness may be live at a time,
 * since the hint callback finds it through a file-wide pointer.
 */
#include "tools/morvane-validate/harness.h"

#include "hostsim/services/xpanelhints.h"
#include "tools/morvane-validate/memory.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace validate {

namespace {

// The hint callback has no argument that could carry the harness, so it looks here. Set by the
// constructor and nulled by the destructor.
Harness *currentHarness = nullptr;
// The panel service's own function, kept when the constructor puts boundedHint in its place.
void (*serviceHint)(LWXPanelID, uint32_t, LWXPanelHint *) = nullptr;

// Longer hint tables are taken as never ending.
const size_t hintWordLimit = 4096;

// The panel service's hint, behind a look at where the table ends: a table
// that runs on would be read past its end.
void boundedHint(LWXPanelID panel, uint32_t id, LWXPanelHint *hints) {
    // A null table goes on to the service as it came. One without an end is noted on the harness
    // and dropped, so the panel goes without those hints.
    if (hints != nullptr && !hostsim::hintTableWords(hints, hintWordLimit)) {
        currentHarness->noteUnendedHints("the hint table given for id " + hostsim::hexId(id) +
                                         " has no end within " + std::to_string(hintWordLimit) +
                                         " words");
        return;
    }
    serviceHint(panel, id, hints);
}

double unit(std::mt19937_64 &random) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

// Single-precision values: what the scene states carry.
double single(double value) {
    // 0.1 becomes 0.10000000149011612. Rounding first means that a trip through a single-precision
    // file gives the same bits back.
    return double(float(value));
}

// The crash note: fixed buffers, written between trials, read by a crash
// handler. writing is set while they change, and a handler that finds it
// set leaves them out.
const size_t noteInputs = 16, noteValues = 8;
struct CrashNote {
    std::atomic<bool> writing{false};
    bool inTrial = false;
    char node[128] = "";
    char suffix[64] = "";
    char settings[2048] = "";
    // Slots in use, at most noteInputs; further inputs are left out of the note.
    size_t inputs = 0;
    char inputName[noteInputs][64] = {};
    // One row for each input, with the eight values its function picks from by the sample's sx.
    char values[noteInputs][noteValues][96] = {};
} note;

// The sample the crashing thread last drew or was asked an input for.
thread_local int sampleSx = -1, sampleSy = -1;

// Copies text, its tabs and line breaks made spaces, cut to fit.
void copyNoted(char *to, size_t size, const std::string &text) {
    // Leaves room for the terminator: 200 characters copied to the 128-byte node buffer keep the
    // first 127.
    size_t n = std::min(size - 1, text.size());
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        // writeNote separates its fields by tabs, so a tab inside a text would shift them.
        to[i] = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    to[n] = '\0';
}

void noteSettings(const std::string &given) {
    note.writing.store(true);
    copyNoted(note.settings, sizeof note.settings, given);
    note.writing.store(false);
}

void noteInput(const std::string &name, const std::array<Color, 8> &values) {
    note.writing.store(true);
    // Looks for the name among the used slots, so an input noted before has its values replaced;
    // otherwise the search ends on the next free slot. With all sixteen taken it ends at 16 and
    // nothing is stored.
    size_t slot = 0;
    while (slot < note.inputs && name != note.inputName[slot]) {
        ++slot;
    }
    if (slot < noteInputs) {
        copyNoted(note.inputName[slot], sizeof note.inputName[slot], name);
        for (size_t i = 0; i < noteValues; ++i) {
            copyNoted(note.values[slot][i], sizeof note.values[slot][i], formatColor(values[i]));
        }
        note.inputs = std::max(note.inputs, slot + 1);
    }
    note.writing.store(false);
}

void noteNoInputs() {
    note.writing.store(true);
    // Resetting the count is enough: the old rows stay in memory but writeNote reads only up to
    // the count.
    note.inputs = 0;
    note.writing.store(false);
}

void noteSample(const LWNodalAccess &access) {
    // These belong to the calling thread, so evaluating threads do not overwrite each other's and
    // the writing flag is not needed.
    sampleSx = access.sx;
    sampleSy = access.sy;
}

// Appends a text to a buffer, as far as it goes; safe in a signal handler.
struct Appender {
    char *buffer;
    size_t size, used = 0;
    // Keeps one byte back and ends the buffer on each call, so a cut text is still a whole string.
    // The size must be at least 1, which writeNote makes sure of.
    void add(const char *text) {
        while (*text != '\0' && used + 1 < size) {
            buffer[used++] = *text++;
        }
        buffer[used] = '\0';
    }
    // Collects the digits from the last to the first, then copies them backwards: -42 is stored as
    // 2, 4, - and comes out as -42.
    void number(long value) {
        char digits[24];
        size_t n = 0;
        // Negated as an unsigned number because the lowest long has no positive counterpart.
        unsigned long magnitude =
            value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 && n < sizeof digits - 1);
        if (value < 0) {
            digits[n++] = '-';
        }
        while (n > 0 && used + 1 < size) {
            buffer[used++] = digits[--n];
        }
        buffer[used] = '\0';
    }
};

} // namespace

// Call this before randomize and connectRandomInputs, since it resets what they note: the settings
// go back to the defaults, the inputs to none, and the calling thread's sample to unset.
void noteTrial(const std::string &node, size_t trial, uint64_t seed) {
    note.writing.store(true);
    note.inTrial = true;
    copyNoted(note.node, sizeof note.node, node);
    copyNoted(note.suffix, sizeof note.suffix,
              " (seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ")");
    copyNoted(note.settings, sizeof note.settings, "the defaults");
    note.inputs = 0;
    sampleSx = sampleSy = -1;
    note.writing.store(false);
}

void noteNoTrial() {
    note.writing.store(true);
    note.inTrial = false;
    note.writing.store(false);
}

// Builds three fields split by tabs: the node, what it was given, and the seed with the trial.
// Returns the length without the terminator, or 0 when there is no trial or the note was being
// changed. It works only on fixed buffers and allocates nothing, as a crash handler requires.
size_t writeNote(char *buffer, size_t size) {
    if (size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    if (note.writing.load() || !note.inTrial) {
        return 0;
    }
    Appender out{buffer, size};
    out.add(note.node);
    out.add("\tsettings ");
    out.add(note.settings);
    if (note.inputs == 0) {
        out.add("; no input connected");
    } else if (sampleSx >= 0) {
        // With a sample known, only the value each input gives there is written; otherwise all
        // eight are listed in brackets.
        out.add("; inputs at the sample");
    } else {
        out.add("; inputs, by the sample's sx modulo 8");
    }
    for (size_t i = 0; i < note.inputs; ++i) {
        out.add(i == 0 ? " " : ", ");
        out.add(note.inputName[i]);
        out.add(" ");
        if (sampleSx >= 0) {
            // The same modulo as in the connected function: for sx 9 this is value 1, the one the
            // sample received. The two must change together.
            out.add(note.values[i][size_t(sampleSx) % noteValues]);
            continue;
        }
        for (size_t v = 0; v < noteValues; ++v) {
            out.add(v == 0 ? "[" : " ");
            out.add(note.values[i][v]);
        }
        out.add("]");
    }
    if (sampleSx >= 0) {
        out.add("; sample sx ");
        out.number(sampleSx);
        out.add(" sy ");
        out.number(sampleSy);
    }
    out.add("\t");
    out.add(note.suffix);
    return out.used;
}

size_t scaled(const RunOptions &options, size_t base) {
    static const double factors[highestStrictness - lowestStrictness + 1] = {
        0.05, 0.1, 0.25, 0.5, 1, 2, 4, 8, 16, 32};
    // Each level has one factor. A base of 8 gives 0.4 at the lowest level, raised to 1 below, 8
    // at the fifth and 256 at the highest. Widening the range without adding factors would leave
    // zeros in the table.
    int level = std::clamp(options.strictness, lowestStrictness, highestStrictness);
    double count = double(base) * factors[level - lowestStrictness];
    return count < 1 ? 1 : size_t(count);
}

unsigned threadCount(const RunOptions &options) {
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown. Two is the least, so a threaded
    // check has at least a pair.
    if (options.strictness < baseStrictness || cores < 2) {
        return 2;
    }
    return cores;
}

Harness::Harness(const RunOptions &options) : options_(options) {
    currentHarness = this;
    const hostsim::HostRelease *release = hostsim::findRelease(options.host);
    // When findRelease knows no such host, the release is chosen from the module's path.
    host_.registry().setRelease(release != nullptr ? *release
                                                   : hostsim::releaseFitting(options.modulePath));
    host_.nodes().setRecording(false);
    host_.images().setRecording(false);
    // A scene with two small images, and the services a panel may use at
    // the moment of use: the user leaves the file requester without a file.
    host_.images().offer();
    // Three numbers for each pixel: fifteen for 5 by 1 here, twelve for 2 by 2 below.
    host_.images().add(
        "validator-a", 5, 1,
        {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.0, 0.5, 0.25, 0.75, 0.125});
    host_.images().add("validator-b", 2, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
    host_.fileRequest().cancel();
    host_.dirInfo().answerNull();
    host_.commands().offer();
    // A copy, so the service's own table keeps its hint. The old pointer must be saved before it
    // is replaced, or boundedHint would end up calling itself.
    panelFuncs_ = *host_.xpanel().funcs();
    serviceHint = panelFuncs_.hint;
    panelFuncs_.hint = boundedHint;
    // The registry gets the address of a member, so the harness must stay where it is while the
    // module may use the table.
    host_.registry().offer("LWXPanel", &panelFuncs_);
}

Harness::~Harness() {
    // The node types go first because they call into the module's code, which close takes away.
    // The pointer is cleared last, so a hint call made on the way down still finds the harness.
    nodes_.clear();
    module_.close();
    currentHarness = nullptr;
}

common::Failure Harness::open() {
    if (common::Failure why = module_.load(options_.modulePath)) {
        return "the host refuses the module file: " + *why;
    }
    watchModule(module_.descriptor());
    servers_ = hostsim::nodeServers(*module_.descriptor());
    if (servers_.empty()) {
        return "the module has no NodeHandler server";
    }
    return std::nullopt;
}

// Opens the module on first use and may be called again: the old node types are dropped and new
// ones made. On failure the list holds those activated before the failing one, and later servers
// are not tried.
common::Failure Harness::activateAll() {
    if (!module_.isOpen()) {
        if (common::Failure why = open()) {
            return why;
        }
    }
    nodes_.clear();
    for (const hostsim::NodeServer &server : servers_) {
        auto node = std::make_unique<NodeType>(*this, server);
        if (common::Failure why = node->activateOffered()) {
            return why;
        }
        nodes_.push_back(std::move(node));
    }
    return std::nullopt;
}

void Harness::clearLogs() {
    host_.registry().clearLookups();
    host_.xpanel().clearCalls();
    host_.instUpdate().clearCalls();
    host_.nodes().clearCalls();
}

NodeType::NodeType(Harness &harness, const hostsim::NodeServer &server)
    : hostsim::NodeType(harness.host(), server) {}

common::Failure NodeType::activateOffered() {
    // activate returns true when it did not succeed.
    if (!activate()) {
        return std::nullopt;
    }
    // A handler can report success and still leave out a function the host requires, so the two
    // failures get different texts.
    if (activationResult() != AFUNC_OK) {
        return "the handler " + server().name + " does not activate with every service offered (" +
               std::to_string(activationResult()) + ")";
    }
    return "the handler " + server().name + " installs no create, destroy or evaluate";
}

// Makes one throwaway instance and reads its inputs, its settings and the inputs that hide no
// setting. It runs once; if create fails, nothing has been stored and a later call tries again.
common::Failure NodeType::learn() {
    if (learned_) {
        return std::nullopt;
    }
    Instance instance = create();
    if (!instance) {
        return server().name + ": create gives no instance";
    }
    for (const auto &input : instance.node()->inputs) {
        inputs_.push_back(InputInfo{input->name, input->type});
    }
    // openPanel returns true when it fails. Without a panel or its data table no setting can be
    // hidden, so the other branch counts each input as a carrier.
    if (!instance.openPanel() && instance.panel()->dataDesc != nullptr) {
        const hostsim::Panel &panel = *instance.panel();
        // A zero vid ends the table; the limit stops the walk in one that has no end.
        for (size_t i = 0; i < panelTableLimit && panel.dataDesc[i].vid != 0; ++i) {
            const LWXPanelDataDesc &desc = panel.dataDesc[i];
            std::string datatype = desc.datatype != nullptr ? desc.datatype : "";
            std::optional<hostsim::ValueKind> kind = hostsim::kindOfDatatype(datatype);
            if (!kind) {
                continue; // the panel check names it
            }
            // The label starts as the id in hex, so a setting whose control has no label can still
            // be named in a report.
            Setting setting{desc.vid, hostsim::hexId(desc.vid), datatype, "", *kind};
            for (size_t c = 0;
                 c < panelTableLimit && panel.controls != nullptr && panel.controls[c].cid != 0;
                 ++c) {
                // The search does not stop at a match, so if several controls share the id, the
                // last one with a class or label wins.
                if (panel.controls[c].cid == desc.vid && panel.controls[c].ctrlclass != nullptr) {
                    setting.control = panel.controls[c].ctrlclass;
                }
                if (panel.controls[c].cid == desc.vid && panel.controls[c].label != nullptr &&
                    panel.controls[c].label[0] != '\0') {
                    setting.label = panel.controls[c].label;
                }
            }
            if (std::optional<hostsim::HintRange> range = hostsim::hintRange(panel, desc.vid)) {
                setting.min = range->minimum;
                setting.max = range->maximum;
            }
            setting.choices = int(panel.choices(desc.vid).size());
            setting.popup = panel.popups.count(desc.vid) != 0;
            settings_.push_back(setting);
        }
        // A value whose get gives null already is a disabled control, which
        // no input hides.
        std::vector<bool> shown;
        for (const Setting &setting : settings_) {
            shown.push_back(instance.panel()->get(setting.vid) != nullptr);
        }
        for (const InputInfo &input : inputs_) {
            // One input is connected at a time, with mid grey. If a setting that was shown now
            // gives null, this input hides it and is no carrier. It is disconnected before the
            // next is tried, so that effects do not add up.
            host().nodes().connect(*instance.node(), input.name, Color{0.5, 0.5, 0.5});
            bool hides = false;
            for (size_t s = 0; s < settings_.size(); ++s) {
                hides = hides || (shown[s] && instance.panel()->get(settings_[s].vid) == nullptr);
            }
            host().nodes().disconnect(*instance.node(), input.name);
            if (!hides) {
                carriers_.push_back(input.name);
            }
        }
    } else {
        for (const InputInfo &input : inputs_) {
            carriers_.push_back(input.name);
        }
    }
    instance.destroy();
    host().xpanel().releaseDestroyed();
    learned_ = true;
    return std::nullopt;
}

bool NodeType::carries(const std::string &input) const {
    return std::find(carriers_.begin(), carriers_.end(), input) != carriers_.end();
}

SettingValue NodeType::randomValue(const Setting &setting, Instance &instance,
                                   std::mt19937_64 &random) const {
    SettingValue value;
    switch (setting.kind) {
    case hostsim::ValueKind::Number:
        // A plain stretch over the range: from 2 to 6, a draw of 0.25 gives 3.
        value.number = single(setting.min + unit(random) * (setting.max - setting.min));
        break;
    case hostsim::ValueKind::Color:
        for (double &c : value.color) {
            c = single(unit(random));
        }
        break;
    case hostsim::ValueKind::Integer: {
        int64_t low = int64_t(setting.min), high = int64_t(setting.max);
        // A popup's length is asked of the live panel, as it can depend on the instance, and goes
        // before the fixed choices; the hint range is the last resort. Four choices give 0 to 3.
        if (setting.popup && instance.panel() != nullptr) {
            low = 0;
            high = int64_t(instance.panel()->popupCount(setting.vid)) - 1;
        } else if (setting.choices > 0) {
            low = 0;
            high = setting.choices - 1;
        }
        // An empty popup gives a high of -1. The distribution needs low no greater than high, so
        // this becomes the single value 0.
        if (high < low) {
            high = low;
        }
        value.integer = int32_t(std::uniform_int_distribution<int64_t>(low, high)(random));
        break;
    }
    }
    return value;
}

int NodeType::set(Instance &instance, const Setting &setting, const SettingValue &value) {
    // The panel takes a writable pointer to the value in its own type. Passing a copy keeps the
    // caller's value as it was whatever the module does to it.
    SettingValue copy = value;
    switch (setting.kind) {
    case hostsim::ValueKind::Number:
        return instance.panel()->set(setting.vid, &copy.number);
    case hostsim::ValueKind::Color:
        return instance.panel()->set(setting.vid, copy.color.data());
    case hostsim::ValueKind::Integer:
        return instance.panel()->set(setting.vid, &copy.integer);
    }
    return 0;
}

void NodeType::randomize(Instance &instance, std::mt19937_64 &random) {
    // Without a panel the instance keeps its defaults, and so does the note.
    if (instance.openPanel()) {
        return;
    }
    std::string given;
    for (const Setting &setting : settings_) {
        // Drawn just before it is set, with the earlier settings already applied, so a popup whose
        // length depends on them is asked for its present length.
        SettingValue value = randomValue(setting, instance, random);
        set(instance, setting, value);
        given += (given.empty() ? "" : ", ") + setting.label + " " +
                 (setting.kind == hostsim::ValueKind::Number    ? formatNumber(value.number)
                  : setting.kind == hostsim::ValueKind::Integer ? std::to_string(value.integer)
                                                                : formatColor(value.color));
    }
    noteSettings(given);
    // Drops the calls these edits caused, so that a check that reads the logs sees only its own.
    host().instUpdate().clearCalls();
    host().xpanel().clearCalls();
}

std::vector<unsigned char> NodeType::save(Instance &instance, hostsim::SceneForm form) {
    hostsim::SceneWriter writer(form);
    // A handler without a save function gives the bytes of a writer that nothing was written to.
    if (funcs().save != nullptr) {
        funcs().save(instance.inst(), writer.state());
    }
    return writer.bytes();
}

void NodeType::load(Instance &instance, hostsim::SceneForm form,
                    const std::vector<unsigned char> &data) {
    hostsim::SceneReader reader(form, data.data(), data.size());
    if (funcs().load != nullptr) {
        funcs().load(instance.inst(), reader.state());
    }
}

double randomInputValue(std::mt19937_64 &random, InputValues kind) {
    static const double special[] = {1e300, -1e300, 1e-310, -0.0, -1e6, 1e6, 0.0, 1.0,
                                     // not finite
                                     std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};
    double u = unit(random);
    if (kind != InputValues::Ordinary && u < 0.3) {
        // The last three of the eleven entries are the ones that are not finite, and only Wild may
        // draw them; other kinds pick from the first eight. New finite values must therefore go
        // before them.
        size_t count = sizeof special / sizeof special[0] - (kind == InputValues::Wild ? 0 : 3);
        return special[std::uniform_int_distribution<size_t>(0, count - 1)(random)];
    }
    // The same draw decides again. Ordinary inputs fall between -10 and 10 in 45 percent of cases;
    // for the other kinds the special values take 30 of those and leave 15. The rest lie from 0 to
    // 1.
    if (u < 0.45) {
        return single(-10 + 20 * unit(random));
    }
    return single(unit(random));
}

LWNodalAccess randomSample(std::mt19937_64 &random, int thread) {
    int sx = int(random() % 4096);
    int sy = int(random() % 4096);
    double w[3];
    for (double &c : w) {
        c = -100 + 200 * unit(random);
    }
    // u and v are drawn in statements of their own because the order in which arguments are
    // evaluated is not fixed; a seed must give the same sample with each compiler.
    double u = unit(random);
    double v = unit(random);
    LWNodalAccess access = hostsim::sampleAt(u, v, 0.001 + unit(random) * 0.01, thread);
    // Replaces the pixel position that sampleAt chose, so sx does not follow from u. It is 0 to
    // 4095, never negative, which the modulo in the input functions relies on.
    access.sx = sx;
    access.sy = sy;
    for (int i = 0; i < 3; ++i) {
        access.wPos[i] = w[i];
    }
    noteSample(access);
    return access;
}

void connectRandomInputs(Harness &harness, Instance &instance, const NodeType &node,
                         std::mt19937_64 &random, InputValues kind) {
    for (const InputInfo &input : node.inputs()) {
        hostsim::Input *present = instance.node()->input(input.name);
        // The list was learned from another instance, so this one may lack an input of that name.
        if (present == nullptr) {
            continue;
        }
        // A carrier is connected 7 times in 8, an input that hides a setting 4 times in 8, so
        // hidden settings still affect about half the trials.
        if (random() % 8 >= (node.carries(input.name) ? 7u : 4u)) {
            if (present->connected) {
                harness.host().nodes().disconnect(*instance.node(), input.name);
            }
            continue;
        }
        std::array<Color, 8> values;
        for (Color &value : values) {
            for (double &c : value) {
                c = randomInputValue(random, kind);
            }
        }
        // Noted before connecting, so a crash while the input is being connected already shows its
        // values.
        noteInput(input.name, values);
        // The function owns a copy of the values and writes only the calling thread's sample.
        // Threads can therefore call it together, and equal sx gives equal values, which comparing
        // runs depends on.
        harness.host().nodes().connect(
            *instance.node(), input.name,
            hostsim::InputFunction([values](const LWNodalAccess &access) {
                noteSample(access);
                return values[size_t(access.sx) % values.size()];
            }));
    }
}

void disconnectAll(Harness &harness, Instance &instance) {
    noteNoInputs();
    for (const auto &input : instance.node()->inputs) {
        if (input->connected) {
            harness.host().nodes().disconnect(*instance.node(), input->name);
        }
    }
}

Outputs evaluateAll(Instance &instance, const LWNodalAccess &access) {
    size_t count = instance.node()->outputs.size();
    Outputs outputs;
    // Runs once even for a node without outputs, so its evaluate is still called and the result is
    // never empty.
    for (size_t o = 0; o < count || o == 0; ++o) {
        outputs.push_back(instance.evaluateOutput(o, access));
    }
    return outputs;
}

bool validValue(const TypedValue &value) {
    for (size_t i = 0; i < value.doubles(); ++i) {
        double v = value.number[i];
        // A colour must lie within 0 to 1; any other type need only be finite. The range test is
        // written as a negation so that NaN, which fails both comparisons, counts as invalid.
        if (value.type == NOT_COLOR ? !(v >= 0.0 && v <= 1.0) : !std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

namespace {

std::string outputName(const Instance &instance, size_t o) {
    const auto &outputs = instance.node()->outputs;
    // The index has no output behind it when evaluateAll made its one call on a node that has
    // none.
    return o < outputs.size() ? outputs[o]->name : "(none)";
}

} // namespace

std::string formatNumber(double value) {
    char number[32];
    // to_chars gives the shortest text that reads back as the same double, at most 24 characters,
    // so 32 are enough and no terminator is needed.
    char *end = std::to_chars(number, number + sizeof number, value).ptr;
    return std::string(number, end);
}

// Reports the first invalid output only; an empty text means that all are valid.
std::string invalidOutput(const Instance &instance, const Outputs &outputs) {
    for (size_t o = 0; o < outputs.size(); ++o) {
        if (!validValue(outputs[o])) {
            return "the output " + outputName(instance, o) + " " + formatValue(outputs[o]);
        }
    }
    return "";
}

std::string formatOutputs(const Instance &instance, const Outputs &outputs) {
    std::string text;
    for (size_t o = 0; o < outputs.size(); ++o) {
        text += (o == 0 ? "" : ", ") + outputName(instance, o) + " " + formatValue(outputs[o]);
    }
    return text;
}

std::string formatValue(const TypedValue &value) {
    if (value.type == NOT_INTEGER) {
        return std::to_string(value.integer);
    }
    size_t count = value.doubles();
    if (count == 1) {
        return formatNumber(value.number[0]);
    }
    std::string text = "(";
    for (size_t i = 0; i < count; ++i) {
        text += formatNumber(value.number[i]) + (i + 1 < count ? ", " : ")");
    }
    // With no numbers the loop never adds the closing bracket, so the half-made text is replaced.
    return count == 0 ? "(no value)" : text;
}

std::string formatColor(const Color &color) {
    std::string text = "(";
    for (size_t i = 0; i < 3; ++i) {
        text += formatNumber(color[i]) + (i < 2 ? ", " : ")");
    }
    return text;
}

bool sameBits(const Color &a, const Color &b) {
    // Compares bytes, not numbers: 0.0 and -0.0 differ, while a NaN equals another with the same
    // bits.
    return std::memcmp(a.data(), b.data(), sizeof(double) * 3) == 0;
}

bool sameBits(const TypedValue &a, const TypedValue &b) {
    // Only the doubles the type uses are compared, so leftovers in the unused places make no
    // difference.
    return a.type == b.type && a.integer == b.integer &&
           std::memcmp(a.number.data(), b.number.data(), sizeof(double) * a.doubles()) == 0;
}

bool sameBits(const Outputs &a, const Outputs &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t o = 0; o < a.size(); ++o) {
        if (!sameBits(a[o], b[o])) {
            return false;
        }
    }
    return true;
}

} // namespace validate
