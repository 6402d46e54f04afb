// The host's "Directory Info" service: the directory for a kind of file.
// Not offered until a test sets what it answers.
#ifndef MORVANE_HOSTSIM_DIRINFO_H
#define MORVANE_HOSTSIM_DIRINFO_H

#include <map>
#include <string>
#include <vector>

namespace hostsim {

class Registry;

class DirInfo {
public:
    explicit DirInfo(Registry &registry) : registry_(registry) {}
    DirInfo(const DirInfo &) = delete;
    DirInfo &operator=(const DirInfo &) = delete;

    // Offers the service, answering directory for kind.
    void setDirectory(const std::string &kind, const std::string &directory);
    // Offers the service, answering null for every kind.
    void answerNull();
    void withhold();

    // The kinds asked for, in order.
    const std::vector<std::string> &asked() const { return asked_; }
    // Called by the service function.
    const char *directory(const char *kind);

private:
    void offer();

    Registry &registry_;
    std::map<std::string, std::string> directories_;
    std::vector<std::string> asked_;
};

} // namespace hostsim

#endif
