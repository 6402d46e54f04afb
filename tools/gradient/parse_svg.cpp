// SVG: the stops of a linearGradient or radialGradient element.
#include "tools/gradient/parse.h"
#include "tools/gradient/parsetext.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace gradient {

using namespace parsing;

namespace {

// One element's start tag: its name and attributes, names in lower case.
struct Tag {
    // Without any namespace prefix; attribute names keep theirs, as in xlink:href.
    std::string name;
    std::map<std::string, std::string> attributes;
    // Set when a slash comes before the name. A self-closed tag, with its slash at the end, counts
    // as an opening one.
    bool closing = false;
};

// The tags of text in order; comments, declarations and text between are
// skipped.
std::vector<Tag> tagsOf(const std::string &text) {
    std::vector<Tag> out;
    size_t i = 0;
    // Each pass leaves i at the end of a tag or comment, or at the end of the text, so the search
    // moves on. Scanning stops after maxColors named tags of whatever kind, not only stops.
    while ((i = text.find('<', i)) != std::string::npos && out.size() < maxColors) {
        if (text.compare(i, 4, "<!--") == 0) {
            size_t end = text.find("-->", i + 4);
            i = end == std::string::npos ? text.size() : end + 3;
            continue;
        }
        size_t end = i + 1;
        char quote = 0;
        // A > inside quotes belongs to the value and does not end the tag.
        while (end < text.size() && (quote != 0 || text[end] != '>')) {
            if (quote == 0 && (text[end] == '"' || text[end] == '\'')) {
                quote = text[end];
            } else if (quote != 0 && text[end] == quote) {
                quote = 0;
            }
            ++end;
        }
        std::string inside = text.substr(i + 1, end - i - 1);
        i = end;
        Tag tag;
        size_t p = 0;
        if (!inside.empty() && inside[0] == '/') {
            tag.closing = true;
            p = 1;
        }
        auto isName = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' ||
                   c == '_' || c == '.';
        };
        size_t b = p;
        // Declarations start with ! or ?, which are not name characters, so their name stays empty
        // and they are dropped below.
        while (p < inside.size() && isName(inside[p])) {
            ++p;
        }
        tag.name = lower(inside.substr(b, p - b));
        // svg:stop as stop
        size_t colon = tag.name.find(':');
        if (colon != std::string::npos) {
            tag.name = tag.name.substr(colon + 1);
        }
        while (p < inside.size()) {
            while (p < inside.size() && !isName(inside[p])) {
                ++p;
            }
            b = p;
            while (p < inside.size() && isName(inside[p])) {
                ++p;
            }
            std::string name = lower(inside.substr(b, p - b));
            while (p < inside.size() && std::isspace(static_cast<unsigned char>(inside[p]))) {
                ++p;
            }
            if (p >= inside.size() || inside[p] != '=') {
                continue;
            }
            ++p;
            while (p < inside.size() && std::isspace(static_cast<unsigned char>(inside[p]))) {
                ++p;
            }
            // Only quoted values are stored; a repeated attribute keeps its last value.
            if (p < inside.size() && (inside[p] == '"' || inside[p] == '\'')) {
                char q = inside[p];
                size_t e = inside.find(q, p + 1);
                e = e == std::string::npos ? inside.size() : e;
                tag.attributes[name] = inside.substr(p + 1, e - p - 1);
                p = e + 1;
            }
        }
        if (!tag.name.empty()) {
            out.push_back(std::move(tag));
        }
    }
    return out;
}

// A presentation attribute, or the same property in the style attribute,
// which wins.
std::string property(const Tag &tag, const std::string &name) {
    std::string value;
    auto a = tag.attributes.find(name);
    if (a != tag.attributes.end()) {
        value = a->second;
    }
    auto style = tag.attributes.find("style");
    if (style != tag.attributes.end()) {
        for (const std::string &declaration : words(style->second, ";")) {
            size_t colon = declaration.find(':');
            // Later declarations overwrite earlier ones: stop-color:red;stop-color:blue gives
            // blue. The name passed in must be lower case to match.
            if (colon != std::string::npos && lower(trim(declaration.substr(0, colon))) == name) {
                value = declaration.substr(colon + 1);
            }
        }
    }
    return trim(value);
}

// One gradient element with the stops found inside it, before any href is followed.
struct SvgGradient {
    std::string kind, id, href;
    std::vector<Tag> stops;
};

} // namespace

// Works in three steps: collect the gradients with their stops in document order, choose the first
// one and follow its href if it has no stops, then turn the stops into colours and positions.
// tagsOf gives a flat list, so open remembers which gradient a stop belongs to; stops met while
// none is open are ignored. out is assigned after the last check, so a failure leaves it
// unchanged.
common::Failure parseSvg(const std::string &text, Gradient &out) {
    std::vector<SvgGradient> gradients;
    SvgGradient *open = nullptr;
    for (Tag &tag : tagsOf(text)) {
        bool gradientTag = tag.name == "lineargradient" || tag.name == "radialgradient";
        if (gradientTag && tag.closing) {
            open = nullptr;
        } else if (gradientTag) {
            // Indexing the map adds an empty string for a missing attribute, so empty here means
            // absent or blank.
            SvgGradient g{tag.name == "lineargradient" ? "linearGradient" : "radialGradient",
                          tag.attributes["id"],
                          tag.attributes["href"],
                          {}};
            if (g.href.empty()) {
                g.href = tag.attributes["xlink:href"];
            }
            gradients.push_back(std::move(g));
            // push_back may move the vector's elements, so open has to be set anew after each one.
            open = &gradients.back();
        } else if (tag.name == "stop" && !tag.closing && open != nullptr) {
            open->stops.push_back(std::move(tag));
        }
    }
    if (gradients.empty()) {
        return "an SVG without a gradient (no linearGradient or radialGradient)";
    }
    // The first gradient; one without stops takes those of the gradient its
    // href names, as SVG does.
    const SvgGradient &chosen = gradients.front();
    const SvgGradient *withStops = &chosen;
    // The limit ends loops of gradients that refer to each other, such as a to b to a.
    for (int hops = 0; withStops->stops.empty() && hops < 16; ++hops) {
        const SvgGradient *next = nullptr;
        for (const SvgGradient &g : gradients) {
            // An href of #a matches the id a; if several gradients share the id, the last one is
            // taken.
            if (!withStops->href.empty() && withStops->href == "#" + g.id) {
                next = &g;
            }
        }
        if (next == nullptr) {
            break;
        }
        withStops = next;
    }
    if (withStops->stops.empty()) {
        return "the SVG's " + chosen.kind + (chosen.id.empty() ? "" : " " + shown(chosen.id)) +
               " has no stops";
    }
    std::vector<RgbColor> colors;
    std::vector<double> positions;
    bool alphaDropped = false;
    for (size_t i = 0; i < withStops->stops.size(); ++i) {
        const Tag &stop = withStops->stops[i];
        std::string where = "stop " + std::to_string(i + 1) + ": ";
        std::string offset = property(stop, "offset");
        double at = 0.0;
        if (!offset.empty()) {
            bool percent = offset.back() == '%';
            if (!number(percent ? offset.substr(0, offset.size() - 1) : offset, at)) {
                return where + "offset " + shown(offset) + " is no number";
            }
            at = percent ? at / 100.0 : at;
        }
        // Offsets lie in 0..1 and never go back.
        at = std::clamp(at, positions.empty() ? 0.0 : positions.back(), 1.0);
        std::string colorText = property(stop, "stop-color");
        // A stop without a stop-color is black and opaque.
        RgbColor color{0.0, 0.0, 0.0};
        double alpha = 1.0;
        if (!colorText.empty()) {
            if (common::Failure failure = parseCssColor(colorText, color, alpha)) {
                return where + *failure;
            }
        }
        std::string opacity = property(stop, "stop-opacity");
        double o = 1.0;
        if (!opacity.empty()) {
            bool percent = opacity.back() == '%';
            if (!number(percent ? opacity.substr(0, opacity.size() - 1) : opacity, o)) {
                return where + "stop-opacity " + shown(opacity) + " is no number";
            }
            o = percent ? o / 100.0 : o;
        }
        // The colour's own alpha and stop-opacity multiply: 0.5 and 50% make 0.25. The product
        // serves only the warning.
        alphaDropped = alphaDropped || alpha * o < 1.0;
        colors.push_back(color);
        positions.push_back(at);
    }
    out = gradientOfColors(colors, positions);
    // Warnings come after the assignment, which replaces the whole of out.
    if (alphaDropped) {
        out.warnings.push_back("stop opacity is dropped: the node's colours are opaque");
    }
    // Uses the first gradient's kind, even when the stops came from a linearGradient through href.
    if (chosen.kind == "radialGradient") {
        out.warnings.push_back("radialGradient is read as its stops from the centre to the edge");
    }
    return {};
}

} // namespace gradient
