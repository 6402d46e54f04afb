// The symbols a module file exports, read from the file itself: the
// dynamic symbol table of an ELF file, the export directory of a PE file.
#ifndef MORVANE_VALIDATE_EXPORTS_H
#define MORVANE_VALIDATE_EXPORTS_H

#include <optional>
#include <string>
#include <vector>

namespace validate {

// The names of the defined symbols the file exports, or none and why when
// the file is neither kind or is malformed.
std::optional<std::vector<std::string>> exportedSymbols(const std::string &path, std::string &why);

} // namespace validate

#endif
