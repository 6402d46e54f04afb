// How the stand-in host and the tools fail. An operation that outside input
// can make fail (a file, a scene, a module file, a command line, a request)
// returns a Failure: empty on success, else the reason, in words that name
// the path or value concerned. Exceptions are kept for misuse by the calling
// code (a test naming an input that the node lacks), which no user input can
// reach. The module itself keeps the host's result codes.
#ifndef MORVANE_COMMON_FAILURE_H
#define MORVANE_COMMON_FAILURE_H

#include <optional>
#include <string>

namespace common {

using Failure = std::optional<std::string>;

} // namespace common

#endif
