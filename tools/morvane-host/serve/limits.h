// What the workbench's server takes of a request, judged from its head
// before a byte of its body is read: the head's size and lines, the Host and
// the token, the route and method, the body's framing, size and type. And
// JSON bodies parsed to a bounded depth. No sockets here, so that the rules
// are tested on their own.
#ifndef MORVANE_TOOLS_SERVE_LIMITS_H
#define MORVANE_TOOLS_SERVE_LIMITS_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace tool {

struct Limits {
    size_t headBytes = size_t(16) << 10; // request line, header lines and the blank line
    size_t headerLines = 100;
    // The request line and each header line, their CRLF counted: the most
    // the HTTP library reads of one line.
    size_t lineBytes = 8192;
    size_t jsonBytes = size_t(64) << 10; // a request of the page
    size_t uploadBytes = size_t(32) << 20;
    int jsonDepth = 64;
    int headSeconds = 5;  // from accepting the connection to the head's end
    int readSeconds = 5;  // for each read of the body, and each write
    int bodySeconds = 60; // for the whole body, from the head's end
    // Connections open at once, in all and from one client's address; each
    // has a thread of its own, so that a slow one holds no other.
    size_t connections = 768;
    size_t clientConnections = 512;
};

// What the server checks every request against.
struct Gate {
    Limits limits;
    int port = 0;
    std::string token;
};

// The number of bytes of data that make the head, through its blank line;
// 0 while the head is incomplete.
size_t headLength(const std::string &data);

struct Verdict {
    int status = 0;       // 0: serve it; else refuse with this status
    std::string message;  // for a refusal
    size_t bodyLimit = 0; // the most the body may hold
    bool chunked = false; // the body's length is not known before it is read
};

// The most a request's body may hold, by its method and path: 0 for a GET,
// HEAD or unknown path.
size_t bodyLimit(const std::string &method, const std::string &path, const Limits &limits);

// Judges a complete head (headLength bytes), or the first bytes of one that
// has grown past the limits.
Verdict judgeHead(const std::string &head, const Gate &gate);

// The request body, which must be a JSON object nested no deeper than
// depth (else a Refusal of 400).
nlohmann::json boundedJson(const std::string &body, int depth);

// At most 40 bytes of what a request gave, for an error to echo: cut on a
// character's boundary, and what is not UTF-8 shown as U+FFFD.
std::string shortEcho(const std::string &text);

bool validUtf8(const std::string &text);

// Follows a chunked body's framing as it passes, to count the bytes it
// carries: a chunk's size line (hex digits only, then an extension after
// ';'), its bytes and their CRLF, and after the last chunk the trailer.
class ChunkFraming {
public:
    enum class Verdict { Within, TooLarge, Malformed };

    // TooLarge once the body carries more than bound bytes, Malformed once
    // the framing is not what a chunked body is.
    Verdict pass(const char *data, size_t size, size_t bound);

private:
    enum class Part { Size, Extension, SizeEnd, Bytes, BytesCr, BytesLf, Trailer, Done };
    Part part_ = Part::Size;
    size_t size_ = 0, digits_ = 0, left_ = 0, carried_ = 0, line_ = 0, trailer_ = 0;
};

} // namespace tool

#endif
