// Text states under a locale whose decimal mark is a comma.
#include "tools/morvane-validate/checks.h"

#include <clocale>
#include <cstring>
#include <iterator>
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
    }
    return states;
}

Outcome checkTextState(CheckContext &context) {
    const char *comma = commaLocale();
    std::setlocale(LC_ALL, "C");
    if (comma == nullptr) {
        return skip("the machine has no decimal-comma locale such as de_DE.UTF-8");
    }
    Outcome outcome = eachTrial(
        context, scaled(context.options, 50), Start::DefaultsFirst,
        [&](Harness &, NodeType &node, Instance &instance, size_t) -> std::string {
            TextStates plain = statesOf(node, instance, {});
            std::setlocale(LC_ALL, comma);
            try {
                std::locale::global(std::locale(comma));
            } catch (const std::exception &) {
                // The C library's locale is the one that matters to C code.
            }
            TextStates local = statesOf(node, instance, plain.saved);
            std::setlocale(LC_ALL, "C");
            std::locale::global(std::locale::classic());
            const char *problem =
                local.saved != plain.saved       ? "saves another text state"
                : local.resaved != plain.resaved ? "loads and saves its own text state differently"
                : local.foreign != plain.resaved ? "loads a text state saved under C differently"
                                                 : nullptr;
            return problem != nullptr ? std::string("under ") + comma + " the node " + problem : "";
        });
    return noted(outcome, std::string("under ") + comma);
}

const Check rows[] = {
    {.name = "locale-text-state",
     .group = "locale",
     .minStrictness = 5,
     .passes = "text states saved and loaded under `de_DE.UTF-8` (a decimal comma) are the "
               "bytes saved under C; skipped, with the reason, where no such locale exists",
     .run = checkTextState},
};

} // namespace

const CheckTable localeChecks = {rows, std::size(rows)};

} // namespace validate
