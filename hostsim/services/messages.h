// The host's "Info Messages" (3, and the 2 and original ones, which are its
// first members): every message and question recorded in order, and the
// user's answer, which a test chooses.
#ifndef MORVANE_HOSTSIM_MESSAGES_H
#define MORVANE_HOSTSIM_MESSAGES_H

#include "module/host/lwhost.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hostsim {

struct InfoMessage {
    std::string kind; // "info", "error", "warning", "okCancel", ..., "askName"
    std::string title, line1, line2;
    bool hasLine2 = false;

    // kind: "line1" "line2", as a report shows it.
    std::string text() const;
};

class InfoMessages {
public:
    InfoMessages();
    InfoMessages(const InfoMessages &) = delete;
    InfoMessages &operator=(const InfoMessages &) = delete;

    LWMessageFuncs *funcs() { return &funcs_; }

    // The first maxPosted messages: a module that posts at every sample
    // does not fill the memory.
    static constexpr size_t maxPosted = 256;
    std::vector<InfoMessage> posted() const;
    void clear();
    // Runs at each message, after it is recorded.
    std::function<void(const InfoMessage &)> onPost;

    // Whether the user says OK or yes (the default) or cancels or says no.
    // askName then keeps the initial name, or gives none.
    bool accept = true;

    // Called by the service functions.
    void post(InfoMessage message);
    const char *keepName(const char *name);

private:
    LWMessageFuncs funcs_;
    mutable std::mutex lock_;
    std::vector<InfoMessage> posted_;
    std::string name_;
};

} // namespace hostsim

#endif
