// What a file given as a module file is, from its first bytes, so that a
// file that is no module of this build gets one error that says so.
#ifndef MORVANE_VALIDATE_FILEKIND_H
#define MORVANE_VALIDATE_FILEKIND_H

#include "common/failure.h"

#include <string>

namespace validate {

// Why the file at path is not a module file this validator can check ("not
// a module file: PNG image"; a module for the other system names the
// validator to use), or nothing when it may be one.
common::Failure notAModule(const std::string &path);

// The same from the file's first bytes (4 KB or fewer), and the PE header's
// at its offset, if the file has one.
common::Failure notAModuleBytes(const std::string &head, const std::string &peHeader);

} // namespace validate

#endif
