/*
 * Answers a plug-in's messages and questions without a dialog. Each table function hands its kind
 * and texts to the free function post, which records them with the current host's InfoMessages and
 * returns the answer chosen there. Without a current host nothing is recorded and questions are
 * declined. One lock guards the log and the kept name.
 */
#include "hostsim/services/messages.h"

#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"

#include <iterator>

namespace hostsim {

namespace {

const char *const messageMembers[] = {
    "info", "error", "warning", "okCancel", "yesNo", "yesNoCan", "yesNoAll", "askName",
};

InfoMessages *service() {
    Host *host = Host::current();
    return host != nullptr ? &host->messages() : nullptr;
}

// Records the message; whether the user accepts.
bool post(const char *kind, const char *title, const char *line1, const char *line2) {
    InfoMessages *messages = service();
    if (messages == nullptr) {
        return false;
    }
    InfoMessage message;
    message.kind = kind;
    message.title = title != nullptr ? title : "";
    message.line1 = line1 != nullptr ? line1 : "";
    // Keeps a null second line apart from an empty one, which text() shows as "".
    message.hasLine2 = line2 != nullptr;
    message.line2 = line2 != nullptr ? line2 : "";
    messages->post(message);
    // Read after the message is posted, so an onPost hook can still choose the answer to this very
    // question.
    return messages->accept;
}

void msgInfo(const char *line1, const char *line2) {
    post("info", nullptr, line1, line2);
}
void msgError(const char *line1, const char *line2) {
    post("error", nullptr, line1, line2);
}
void msgWarning(const char *line1, const char *line2) {
    post("warning", nullptr, line1, line2);
}
int msgOkCancel(const char *title, const char *line1, const char *line2) {
    return post("okCancel", title, line1, line2) ? 1 : 0;
}
int msgYesNo(const char *title, const char *line1, const char *line2) {
    return post("yesNo", title, line1, line2) ? 1 : 0;
}
int msgYesNoCan(const char *title, const char *line1, const char *line2) {
    // Accepting gives 2 here, not 1 as in msgYesNo.
    return post("yesNoCan", title, line1, line2) ? 2 : 0;
}
int msgYesNoAll(const char *title, const char *line1, const char *line2) {
    return post("yesNoAll", title, line1, line2) ? 2 : 0;
}
const char *msgAskName(const char *title, const char *label, const char *initial) {
    if (!post("askName", title, label, initial)) {
        return nullptr;
    }
    // service() needs no null test: post returns true only when it found a host.
    return service()->keepName(initial);
}

} // namespace

const TableLayout messagesLayout = {"LWMessageFuncs", std::size(messageMembers), 0, messageMembers};
static_assert(sizeof(LWMessageFuncs) == std::size(messageMembers) * 8,
              "every served table is as long as its layout");

// A yesNo with title Save, first line Replace? and no second line gives: yesNo: [Save] "Replace?"
std::string InfoMessage::text() const {
    std::string text = kind + ":";
    if (!title.empty()) {
        text += " [" + title + "]";
    }
    text += " \"" + line1 + "\"";
    if (hasLine2) {
        text += " \"" + line2 + "\"";
    }
    return text;
}

InfoMessages::InfoMessages() {
    armTraps(&funcs_, messagesLayout);
    serve<msgInfo>(funcs_, &LWMessageFuncs::info, messagesLayout);
    serve<msgError>(funcs_, &LWMessageFuncs::error, messagesLayout);
    serve<msgWarning>(funcs_, &LWMessageFuncs::warning, messagesLayout);
    serve<msgOkCancel>(funcs_, &LWMessageFuncs::okCancel, messagesLayout);
    serve<msgYesNo>(funcs_, &LWMessageFuncs::yesNo, messagesLayout);
    serve<msgYesNoCan>(funcs_, &LWMessageFuncs::yesNoCan, messagesLayout);
    serve<msgYesNoAll>(funcs_, &LWMessageFuncs::yesNoAll, messagesLayout);
    serve<msgAskName>(funcs_, &LWMessageFuncs::askName, messagesLayout);
}

// Returns a copy, so the caller can walk it while other threads post.
std::vector<InfoMessage> InfoMessages::posted() const {
    std::lock_guard<std::mutex> hold(lock_);
    return posted_;
}

void InfoMessages::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    posted_.clear();
}

void InfoMessages::post(InfoMessage message) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // When full, the log keeps the oldest messages; later ones still reach onPost.
        if (posted_.size() < maxPosted) {
            posted_.push_back(message);
        }
    }
    // Runs with the lock released, so the hook may call posted() or clear(), which take the same
    // non-recursive mutex.
    if (onPost) {
        onPost(message);
    }
}

// The returned text lasts until the next call replaces it.
const char *InfoMessages::keepName(const char *name) {
    std::lock_guard<std::mutex> hold(lock_);
    name_ = name != nullptr ? name : "";
    return name_.c_str();
}

} // namespace hostsim
