// A module file checked before the loader maps it. A file cut short maps
// pages past its end, and the first touch of one kills the process (SIGBUS
// on Linux) without a word; its headers tell how long it must be. The
// format the system loads is checked (ELF natively, PE on Windows): its
// headers must lie within the file, and so must every part that is loaded.
// Files of another format are left to the system loader, which names them.
#ifndef MORVANE_HOSTSIM_MODULECHECK_H
#define MORVANE_HOSTSIM_MODULECHECK_H

#include "common/failure.h"

#include <string>
#include <vector>

namespace hostsim {

// The reason, "not a complete module file (...)", or nothing.
common::Failure incompleteModule(const std::vector<unsigned char> &file);
// The same of the file at path; a file that cannot be read is left to the
// loader too.
common::Failure incompleteModuleFile(const std::string &path);

} // namespace hostsim

#endif
