// Parsing and printing the values a user types on the command line.
#ifndef MORVANE_TOOLS_VALUES_H
#define MORVANE_TOOLS_VALUES_H

#include <array>
#include <optional>
#include <string>

namespace tool {

// A decimal number, or nan / inf / -inf, in any case; the whole text.
std::optional<double> parseNumber(const std::string &text);
std::optional<long> parseInteger(const std::string &text);
// "r,g,b"
std::optional<std::array<double, 3>> parseColor(const std::string &text);
// A curve name (step linear cube eIn Out) or its code.
std::optional<int> parseCurve(const std::string &text);
const char *curveName(int code); // null outside 0..4

// Shortest text that reads back to the same double.
std::string formatNumber(double v);

} // namespace tool

#endif
