#include "tools/morvane-host/serve/limits.h"

#include "tools/morvane-host/serve/workbench.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace tool {

namespace {

using nlohmann::json;

enum class Body { Json, Upload };

// The requests that carry a body; every other request is a GET or HEAD.
static const struct PostRoute {
    const char *path;
    Body body;
} postRoutes[] = {
    {/*path=*/"/api/set", /*body=*/Body::Json},
    {/*path=*/"/api/press", /*body=*/Body::Json},
    {/*path=*/"/api/connect", /*body=*/Body::Json},
    {/*path=*/"/api/disconnect", /*body=*/Body::Json},
    {/*path=*/"/api/node", /*body=*/Body::Json},
    {/*path=*/"/api/scene/pick", /*body=*/Body::Json},
    {/*path=*/"/api/scene/save", /*body=*/Body::Json},
    {/*path=*/"/api/preview", /*body=*/Body::Json},
    {/*path=*/"/api/set-file", /*body=*/Body::Upload},
    {/*path=*/"/api/scene/open", /*body=*/Body::Upload},
    {/*path=*/"/api/gradient/import", /*body=*/Body::Upload},
    {/*path=*/"/api/gradient/apply", /*body=*/Body::Json},
    {/*path=*/"/api/gradient/export", /*body=*/Body::Json},
    {/*path=*/"/api/preset", /*body=*/Body::Json},
    {/*path=*/"/api/undo", /*body=*/Body::Json},
    {/*path=*/"/api/redo", /*body=*/Body::Json},
    {/*path=*/"/api/reset", /*body=*/Body::Json},
    {/*path=*/"/api/session/kept", /*body=*/Body::Json},
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return text;
}

std::string trimmed(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

bool sameToken(const std::string &a, const std::string &b) {
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

Verdict refusal(int status, std::string message) {
    Verdict verdict;
    verdict.status = status;
    verdict.message = std::move(message);
    return verdict;
}

struct Head {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> fields; // names in lower case
    size_t lines = 0;

    // Every value of the field, in order.
    std::vector<std::string> all(const std::string &name) const {
        std::vector<std::string> values;
        for (const auto &field : fields) {
            if (field.first == name) {
                values.push_back(field.second);
            }
        }
        return values;
    }
    std::string one(const std::string &name) const {
        std::vector<std::string> values = all(name);
        return values.empty() ? std::string() : values.front();
    }
};

// The head's lines; false when the request line is malformed.
bool parseHead(const std::string &head, Head &out) {
    size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        size_t end = head.find('\n', at);
        std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? head.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            break;
        }
        if (first) {
            size_t space = line.find(' ');
            size_t last = line.rfind(' ');
            if (space == std::string::npos || last == space) {
                return false;
            }
            out.method = line.substr(0, space);
            out.target = line.substr(space + 1, last - space - 1);
            first = false;
            continue;
        }
        ++out.lines;
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            out.fields.emplace_back(lower(trimmed(line.substr(0, colon))),
                                    trimmed(line.substr(colon + 1)));
        }
    }
    return !first;
}

const PostRoute *postRoute(const std::string &path) {
    for (const PostRoute &route : postRoutes) {
        if (path == route.path) {
            return &route;
        }
    }
    return nullptr;
}

} // namespace

size_t bodyLimit(const std::string &method, const std::string &path, const Limits &limits) {
    const PostRoute *route = method == "POST" ? postRoute(path) : nullptr;
    return route == nullptr ? 0 : route->body == Body::Json ? limits.jsonBytes : limits.uploadBytes;
}

size_t headLength(const std::string &data) {
    for (size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 1)) {
        if (at >= 1 && data[at - 1] == '\n') {
            return at + 1;
        }
        if (at >= 2 && data[at - 1] == '\r' && data[at - 2] == '\n') {
            return at + 1;
        }
    }
    return 0;
}

Verdict judgeHead(const std::string &head, const Gate &gate) {
    const Limits &limits = gate.limits;
    Head parsed;
    bool sound = parseHead(head, parsed);
    if (head.size() > limits.headBytes || headLength(head) == 0) {
        return refusal(431, "the request's header is larger than " +
                                std::to_string(limits.headBytes) + " bytes");
    }
    if (parsed.lines > limits.headerLines) {
        return refusal(431, "the request has more than " + std::to_string(limits.headerLines) +
                                " header lines");
    }
    if (!sound) {
        return refusal(400, "the request line is malformed");
    }
    if (parsed.target.size() > limits.targetBytes) {
        return refusal(414, "the request's address is longer than " +
                                std::to_string(limits.targetBytes) + " bytes");
    }
    std::string at = ":" + std::to_string(gate.port);
    std::string host = lower(parsed.one("host"));
    if (parsed.all("host").size() != 1 || (host != "localhost" + at && host != "127.0.0.1" + at)) {
        return refusal(403,
                       "refused: the Host header must be localhost" + at + " or 127.0.0.1" + at);
    }
    std::string path = parsed.target.substr(0, parsed.target.find('?'));
    const PostRoute *route = postRoute(path);
    bool reads = parsed.method == "GET" || parsed.method == "HEAD";
    if (!reads && parsed.method != "POST") {
        return refusal(405, "that method is not taken here");
    }
    if (parsed.method == "POST" && route == nullptr) {
        return refusal(404, "no such page or request");
    }
    if (!reads && !sameToken(parsed.one("x-morvane-token"), gate.token)) {
        return refusal(403, "refused: the request lacks the session's token");
    }

    // The body's framing: one Content-Length of digits, or chunked alone.
    std::vector<std::string> lengths = parsed.all("content-length");
    std::vector<std::string> encodings = parsed.all("transfer-encoding");
    Verdict verdict;
    verdict.bodyLimit = bodyLimit(parsed.method, path, limits);
    verdict.chunked = !encodings.empty();
    unsigned long long length = 0;
    if (verdict.chunked) {
        if (encodings.size() != 1 || lower(encodings[0]) != "chunked" || !lengths.empty()) {
            return refusal(400, "the body's framing is not one the server takes");
        }
    } else if (!lengths.empty()) {
        const std::string &text = lengths[0];
        bool digits =
            lengths.size() == 1 && !text.empty() &&
            std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (!digits) {
            return refusal(400, "the body's length is malformed");
        }
        // Too many digits for a number: larger than any limit.
        if (std::from_chars(text.data(), text.data() + text.size(), length).ec != std::errc()) {
            length = ~0ull;
        }
    }
    bool hasBody = verdict.chunked || length > 0;
    if (reads && hasBody) {
        return refusal(413, "a " + parsed.method + " request takes no body");
    }
    if (length > verdict.bodyLimit) {
        return refusal(413, route->body == Body::Upload
                                ? "the upload is larger than the limit of " +
                                      std::to_string(limits.uploadBytes) + " bytes (--max-upload)"
                                : "the request is larger than the limit of " +
                                      std::to_string(limits.jsonBytes) + " bytes");
    }
    if (!reads) {
        std::string type = lower(trimmed(parsed.one("content-type")));
        type = trimmed(type.substr(0, type.find(';')));
        const char *wanted =
            route->body == Body::Json ? "application/json" : "application/octet-stream";
        if (type != wanted) {
            return refusal(415, path + " takes " + wanted + ", not " +
                                    (type.empty() ? "a body without a type" : shortEcho(type)));
        }
    }
    return verdict;
}

json boundedJson(const std::string &body, int depth) {
    bool tooDeep = false;
    json::parser_callback_t within = [&](int level, json::parse_event_t, json &) {
        tooDeep = tooDeep || level > depth;
        return !tooDeep;
    };
    json parsed = json::parse(body, within, false);
    if (tooDeep) {
        throw Refusal{400, "the request nests deeper than " + std::to_string(depth) + " levels"};
    }
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw Refusal{400, "the request body is not a JSON object"};
    }
    return parsed;
}

std::string shortEcho(const std::string &text) {
    return text.size() <= 40 ? text : text.substr(0, 37) + "...";
}

} // namespace tool
