#include "values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace tool {

namespace {

const char *const curveNames[] = {"step", "linear", "cube", "eIn", "Out"};

bool equalsIgnoringCase(const std::string &a, const char *b) {
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

std::optional<double> parseNumber(const std::string &text) {
    std::string body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.erase(0, 1);
    }
    if (equalsIgnoringCase(body, "nan")) {
        return std::nan("");
    }
    if (equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const char *end = body.data() + body.size();
    auto parsed = std::from_chars(body.data(), end, value);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<long> parseInteger(const std::string &text) {
    long value = 0;
    const char *end = text.data() + text.size();
    auto parsed = std::from_chars(text.data(), end, value);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::array<double, 3>> parseColor(const std::string &text) {
    std::array<double, 3> color{};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t comma = text.find(',', start);
        bool last = i == 2;
        if (last != (comma == std::string::npos)) {
            return std::nullopt;
        }
        std::string part = text.substr(start, last ? std::string::npos : comma - start);
        std::optional<double> value = parseNumber(part);
        if (!value) {
            return std::nullopt;
        }
        color[i] = *value;
        start = comma + 1;
    }
    return color;
}

std::optional<int> parseCurve(const std::string &text) {
    for (int code = 0; code < 5; ++code) {
        if (text == curveNames[code]) {
            return code;
        }
    }
    std::optional<long> code = parseInteger(text);
    if (code && *code >= INT32_MIN && *code <= INT32_MAX) {
        return static_cast<int>(*code);
    }
    return std::nullopt;
}

const char *curveName(int code) {
    return code >= 0 && code < 5 ? curveNames[code] : nullptr;
}

std::string formatNumber(double v) {
    if (std::isnan(v)) {
        return "nan";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-inf" : "inf";
    }
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

} // namespace tool
