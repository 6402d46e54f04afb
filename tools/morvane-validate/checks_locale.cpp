// Text states under a locale whose decimal mark is a comma.
#include "checks.h"

#include <clocale>
#include <cstring>
#include <locale>

namespace validate {

namespace {

using Bytes = std::vector<unsigned char>;

// The first decimal-comma locale the machine has, made current; or null.
const char *commaLocale() {
    for (const char *name :
         {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de-DE", "German_Germany.1252", "German"}) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            return name;
        }
    }
    std::setlocale(LC_ALL, "C");
    return nullptr;
}

struct TextStates {
    Bytes saved;   // the instance's state
    Bytes resaved; // that state loaded by a fresh instance, saved again
    Bytes foreign; // the state saved under the other locale, loaded and saved
};

TextStates statesOf(NodeType &node, Instance &instance, const Bytes &other) {
    TextStates states;
    states.saved = node.save(instance, hostsim::SceneForm::Text);
    const Bytes *from[2] = {&states.saved, &other};
    Bytes *to[2] = {&states.resaved, &states.foreign};
    for (int i = 0; i < 2; ++i) {
        Instance loaded = node.create();
        node.load(loaded, hostsim::SceneForm::Text, *from[i]);
        *to[i] = node.save(loaded, hostsim::SceneForm::Text);
        node.destroy(loaded);
    }
    return states;
}

} // namespace

Outcome checkLocaleTextState(CheckContext &context) {
    const char *comma = commaLocale();
    std::setlocale(LC_ALL, "C");
    if (comma == nullptr) {
        return skip("the machine has no decimal-comma locale such as de_DE.UTF-8");
    }
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t trials = scaled(context.options, 50);
        for (auto &node : harness.nodes()) {
            for (size_t trial = 0; trial < trials; ++trial) {
                Instance instance = node->create();
                if (trial > 0) {
                    node->randomize(instance, context.random);
                }
                TextStates plain = statesOf(*node, instance, {});
                std::setlocale(LC_ALL, comma);
                try {
                    std::locale::global(std::locale(comma));
                } catch (const std::exception &) {
                    // The C library's locale is the one that matters to C code.
                }
                TextStates local = statesOf(*node, instance, plain.saved);
                std::setlocale(LC_ALL, "C");
                std::locale::global(std::locale::classic());
                node->destroy(instance);
                const char *problem = local.saved != plain.saved ? "saves another text state"
                                      : local.resaved != plain.resaved
                                          ? "loads and saves its own text state differently"
                                      : local.foreign != plain.resaved
                                          ? "loads a text state saved under C differently"
                                          : nullptr;
                if (problem != nullptr) {
                    return fail(node->server().name + ": under " + comma + " the node " + problem +
                                context.trial(trial));
                }
            }
        }
        return pass(std::string("under ") + comma);
    });
}

} // namespace validate
