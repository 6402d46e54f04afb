// Evaluation of single samples, every output: valid for its type,
// repeatable, black when unconnected, without allocation and without
// floating-point exception flags.
#include "tools/morvane-validate/checks.h"
#include "tools/morvane-validate/memory.h"

#include <cfenv>
#include <iterator>

namespace validate {

namespace {

// Samples taken from one instance, with the same settings and inputs for all of them. A trial
// count of 400 thus makes 6400 samples for each node.
const size_t samplesPerTrial = 16;

// Looks at as many numbers as the value's type has, and at the integer. The comparison is numeric:
// -0.0 counts as zero, while a NaN differs from 0.0 and so does not.
bool isZero(const TypedValue &value) {
    for (size_t i = 0; i < value.doubles(); ++i) {
        if (value.number[i] != 0.0) {
            return false;
        }
    }
    return value.integer == 0;
}

// Every output once, allocating nothing on the host's side.
void evaluateEach(Instance &instance, const LWNodalAccess &access) {
    // The o == 0 term makes one evaluation even for a node without outputs: with a count of 0 the
    // loop runs for 0 and stops at 1. The values are not gathered as evaluateAll does, since a
    // growing list on the host's side would be counted as allocations by checkNoAlloc.
    for (size_t o = 0, count = instance.node()->outputs.size(); o < count || o == 0; ++o) {
        instance.evaluateOutput(o, access);
    }
}

// Trials on every node: an instance with its panel and random settings
// (defaults in trial 0) and, unless inputs is null, random connected inputs;
// look judges each sample and returns what went wrong, or empty.
template <typename Look>
Outcome sampleTrials(CheckContext &context, size_t base, const InputValues *inputs, Look look) {
    size_t count = scaled(context.options, base);
    Outcome outcome =
        eachTrial(context, count, Start::DefaultsFirst,
                  [&](Harness &harness, NodeType &node, Instance &instance, size_t) -> std::string {
                      instance.openPanel();
                      if (inputs != nullptr) {
                          // Inputs are connected once per trial, before the first sample. With a
                          // null inputs the node stays unconnected, which is what checkUnconnected
                          // needs.
                          connectRandomInputs(harness, instance, node, context.random, *inputs);
                      }
                      for (size_t s = 0; s < samplesPerTrial; ++s) {
                          LWNodalAccess access = randomSample(context.random);
                          // The first text that is not empty ends the trial and becomes its
                          // failure, with the sample's index added, counted from 0.
                          std::string problem = look(node, instance, access);
                          if (!problem.empty()) {
                              return problem + " at sample " + std::to_string(s);
                          }
                      }
                      return "";
                  });
    return noted(outcome, std::to_string(count) + " trials per node");
}

// The wild inputs include NaN, infinities and numbers far outside 0..1, so a node has to bound its
// results itself whatever arrives at its inputs.
Outcome checkValid(CheckContext &context) {
    const InputValues wild = InputValues::Wild;
    return sampleTrials(
        context, 400, &wild, [](NodeType &, Instance &instance, const LWNodalAccess &access) {
            std::string invalid = invalidOutput(instance, evaluateAll(instance, access));
            return invalid.empty() ? invalid : invalid + " is not valid";
        });
}

// Only a difference between the two evaluations counts here; whether the values are valid at all
// is for checkValid to judge.
Outcome checkRepeatable(CheckContext &context) {
    const InputValues wild = InputValues::Wild;
    return sampleTrials(context, 400, &wild,
                        [](NodeType &, Instance &instance, const LWNodalAccess &access) {
                            Outputs first = evaluateAll(instance, access);
                            Outputs second = evaluateAll(instance, access);
                            if (!sameBits(first, second)) {
                                return "the same sample gave " + formatOutputs(instance, first) +
                                       " and then " + formatOutputs(instance, second);
                            }
                            // A std::string and not "", because both returns of a lambda without a
                            // stated return type must have the same type.
                            return std::string();
                        });
}

// Passing no inputs leaves each node unconnected while its settings still vary from trial to
// trial. One value other than zero in one output is enough to fail, and the message then shows all
// of them.
Outcome checkUnconnected(CheckContext &context) {
    return sampleTrials(context, 200, nullptr,
                        [](NodeType &, Instance &instance, const LWNodalAccess &access) {
                            Outputs outputs = evaluateAll(instance, access);
                            for (const TypedValue &value : outputs) {
                                if (!isZero(value)) {
                                    return "with nothing connected the outputs are " +
                                           formatOutputs(instance, outputs) + ", not black";
                                }
                            }
                            return std::string();
                        });
}

Outcome checkNoAlloc(CheckContext &context) {
    // A null answer means that allocations can be counted in this build; otherwise the answer is
    // the reason and becomes the skip's text.
    if (allocationsUncounted() != nullptr) {
        return skip(allocationsUncounted());
    }
    const InputValues wild = InputValues::Wild;
    return sampleTrials(
        context, 200, &wild, [](NodeType &, Instance &instance, const LWNodalAccess &access) {
            // The counter is a running total, so only the difference belongs to this sample: 12
            // before and 14 after means 2 calls. Watching is on just around the evaluation, which
            // keeps the message text built below out of the count.
            size_t before = watchedAllocations();
            watchAllocations(true);
            evaluateEach(instance, access);
            watchAllocations(false);
            size_t made = watchedAllocations() - before;
            if (made != 0) {
                return "evaluate made " + std::to_string(made) + " allocation call(s)";
            }
            return std::string();
        });
}

// Takes finite inputs and not wild ones, since arithmetic on infinities, such as their difference,
// can rightly raise FE_INVALID.
Outcome checkFpFlags(CheckContext &context) {
    const InputValues finite = InputValues::Finite;
    return sampleTrials(
        context, 400, &finite, [](NodeType &, Instance &instance, const LWNodalAccess &access) {
            // The flags are sticky: once raised they stay until cleared. Without this line those
            // raised by choosing settings, inputs and samples, or by an earlier evaluation, would
            // be blamed on this one.
            std::feclearexcept(FE_ALL_EXCEPT);
            evaluateEach(instance, access);
            // Inexact and underflow are left out of the mask, as ordinary rounding raises the
            // inexact flag in nearly any calculation.
            int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
            // Each name brings its own leading space, so two flags give "evaluate raised
            // FE_DIVBYZERO FE_INVALID for finite inputs". An empty text means that none of the
            // three was raised.
            std::string names;
            if (raised & FE_DIVBYZERO) {
                names += " FE_DIVBYZERO";
            }
            if (raised & FE_INVALID) {
                names += " FE_INVALID";
            }
            if (raised & FE_OVERFLOW) {
                names += " FE_OVERFLOW";
            }
            return names.empty() ? names : "evaluate raised" + names + " for finite inputs";
        });
}

// The group belongs to the row and not to the table: two of these rows are in conventionGroup
// although they run through the same sampleTrials as the others.
const Check rows[] = {
    {.name = "evaluate-valid",
     .group = "evaluate",
     .minStrictness = 1,
     .passes =
         "random settings drawn from the panel's ranges and random inputs, NaN, "
         "infinities and numbers far outside 0..1 among them, give each output a value in its "
         "type's range: colours in 0..1, scalars, vectors and materials finite",
     .run = checkValid},
    {.name = "evaluate-repeatable",
     .group = "evaluate",
     .minStrictness = 2,
     .passes = "a sample evaluated twice gives the same bits in every output",
     .run = checkRepeatable},
    {.name = "convention-unconnected",
     .group = conventionGroup,
     .minStrictness = 2,
     .passes = "our own convention: with nothing connected every output of a node is black "
               "(zero), whatever its settings",
     .run = checkUnconnected},
    {.name = "convention-no-alloc",
     .group = conventionGroup,
     .minStrictness = 6,
     .passes = "our own convention: evaluate makes no allocation call (natively the "
               "validator interposes the allocator, under ASan it uses the allocator's hooks, on "
               "Windows it redirects the module file's imports of the allocator)",
     .run = checkNoAlloc},
    {.name = "evaluate-fp-flags",
     .group = "evaluate",
     .minStrictness = 4,
     .passes = "evaluate raises no `FE_DIVBYZERO`, `FE_INVALID` or `FE_OVERFLOW` for finite "
               "inputs, so a host that unmasks them does not crash",
     .run = checkFpFlags},
};

} // namespace

const CheckTable evaluateChecks = {rows, std::size(rows)};

} // namespace validate
