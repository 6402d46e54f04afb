// The tool's command line in UTF-8. Windows hands main its arguments in the
// ANSI code page, which cannot hold every file name; there they are read
// again as UTF-16 from the system and converted once, so that every path the
// tool opens (through the wide API) is the one the user typed.
#ifndef MORVANE_TOOLS_ARGUMENTS_H
#define MORVANE_TOOLS_ARGUMENTS_H

#include <string>
#include <vector>

namespace tool {

class Utf8Arguments {
public:
    // Elsewhere the arguments are taken as they are.
    Utf8Arguments(int argc, char **argv);
    Utf8Arguments(const Utf8Arguments &) = delete;
    Utf8Arguments &operator=(const Utf8Arguments &) = delete;

    int argc() const { return int(texts_.size()); }
    // Null-terminated like main's argv; valid while this object lives.
    char **argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char *> pointers_;
};

} // namespace tool

#endif
