// Writing a whole file so that a failure leaves nothing half-written.
#ifndef MORVANE_HOSTSIM_FILEWRITE_H
#define MORVANE_HOSTSIM_FILEWRITE_H

#include <string>
#include <vector>

namespace hostsim {

// Writes bytes to a temporary file beside path and renames it into place;
// on failure removes the temporary file and returns false.
bool writeWholeFile(const std::string &path, const std::vector<unsigned char> &bytes);

} // namespace hostsim

#endif
