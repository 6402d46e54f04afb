// What the workbench's routes share of HTTP: the server whose connections
// pass the gate of limits.h before the HTTP library reads them, the session
// token, the content types of the page's files, JSON bodies in and out, and
// the one mapping from what a request's work throws to the answer.
#ifndef MORVANE_TOOLS_SERVE_HTTP_H
#define MORVANE_TOOLS_SERVE_HTTP_H

#include "tools/morvane-host/serve/limits.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace tool {

// Reads each connection's head itself, within the gate's time and size, and
// answers a refused one at once; a head that passes is handed to the
// library with the body behind it bounded. One request per connection.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(const Gate &gate);
    ~GuardedServer() override;

private:
    bool process_and_close_socket(socket_t sock) override;

    class Connections;
    const Gate &gate_;
    std::unique_ptr<Connections> connections_;
};

// Binds 127.0.0.1 at port (0: a free one) without SO_REUSEPORT, so that a
// port in use is refused; the port bound, or a reason.
struct Bound {
    int port = 0;
    std::string failure;
};
Bound bindLocal(httplib::Server &server, int port);

// 64 random hex digits.
std::string randomToken();
// Compares in a time that does not depend on where the texts differ.
bool sameText(const std::string &a, const std::string &b);
// By the file name's extension.
const char *contentType(const std::string &name);

void answerJson(httplib::Response &res, const nlohmann::json &body, int status = 200);
// An error answer: {"error": message}.
void refuse(httplib::Response &res, int status, const std::string &message);
// The request's body, which must be a JSON object within the nesting
// limit (else a Refusal).
nlohmann::json requestJson(const httplib::Request &req, const Limits &limits);

// Runs a request's work, which writes the answer; what it throws becomes the
// error answer: a Refusal its status and message, a field of the wrong type
// 400, anything else 500.
void answering(httplib::Response &res, const std::function<void()> &work);

} // namespace tool

#endif
