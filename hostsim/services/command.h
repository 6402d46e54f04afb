// The host's "LW Command Interface": records every command it is given.
// Not offered until a test offers it.
#ifndef MORVANE_HOSTSIM_COMMAND_H
#define MORVANE_HOSTSIM_COMMAND_H

#include <string>
#include <vector>

namespace hostsim {

class Registry;

class CommandService {
public:
    explicit CommandService(Registry &registry) : registry_(registry) {}
    CommandService(const CommandService &) = delete;
    CommandService &operator=(const CommandService &) = delete;

    void offer();
    void withhold();

    const std::vector<std::string> &commands() const { return commands_; }
    // Called by the service function; 1 as the host reports a command run.
    int run(const char *command);

private:
    Registry &registry_;
    std::vector<std::string> commands_;
};

} // namespace hostsim

#endif
