// The symbols a module file exports, read from the file itself: the
// dynamic symbol table of an ELF file, the export directory of a PE file.
#ifndef MORVANE_VALIDATE_EXPORTS_H
#define MORVANE_VALIDATE_EXPORTS_H

#include "common/failure.h"

#include <string>
#include <vector>

namespace validate {

// The names of the defined symbols the file exports, into names; fails when
// the file is neither kind or is malformed.
common::Failure exportedSymbols(const std::string &path, std::vector<std::string> &names);

} // namespace validate

#endif
