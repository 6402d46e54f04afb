// The host's own text: a name that a module hands a late host build in the
// system's ANSI code page, made UTF-8 for a terminal or a page. Windows asks
// the system; elsewhere the stand-in host's ANSI code page is Windows-1252,
// as under Wine's default locale.
#ifndef MORVANE_HOSTSIM_HOSTTEXT_H
#define MORVANE_HOSTSIM_HOSTTEXT_H

#include <string>

namespace hostsim {

std::string utf8OfAnsi(const std::string &ansi);

} // namespace hostsim

#endif
