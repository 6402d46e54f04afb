// --help and --version: what the validator is, its checks, and what each
// strictness level costs.
#ifndef MORVANE_VALIDATE_HELP_H
#define MORVANE_VALIDATE_HELP_H

#include <string>

namespace validate {

// The usage, then every check with its minimum strictness and group, then
// the strictness levels with the time each takes.
std::string helpText(const std::string &usage);

// "morvane-validate 0.1.0.2 (SYSTEM)".
std::string versionText();

} // namespace validate

#endif
