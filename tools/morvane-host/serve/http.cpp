#include "tools/morvane-host/serve/http.h"

#include "tools/morvane-host/serve/workbench.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tool {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket can be read (or written), or the deadline passes.
bool ready(int sock, short events, Clock::time_point deadline) {
    // The time left is worked out anew on each round, so a poll interrupted by a signal does not
    // extend the wait. Less than a millisecond left counts as passed. A hang-up or socket error
    // also makes poll return a positive count, so true means that the next recv or send has
    // something to report, not that it will succeed.
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd watched{sock, events, 0};
        int n = poll(&watched, 1, int(left));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool sendAll(int sock, const char *data, size_t size, int seconds) {
    // Set once for the whole buffer, so a peer that takes a few bytes at a time does not renew the
    // wait.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (size > 0) {
        if (!ready(sock, POLLOUT, deadline)) {
            return false;
        }
        // MSG_NOSIGNAL makes a closed peer an error return here; without it SIGPIPE would by
        // default end the process.
        ssize_t n = send(sock, data, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Holds the statuses that judgeHead, the header timeout and the body bound refuse with. A status
// added there without a row here goes out with the reason "Error".
static const struct {
    int status;
    const char *reason;
} reasons[] = {
    {/*status=*/400, /*reason=*/"Bad Request"},
    {/*status=*/403, /*reason=*/"Forbidden"},
    {/*status=*/404, /*reason=*/"Not Found"},
    {/*status=*/405, /*reason=*/"Method Not Allowed"},
    {/*status=*/408, /*reason=*/"Request Timeout"},
    {/*status=*/413, /*reason=*/"Payload Too Large"},
    {/*status=*/414, /*reason=*/"URI Too Long"},
    {/*status=*/415, /*reason=*/"Unsupported Media Type"},
    {/*status=*/431, /*reason=*/"Request Header Fields Too Large"},
};

// Answers the refusal and closes the connection, reading for a moment what
// the client still sends, so that it reads the answer rather than a reset.
void refuseAndClose(int sock, int status, const std::string &message, const Limits &limits) {
    const char *reason = "Error";
    for (const auto &r : reasons) {
        if (r.status == status) {
            reason = r.reason;
        }
    }
    std::string body = json{{"error", message}}.dump();
    std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
        "\r\nConnection: close\r\n\r\n" +
        body;
    sendAll(sock, answer.data(), answer.size(), limits.readSeconds);
    // Ends only the sending side, so that the client sees the answer's end while its own bytes can
    // still be drained. The descriptor itself stays open until process_and_close_socket closes it.
    shutdown(sock, SHUT_WR);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    char scrap[65536];
    // Draining stops after one second or about 16 MiB, whichever comes first, so a client that
    // keeps sending cannot hold the thread.
    for (size_t drained = 0; drained < (size_t(16) << 20) && ready(sock, POLLIN, deadline);) {
        ssize_t n = recv(sock, scrap, sizeof scrap, 0);
        if (n <= 0) {
            break;
        }
        drained += size_t(n);
    }
}

// A connection whose head has been read and judged: the library reads the
// head from here, then the body, which may not grow past its bound.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int sock, std::string received, size_t headSize, const Verdict &verdict,
                  const Limits &limits)
        : sock_(sock), received_(std::move(received)), body_(received_.size() - headSize),
          bound_(verdict.bodyLimit), chunked_(verdict.chunked), limits_(limits),
          bodyDeadline_(Clock::now() + std::chrono::seconds(limits.bodySeconds)) {
        if (chunked_) {
            within(received_.data() + headSize, body_); // the length was judged with the head
        }
    }

    bool refused() const { return refused_; }

    bool is_readable() const override { return !refused_; }
    bool is_writable() const override { return !refused_; }

    ssize_t read(char *ptr, size_t size) override {
        if (refused_) {
            return -1;
        }
        if (at_ < received_.size()) {
            size_t n = std::min(size, received_.size() - at_);
            received_.copy(ptr, n, at_);
            at_ += n;
            return ssize_t(n);
        }
        // Each read within its time, and the whole body within its own.
        Clock::time_point deadline =
            std::min(Clock::now() + std::chrono::seconds(limits_.readSeconds), bodyDeadline_);
        if (!ready(sock_, POLLIN, deadline)) {
            return -1;
        }
        ssize_t n = recv(sock_, ptr, size, 0);
        if (n > 0 && !within(ptr, size_t(n))) {
            return -1;
        }
        return n;
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (refused_) {
            return ssize_t(size);
        }
        return sendAll(sock_, ptr, size, limits_.readSeconds) ? ssize_t(size) : -1;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        address(getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        address(getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // Counts what came of the body; false (and the answer sent) once it
    // passes its bound or breaks its framing.
    bool within(const char *data, size_t size) {
        ChunkFraming::Verdict verdict = ChunkFraming::Verdict::Within;
        if (chunked_) {
            verdict = chunks_.pass(data, size, bound_);
        } else if ((body_ += size) > bound_) {
            verdict = ChunkFraming::Verdict::TooLarge;
        }
        if (verdict == ChunkFraming::Verdict::Within) {
            return true;
        }
        refused_ = true;
        if (verdict == ChunkFraming::Verdict::TooLarge) {
            refuseAndClose(sock_, 413, "the body is larger than the request may be", limits_);
        } else {
            refuseAndClose(sock_, 400, "the body's chunked framing is malformed", limits_);
        }
        return false;
    }

    void address(int (*get)(int, sockaddr *, socklen_t *), std::string &ip, int &port) const {
        // Zeroed, so that a failed lookup gives an empty address and port 0. IPv4 is enough
        // because bindLocal listens on 127.0.0.1.
        sockaddr_in where{};
        socklen_t size = sizeof where;
        char text[INET_ADDRSTRLEN] = "";
        if (get(sock_, reinterpret_cast<sockaddr *>(&where), &size) == 0) {
            inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
        }
        ip = text;
        port = ntohs(where.sin_port);
    }

    int sock_;
    std::string received_; // the head and what came after it
    size_t at_ = 0;
    size_t body_;  // bytes received past the head
    size_t bound_; // the most the body may hold
    bool chunked_;
    ChunkFraming chunks_;
    const Limits &limits_;
    Clock::time_point bodyDeadline_;
    bool refused_ = false;
};

// A thread for each connection, up to the limit: a connection that waits
// for its head or trickles its body holds only its own thread, never one the
// others need. Past the limit a connection is run on the accepting thread,
// where process_and_close_socket refuses it at once.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t most) : most_(most) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (running_ < most_) {
                ++running_;
                std::thread([this, fn = std::move(fn)] {
                    fn();
                    std::lock_guard<std::mutex> done(mutex_);
                    --running_;
                    ended_.notify_all();
                }).detach();
                return;
            }
        }
        fn();
    }
    void shutdown() override {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return running_ == 0; });
    }

private:
    const size_t most_;
    std::mutex mutex_;
    std::condition_variable ended_;
    size_t running_ = 0;
};

// Answers at once and closes, without reading on: the server is full.
void refuseAtOnce(int sock, const std::string &message) {
    std::string body = json{{"error", message}}.dump();
    std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json"
                         "\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string peerOf(int sock) {
    sockaddr_storage where{};
    socklen_t size = sizeof where;
    char text[INET6_ADDRSTRLEN] = "";
    if (getpeername(sock, reinterpret_cast<sockaddr *>(&where), &size) == 0 &&
        where.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&where)->sin_addr, text, sizeof text);
    }
    return text;
}

} // namespace

// The connections open now, in all and by the client's address.
class GuardedServer::Connections {
public:
    // False when the connection is one too many.
    bool enter(const std::string &peer, const Limits &limits) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (total_ >= limits.connections || byPeer_[peer] >= limits.clientConnections) {
            return false;
        }
        ++total_;
        ++byPeer_[peer];
        return true;
    }
    void leave(const std::string &peer) {
        std::lock_guard<std::mutex> lock(mutex_);
        --total_;
        if (--byPeer_[peer] == 0) {
            byPeer_.erase(peer);
        }
    }

private:
    std::mutex mutex_;
    size_t total_ = 0;
    std::map<std::string, size_t> byPeer_;
};

GuardedServer::~GuardedServer() = default;

GuardedServer::GuardedServer(const Gate &gate)
    : gate_(gate), connections_(std::make_unique<Connections>()) {
    // Beyond the connections taken, a few threads more for those refused.
    new_task_queue = [this] { return new ConnectionThreads(gate_.limits.connections + 16); };
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_keep_alive_max_count(1);
    set_read_timeout(gate.limits.readSeconds);
    set_write_timeout(gate.limits.readSeconds);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    const Limits &limits = gate_.limits;
    const std::string peer = peerOf(sock);
    if (!connections_->enter(peer, limits)) {
        refuseAtOnce(sock, "the server has as many connections open as it takes (" +
                               std::to_string(limits.clientConnections) + " a client, " +
                               std::to_string(limits.connections) + " in all)");
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return false;
    }
    struct Leave {
        Connections &connections;
        const std::string &peer;
        ~Leave() { connections.leave(peer); }
    } leave{*connections_, peer};
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.headSeconds);
    std::string received;
    char buffer[4096];
    size_t head = 0;
    bool served = false;
    while ((head = headLength(received)) == 0 && received.size() <= limits.headBytes) {
        if (!ready(sock, POLLIN, deadline)) {
            refuseAndClose(sock, 408,
                           "the request's header did not come within " +
                               std::to_string(limits.headSeconds) + " s",
                           limits);
            break;
        }
        ssize_t n = recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        received.append(buffer, size_t(n));
    }
    if (head != 0 || received.size() > limits.headBytes) {
        Verdict verdict = judgeHead(received.substr(0, head != 0 ? head : received.size()), gate_);
        if (verdict.status != 0) {
            refuseAndClose(sock, verdict.status, verdict.message, limits);
        } else {
            GuardedStream stream(sock, std::move(received), head, verdict, limits);
            bool closed = false;
            served = !stream.refused() && process_request(stream, true, closed, nullptr);
        }
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return served;
}

Bound bindLocal(httplib::Server &server, int port) {
    Bound bound;
    bound.port = port == 0 ? server.bind_to_any_port("127.0.0.1")
                           : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound.port > 0) {
        // The library listens with a backlog of 5: a burst of connections
        // past it waits a second for its SYN again. A second listen() on
        // the socket it made (found by its port) widens the backlog.
        for (int fd = 3; fd < 1024; ++fd) {
            int listening = 0;
            socklen_t size = sizeof listening;
            sockaddr_in where{};
            socklen_t whereSize = sizeof where;
            if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
                listening != 0 &&
                getsockname(fd, reinterpret_cast<sockaddr *>(&where), &whereSize) == 0 &&
                where.sin_family == AF_INET && ntohs(where.sin_port) == bound.port) {
                listen(fd, SOMAXCONN);
            }
        }
        return bound;
    }
    // The library keeps no reason: a second bind tells whether the port is taken.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(uint16_t(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int yes = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int failed = bind(probe, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 ? errno : 0;
    std::string reason = failed == EADDRINUSE ? "in use (port " + std::to_string(port) +
                                                    " is in use; --port 0 picks a free one)"
                         : failed != 0 ? std::strerror(failed)
                                       : "the library could not bind it";
    close(probe);
    bound.failure = "cannot listen on 127.0.0.1 port " + std::to_string(port) + ": " + reason;
    return bound;
}
std::string randomToken() {
    std::random_device device;
    std::string token;
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        uint32_t word = device();
        for (int k = 0; k < 8; ++k, word >>= 4) {
            token += digits[word & 15];
        }
    }
    return token;
}

bool sameText(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are gathered with OR and looked at only after the last byte, so the loop has no
    // early exit. Only unequal lengths return at once.
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

// The size tests want at least one character before the extension, so a file named just ".css"
// gets the fallback. Case matters: "A.JS" does too.
const char *contentType(const std::string &name) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
        return "text/html; charset=utf-8";
    }
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0) {
        return "text/javascript; charset=utf-8";
    }
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0) {
        return "text/css; charset=utf-8";
    }
    return "application/octet-stream";
}

void answerJson(httplib::Response &res, const json &body, int status) {
    res.status = status;
    // Text that is not UTF-8 (a module's names, a file's) shown as U+FFFD
    // rather than failing the answer.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &message) {
    answerJson(res, json{{"error", message}}, status);
}

// Throws a Refusal on a bad body, so it belongs inside the work given to answering.
json requestJson(const httplib::Request &req, const Limits &limits) {
    return boundedJson(req.body, limits.jsonDepth);
}

// The json handler must stand before the std::exception one, which it derives from, or wrong field
// types would answer 500 instead of 400.
void answering(httplib::Response &res, const std::function<void()> &work) {
    try {
        work();
    } catch (const Refusal &refusal) {
        refuse(res, refusal.status, refusal.message);
    } catch (const json::exception &e) {
        refuse(res, 400, std::string("a field of the request has the wrong type: ") + e.what());
    } catch (const std::exception &e) {
        refuse(res, 500, e.what());
    }
}

} // namespace tool
