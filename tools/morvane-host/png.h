// Writing rendered pictures.
#ifndef MORVANE_TOOLS_PNG_H
#define MORVANE_TOOLS_PNG_H

#include <string>
#include <vector>

namespace tool {

// Writes 8-bit RGB rows as a PNG through hostsim::writeWholeFile ("-" is
// standard output); a failed write leaves no partial file.
bool writePng(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb,
              std::string &error);

} // namespace tool

#endif
