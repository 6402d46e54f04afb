// What the gradient parsers share: the bounds on what they read and the
// handling of outside text.
#ifndef MORVANE_TOOLS_GRADIENT_PARSETEXT_H
#define MORVANE_TOOLS_GRADIENT_PARSETEXT_H

#include "ramp/rgbcolor.h"

#include <stddef.h>
#include <string>
#include <vector>

namespace gradient {
namespace parsing {

// A bound that keeps a hostile file from exhausting memory.
const size_t maxColors = 1000000;

std::string lower(std::string s);
std::string trim(const std::string &s);
// A short, one-line quote of outside text for a message.
std::string shown(const std::string &s);
// The whole text as a finite decimal number.
bool number(const std::string &text, double &value);
// Whitespace- or comma-separated words, ignoring empty ones.
std::vector<std::string> words(const std::string &text, const char *separators);
// The lines of text, without their line ends (LF or CR LF).
std::vector<std::string> lines(const std::string &text);
// #rgb, #rgba, #rrggbb or #rrggbbaa; alpha 1 without one.
bool hexColor(const std::string &text, RgbColor &color, double &alpha);

} // namespace parsing
} // namespace gradient

#endif
