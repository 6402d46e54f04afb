// Parsing and printing the values a user types on the command line. Parsing
// is strict and locale-free: the whole text must be the value.
#ifndef MORVANE_TOOLS_VALUES_H
#define MORVANE_TOOLS_VALUES_H

#include <array>
#include <optional>
#include <string>

namespace tool {

// A decimal number, or nan / inf / infinity with an optional sign, in any
// case.
std::optional<double> parseNumber(const std::string &text);
// A decimal integer from low to high.
std::optional<long long> parseInteger(const std::string &text, long long low, long long high);
// "r,g,b", or "#rrggbb" or "#rgb" in hexadecimal (each byte / 255)
std::optional<std::array<double, 3>> parseColor(const std::string &text);
// A number, or a percentage ("50%" is 0.5).
std::optional<double> parseFraction(const std::string &text);
// A curve name (step linear cube eIn Out, in any case) or its code.
std::optional<int> parseCurve(const std::string &text);
const char *curveName(int code); // null outside 0..4
// "WxH", or "N" for N x N, each side from 1 to maxSide.
bool parseSize(const std::string &text, int maxSide, int &width, int &height);

// Shortest text that reads back to the same double.
std::string formatNumber(double v);
// Shortest text that reads back to the same float.
std::string formatFloat(float v);
// A value read from a single-precision field, and not edited since, as
// that float's shortest text; any other as formatNumber gives it.
std::string formatStored(double v, bool single);
std::string formatColor(const std::array<double, 3> &c);
// The double that formatStored's text reads as, for JSON, whose writer
// prints a double's shortest text: a float field's 0.3f becomes 0.3, which
// reads back as the same float, not 0.30000001192092896.
double storedValue(double v, bool single);

// Lower case, spaces dropped: "Key 1", "key1" and "KEY1" are one name.
std::string nameKey(const std::string &name);
// Control characters escaped (\n, \t, \x1B), so that a message stays one
// line; with quotes also quotes and backslashes, between double quotes.
std::string escapeControls(const std::string &text);
std::string quote(const std::string &text);

} // namespace tool

#endif
