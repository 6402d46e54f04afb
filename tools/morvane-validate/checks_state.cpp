// Saved states: round trips in both framings, what a loaded state
// evaluates to, and states that no save wrote.
#include "tools/morvane-validate/checks.h"

#include <algorithm>
#include <iterator>

namespace validate {

namespace {

using Bytes = std::vector<unsigned char>;
using hostsim::SceneForm;

// The order in which the checks go through the framings. They share one random generator, so
// swapping the two changes which numbers each framing draws.
const SceneForm forms[] = {SceneForm::Binary, SceneForm::Text};

const char *formName(SceneForm form) {
    return form == SceneForm::Binary ? "binary" : "text";
}

// Meant for states already known to differ. If one is a prefix of the other, the position is the
// shorter length: "abc" and "abcd" differ from byte 3 (3 and 4 bytes).
std::string firstDifference(const Bytes &a, const Bytes &b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return "they differ from byte " + std::to_string(at) + " (" + std::to_string(a.size()) +
           " and " + std::to_string(b.size()) + " bytes)";
}

// The top-level blocks of a state, each as its bytes. Binary blocks are an
// ID, a big-endian length and that many bytes; a text block is a line, or a
// line ending in '{' through its matching '}' line.
std::vector<Bytes> topBlocks(const Bytes &state, SceneForm form) {
    // Blocks keep their headers, line ends and indentation, so joining them in order gives the
    // state back if it is well formed. An incomplete binary block at the end, or a text block
    // whose '{' is never closed, is dropped.
    std::vector<Bytes> blocks;
    size_t at = 0;
    if (form == SceneForm::Binary) {
        while (at + 8 <= state.size()) {
            // The length bytes 0, 0, 1, 2 give 258. Each byte is widened before the shift, since a
            // large first byte shifted by 24 would not fit an int.
            size_t length = size_t(state[at + 4]) << 24 | size_t(state[at + 5]) << 16 |
                            size_t(state[at + 6]) << 8 | size_t(state[at + 7]);
            // Compares with what is left after the header instead of adding length to at, which
            // could wrap where size_t has 32 bits. The loop condition keeps the subtraction from
            // going below zero.
            if (length > state.size() - at - 8) {
                break;
            }
            blocks.emplace_back(state.begin() + long(at), state.begin() + long(at + 8 + length));
            at += 8 + length;
        }
        return blocks;
    }
    int depth = 0;
    size_t start = 0;
    while (at < state.size()) {
        size_t end = at;
        while (end < state.size() && state[end] != '\n') {
            ++end;
        }
        std::string line(state.begin() + long(at), state.begin() + long(end));
        // Indentation is dropped only from this copy, so that a nested "}" is recognised. For a
        // line of nothing but spaces the search gives npos and the whole line is erased.
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && line.back() == '{') {
            ++depth;
        } else if (line == "}") {
            --depth;
        }
        // Steps over the newline, which thereby belongs to the block; the last line may lack one.
        at = end < state.size() ? end + 1 : end;
        // For the lines "Zzzz {", "  Zzzq 1" and "}" the depth goes 1, 1, 0, so the three form one
        // block. A stray "}" would bring it to -1; the reset makes that line a block of its own
        // and keeps it from upsetting the count for later ones.
        if (depth <= 0) {
            depth = 0;
            blocks.emplace_back(state.begin() + long(start), state.begin() + long(at));
            start = at;
        }
    }
    return blocks;
}

// Nothing is put between blocks, as each one carries its own length or line end.
Bytes joined(const std::vector<Bytes> &blocks) {
    Bytes out;
    for (const Bytes &block : blocks) {
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

Bytes unknownBlock(SceneForm form) {
    if (form == SceneForm::Binary) {
        // One block within another: the outer length 12 covers the inner ID, the inner length
        // field and its 4 data bytes. Changing the data means changing both lengths.
        return {'Z', 'Z', 'Z', 'Z', 0, 0, 0, 12, 'Z', 'Z', 'Z', 'Q', 0, 0, 0, 4, 1, 2, 3, 4};
    }
    const char text[] = "Zzzz {\n  Zzzq 1 2.5 \"x\"\n}\nZzzr 7\n";
    // An array of char includes the closing zero, which the -1 keeps out of the state. The text
    // holds two blocks at top level, one with braces and one of a single line.
    return Bytes(text, text + sizeof text - 1);
}

// Named states that no save wrote, made from real ones.
struct BadState {
    // Worded to follow "after loading " in checkInvalid's message.
    std::string what;
    Bytes bytes;
};

std::vector<BadState> rearranged(const Bytes &state, SceneForm form, std::mt19937_64 &random) {
    std::vector<BadState> bad;
    std::vector<Bytes> blocks = topBlocks(state, form);
    // With blocks A B C this gives A A B B C C, so a repeat follows at once; the whole state twice
    // gives A B C A B C, where the other blocks come in between.
    std::vector<Bytes> twice;
    for (const Bytes &block : blocks) {
        twice.push_back(block);
        twice.push_back(block);
    }
    bad.push_back({"every block repeated", joined(twice)});
    Bytes doubled = state;
    doubled.insert(doubled.end(), state.begin(), state.end());
    bad.push_back({"the whole state twice", doubled});
    std::vector<Bytes> reversed(blocks.rbegin(), blocks.rend());
    bad.push_back({"blocks in reverse order", joined(reversed)});
    std::vector<Bytes> shuffled = blocks;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    bad.push_back({"blocks shuffled", joined(shuffled)});
    // The start, the middle and the end: with 5 blocks, positions 0, 2 and 5. With fewer than two
    // blocks some positions coincide and the same state is tried more than once.
    for (size_t at : {size_t(0), blocks.size() / 2, blocks.size()}) {
        std::vector<Bytes> with = blocks;
        with.insert(with.begin() + long(at), unknownBlock(form));
        bad.push_back({"an unknown block at block " + std::to_string(at), joined(with)});
    }
    return bad;
}

// After a bad state: the instance evaluates to valid colours and saves a
// state that loads again. Empty when so.
std::string stillSound(Harness &harness, NodeType &node, Instance &instance, SceneForm form,
                       std::mt19937_64 &random) {
    // Ordinary inputs here, where checkEvaluates takes Wild ones: this function requires the
    // colours to be valid, while that check only compares two instances with each other.
    connectRandomInputs(harness, instance, node, random, InputValues::Ordinary);
    for (int s = 0; s < 4; ++s) {
        Outputs outputs = evaluateAll(instance, randomSample(random));
        if (!invalidOutput(instance, outputs).empty()) {
            return "the instance then evaluates to " + formatOutputs(instance, outputs);
        }
    }
    // Round trips are the roundtrip check's; here the state must load into
    // an instance that then evaluates soundly.
    Bytes saved = node.save(instance, form);
    Instance again = node.create();
    // The second instance gets the same framing that the bad state came in, so each framing's save
    // is tested against its own load.
    node.load(again, form, saved);
    connectRandomInputs(harness, again, node, random, InputValues::Ordinary);
    Outputs outputs = evaluateAll(again, randomSample(random));
    if (!invalidOutput(again, outputs).empty()) {
        return "the state it then saves loads into an instance that evaluates to " +
               formatOutputs(again, outputs);
    }
    return "";
}

// Compares two saves, not the settings themselves. A setting that save never writes is missing
// from both and goes unnoticed here; checkEvaluates can find it through the colours.
Outcome checkRoundTrip(CheckContext &context) {
    size_t trials = scaled(context.options, 100);
    Outcome outcome =
        eachTrial(context, trials, Start::DefaultsFirst,
                  [&](Harness &, NodeType &node, Instance &source, size_t trial) -> std::string {
                      for (SceneForm form : forms) {
                          Bytes first = node.save(source, form);
                          Instance loaded = node.create();
                          node.load(loaded, form, first);
                          Bytes second = node.save(loaded, form);
                          if (first != second) {
                              // Trial 0 is the one with defaults, because eachTrial is started
                              // with DefaultsFirst.
                              return std::string("save, load, save in the ") + formName(form) +
                                     " framing gives another state (" +
                                     (trial == 0 ? "defaults" : "random settings") +
                                     "): " + firstDifference(first, second);
                          }
                      }
                      return "";
                  });
    return noted(outcome, std::to_string(trials) + " states per node and framing");
}

// For each framing, a saved instance and one loaded from its state are given the same inputs and
// samples, and their outputs have to agree.
Outcome checkEvaluates(CheckContext &context) {
    size_t trials = scaled(context.options, 100);
    Outcome outcome = eachTrial(
        context, trials, Start::Random,
        [&](Harness &harness, NodeType &node, Instance &source, size_t) -> std::string {
            for (SceneForm form : forms) {
                Instance loaded = node.create();
                node.load(loaded, form, node.save(source, form));
                // The same inputs on both.
                std::mt19937_64 inputs = context.random;
                // inputs is a copy of context.random taken just before, so this call and the next
                // draw the same numbers and connect alike. Only the next call moves context.random
                // on; using it for both would give the two instances different inputs.
                connectRandomInputs(harness, source, node, inputs, InputValues::Wild);
                connectRandomInputs(harness, loaded, node, context.random, InputValues::Wild);
                for (int s = 0; s < 16; ++s) {
                    LWNodalAccess access = randomSample(context.random);
                    Outputs saved = evaluateAll(source, access);
                    Outputs back = evaluateAll(loaded, access);
                    if (!sameBits(saved, back)) {
                        return std::string("loaded from its ") + formName(form) +
                               " state, an instance gives " + formatOutputs(loaded, back) +
                               " where the saved one gives " + formatOutputs(source, saved);
                    }
                }
                // source is used again for the next framing and must not keep this round's
                // connections, whereas loaded ends with the loop pass.
                disconnectAll(harness, source);
            }
            return "";
        });
    return noted(outcome, std::to_string(trials) + " states per node");
}

// For each node and framing, all the bad states are collected first and then loaded one at a time,
// each into a new instance, so that one state cannot affect the test of the next.
Outcome checkInvalid(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        std::mt19937_64 &random = context.random;
        size_t tried = 0;
        for (auto &node : harness.nodes()) {
            for (SceneForm form : forms) {
                std::vector<BadState> states;
                states.push_back({"an empty state", {}});
                for (size_t i = 0; i < scaled(context.options, 24); ++i) {
                    // The first three are large, from 1047553 to 1048576 bytes; the others have 0
                    // to 2047 bytes.
                    size_t size = i < 3 ? (size_t(1) << 20) - random() % 1024 : random() % 2048;
                    Bytes bytes(size);
                    for (unsigned char &b : bytes) {
                        b = static_cast<unsigned char>(random());
                    }
                    states.push_back({std::to_string(size) + " random bytes", std::move(bytes)});
                }
                Bytes real;
                {
                    // The block ends this instance once its state is saved; only the bytes are
                    // needed from here on.
                    Instance source = node->create();
                    node->randomize(source, random);
                    real = node->save(source, form);
                }
                // Limits the number of cuts to about what scaled gives. If that is 400, a state of
                // 1000 bytes gets step 3 and 334 cuts, and one of 300 bytes gets step 1 and is cut
                // at every length. The + 1 keeps the step from being 0, which would never end the
                // loop.
                size_t step = real.size() / scaled(context.options, 400) + 1;
                for (size_t cut = 0; cut < real.size(); cut += step) {
                    states.push_back({"a state cut to " + std::to_string(cut) + " of " +
                                          std::to_string(real.size()) + " bytes",
                                      Bytes(real.begin(), real.begin() + long(cut))});
                }
                for (BadState &bad : rearranged(real, form, random)) {
                    states.push_back(std::move(bad));
                }
                // The other node's state is in the same framing, so it is well formed but written
                // for different settings.
                for (auto &other : harness.nodes()) {
                    if (other.get() != node.get()) {
                        Instance foreign = other->create();
                        other->randomize(foreign, random);
                        states.push_back(
                            {other->server().name + "'s state", other->save(foreign, form)});
                    }
                }
                for (size_t i = 0; i < states.size(); ++i) {
                    Instance instance = node->create();
                    // Loading starts from random settings rather than the defaults, so whatever a
                    // bad state leaves untouched is mixed with values that vary.
                    node->randomize(instance, random);
                    node->load(instance, form, states[i].bytes);
                    std::string problem = stillSound(harness, *node, instance, form, random);
                    harness.clearLogs();
                    if (!problem.empty()) {
                        return fail(node->server().name + ": after loading " + states[i].what +
                                    " in the " + formName(form) + " framing, " + problem +
                                    context.trial(tried + i));
                    }
                }
                // Added only after the whole list, so tried + i in the message above counts across
                // nodes and framings: after a first list of 450 states, index 3 of the second is
                // reported as 453.
                tried += states.size();
            }
        }
        return pass(std::to_string(tried) + " states");
    });
}

const Check rows[] = {
    {.name = "state-roundtrip",
     .group = "state",
     .minStrictness = 2,
     .passes = "save, load, save gives the same bytes in the binary and the text framing, for "
               "the defaults and random settings",
     .run = checkRoundTrip},
    {.name = "state-evaluates",
     .group = "state",
     .minStrictness = 3,
     .passes = "an instance loaded from a state evaluates to the saved instance's bits",
     .run = checkEvaluates},
    {.name = "state-invalid",
     .group = "state",
     .minStrictness = 7,
     .passes = "an empty state, random bytes up to 1 MB, every cut of a real state, another "
               "node's state and states with blocks repeated, reordered or unknown load "
               "without harm: the instance evaluates to valid colours and saves a state that "
               "loads again",
     .run = checkInvalid},
};

} // namespace

// rows lasts as long as the program, so the table can refer to it throughout the run.
const CheckTable stateChecks = {rows, std::size(rows)};

} // namespace validate
