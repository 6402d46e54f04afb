// Evaluation of single samples: valid, repeatable, black when unconnected,
// without allocation and without floating-point exception flags.
#include "checks.h"
#include "memory.h"

#include <cfenv>

namespace validate {

namespace {

const size_t samplesPerTrial = 16;

// Runs trials on every node: an instance with random settings (defaults in
// trial 0) and, unless inputs is null, random connected inputs; look judges
// each sample and returns what went wrong, or empty.
template <typename Look>
Outcome trials(CheckContext &context, size_t base, const InputValues *inputs, Look look) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t count = scaled(context.options, base);
        for (auto &node : harness.nodes()) {
            Instance instance = node->create();
            if (instance.inst == nullptr) {
                return fail(node->server().name + ": create gives no instance");
            }
            node->openPanel(instance);
            for (size_t trial = 0; trial < count; ++trial) {
                if (trial > 0) {
                    node->randomize(instance, context.random);
                }
                if (inputs != nullptr) {
                    connectRandomInputs(harness, instance, *node, context.random, *inputs);
                }
                for (size_t s = 0; s < samplesPerTrial; ++s) {
                    LWNodalAccess access = randomSample(context.random);
                    std::string problem = look(*node, instance, access);
                    if (!problem.empty()) {
                        node->destroy(instance);
                        return fail(node->server().name + ": " + problem + " at sample " +
                                    std::to_string(s) + context.trial(trial));
                    }
                }
            }
            node->destroy(instance);
            harness.clearLogs();
        }
        return pass(std::to_string(count) + " trials per node");
    });
}

} // namespace

Outcome checkEvaluateValid(CheckContext &context) {
    const InputValues wild = InputValues::Wild;
    return trials(context, 400, &wild,
                  [](NodeType &node, Instance &instance, const LWNodalAccess &access) {
                      Color color = node.evaluate(instance, access);
                      if (!validOutput(color, node.outputType())) {
                          return "the output " + formatColor(color) + " is not valid";
                      }
                      return std::string();
                  });
}

Outcome checkEvaluateRepeatable(CheckContext &context) {
    const InputValues wild = InputValues::Wild;
    return trials(context, 400, &wild,
                  [](NodeType &node, Instance &instance, const LWNodalAccess &access) {
                      Color first = node.evaluate(instance, access);
                      Color second = node.evaluate(instance, access);
                      if (!sameBits(first, second)) {
                          return "the same sample gave " + formatColor(first) + " and then " +
                                 formatColor(second);
                      }
                      return std::string();
                  });
}

Outcome checkEvaluateUnconnected(CheckContext &context) {
    return trials(
        context, 200, nullptr, [](NodeType &node, Instance &instance, const LWNodalAccess &access) {
            Color color = node.evaluate(instance, access);
            if (color != Color{0, 0, 0}) {
                return "with nothing connected the output is " + formatColor(color) + ", not black";
            }
            return std::string();
        });
}

Outcome checkEvaluateNoAlloc(CheckContext &context) {
    if (allocationsUncounted() != nullptr) {
        return skip(allocationsUncounted());
    }
    const InputValues wild = InputValues::Wild;
    return trials(context, 200, &wild,
                  [](NodeType &node, Instance &instance, const LWNodalAccess &access) {
                      size_t before = watchedAllocations();
                      watchAllocations(true);
                      node.evaluate(instance, access);
                      watchAllocations(false);
                      size_t made = watchedAllocations() - before;
                      if (made != 0) {
                          return "evaluate made " + std::to_string(made) + " allocation call(s)";
                      }
                      return std::string();
                  });
}

Outcome checkEvaluateFpFlags(CheckContext &context) {
    const InputValues finite = InputValues::Finite;
    return trials(context, 400, &finite,
                  [](NodeType &node, Instance &instance, const LWNodalAccess &access) {
                      std::feclearexcept(FE_ALL_EXCEPT);
                      node.evaluate(instance, access);
                      int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
                      if (raised != 0) {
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
                          return "evaluate raised" + names + " for finite inputs";
                      }
                      return std::string();
                  });
}

} // namespace validate
