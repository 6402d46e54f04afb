/*
 * Offers a plain function that finds the service through Host::current() and hands the command to
 * run(), which stores null as an empty string and answers 1; with no current host it gives 0.
 */
#include "hostsim/services/command.h"

#include "hostsim/services/host.h"

namespace hostsim {

namespace {

int commandFunction(const char *command) {
    Host *host = Host::current();
    return host != nullptr ? host->commands().run(command) : 0;
}

} // namespace

void CommandService::offer() {
    registry_.offer("LW Command Interface", reinterpret_cast<void *>(commandFunction));
}

void CommandService::withhold() {
    registry_.withhold("LW Command Interface");
}

int CommandService::run(const char *command) {
    commands_.push_back(command != nullptr ? command : "");
    return 1;
}

} // namespace hostsim
