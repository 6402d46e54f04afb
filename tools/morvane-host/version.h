// The tool's own version and the version a module file carries.
#ifndef MORVANE_TOOLS_VERSION_H
#define MORVANE_TOOLS_VERSION_H

#include <string>

namespace tool {

const char *toolVersion();
// "0.1.0.2", from the file's version resource on Windows and from its
// version mark elsewhere; empty when the file has none.
std::string moduleFileVersion(const std::string &path);

} // namespace tool

#endif
