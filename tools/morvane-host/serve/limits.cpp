/*
 * Judges a request from its first bytes, before the HTTP library sees it, and checks the body that
 * follows. headLength tells whoever reads the connection when the head is complete; judgeHead then
 * splits it into fields and returns the first refusal that applies, or a verdict carrying the
 * body's bound. One route table supplies both that bound and the content type a POST must have. A
 * chunked body has no length to judge beforehand, so ChunkFraming follows it piece by piece and
 * keeps its place between calls. boundedJson and the UTF-8 helpers handle the content: nesting,
 * validity and short echoes for messages.
 */
#include "tools/morvane-host/serve/limits.h"

#include "tools/morvane-host/serve/workbench.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace tool {

namespace {

using nlohmann::json;

// Selects both the size limit (jsonBytes or uploadBytes) and the content type that judgeHead
// demands.
enum class Body { Json, Upload };

// The requests that carry a body; every other request is a GET or HEAD.
static const struct PostRoute {
    // Compared whole and case-sensitively, with the query already cut off. A POST to a path
    // missing from this table gets 404 from judgeHead and never reaches the library's handlers.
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
    // Taken as unsigned char because tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return text;
}

std::string trimmed(const std::string &text) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Runs through the shared length without stopping at a difference, so the time taken does not tell
// how much of the token matched. Unequal lengths start differ at 1, which no later step can clear.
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
    // Header lines after the request line, counted even when they have no colon and so add no
    // field.
    size_t lines = 0;
    size_t requestLine = 0, longestField = 0; // their line ends counted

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
    // The first value, or an empty text when the field is absent. Where a repeated field matters,
    // as for Host and the body's framing, judgeHead counts the values from all() instead.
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
        // Measured before the line end is stripped: "Host: a" with CRLF counts 9 bytes. A last
        // line without a line feed runs to the end of the head, as happens when reading stopped at
        // the size limit.
        size_t length = (end == std::string::npos ? head.size() : end + 1) - at;
        at += length;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            break;
        }
        if (first) {
            size_t space = line.find(' ');
            size_t last = line.rfind(' ');
            // Two separate spaces are needed. The target is all that lies between the first and
            // the last, so "GET /a?b HTTP/1.1" gives "/a?b".
            if (space == std::string::npos || last == space) {
                return false;
            }
            out.requestLine = length;
            out.method = line.substr(0, space);
            out.target = line.substr(space + 1, last - space - 1);
            first = false;
            continue;
        }
        ++out.lines;
        out.longestField = std::max(out.longestField, length);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            out.fields.emplace_back(lower(trimmed(line.substr(0, colon))),
                                    trimmed(line.substr(colon + 1)));
        }
    }
    // Still true when the head is empty or begins with a blank line, so no request line was found.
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

// 0 means that no body is allowed: any method but POST, or a path outside the table.
size_t bodyLimit(const std::string &method, const std::string &path, const Limits &limits) {
    const PostRoute *route = method == "POST" ? postRoute(path) : nullptr;
    return route == nullptr ? 0 : route->body == Body::Json ? limits.jsonBytes : limits.uploadBytes;
}

// Counts the blank line in, and takes it as LF or CRLF. "GET / HTTP/1.1" with CRLF twice is 14 + 4
// = 18 bytes: the line feed at 17 follows a CR at 16 and a line feed at 15. 0 means the blank line
// has not come yet, so the caller reads on.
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

// The order of the checks decides which status a request with several faults gets. Later steps
// lean on earlier ones: past the 404 a POST has a route, and past the body check a GET or HEAD has
// length 0.
Verdict judgeHead(const std::string &head, const Gate &gate) {
    const Limits &limits = gate.limits;
    Head parsed;
    // The result is held back until the size checks are done, so that a head cut off at the limit
    // is answered 431 rather than 400.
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
    if (parsed.requestLine > limits.lineBytes) {
        return refusal(414, "the request line is longer than " + std::to_string(limits.lineBytes) +
                                " bytes");
    }
    if (parsed.longestField > limits.lineBytes) {
        return refusal(431, "a header line is longer than " + std::to_string(limits.lineBytes) +
                                " bytes");
    }
    std::string at = ":" + std::to_string(gate.port);
    std::string host = lower(parsed.one("host"));
    if (parsed.all("host").size() != 1 || (host != "localhost" + at && host != "127.0.0.1" + at)) {
        return refusal(403,
                       "refused: the Host header must be localhost" + at + " or 127.0.0.1" + at);
    }
    std::string path = parsed.target.substr(0, parsed.target.find('?'));
    const PostRoute *route = postRoute(path);
    // GET and HEAD need neither a token nor a content type below, but may not bring a body.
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
    // Content-Length and Transfer-Encoding together could place the body's end differently for two
    // readers, so the pair is refused, as are a repeated length and a list such as "gzip,
    // chunked".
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
            // from_chars leaves length at 0 when the number does not fit, which would pass for an
            // empty body. 99999999999999999999 is such a number.
            length = ~0ull;
        }
    }
    // A Content-Length of 0 counts as no body, while chunked framing counts as one even if it
    // would turn out empty.
    bool hasBody = verdict.chunked || length > 0;
    if (reads && hasBody) {
        return refusal(413, "a " + parsed.method + " request takes no body");
    }
    // A chunked body has length 0 here and is held to bodyLimit while it arrives. route is not
    // null inside: a GET or HEAD with a length above 0 has already been refused.
    if (length > verdict.bodyLimit) {
        return refusal(413, route->body == Body::Upload
                                ? "the upload is larger than the limit of " +
                                      std::to_string(limits.uploadBytes) + " bytes (--max-upload)"
                                : "the request is larger than the limit of " +
                                      std::to_string(limits.jsonBytes) + " bytes");
    }
    if (!reads) {
        std::string type = lower(trimmed(parsed.one("content-type")));
        // Parameters are dropped, so "application/json; charset=utf-8" is taken as
        // "application/json".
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
    // The parser calls this with the current level at each event; in {"a":[1]} the 1 is met at
    // level 2. Once tooDeep is set it stays set, and nothing further is kept.
    json::parser_callback_t within = [&](int level, json::parse_event_t, json &) {
        tooDeep = tooDeep || level > depth;
        return !tooDeep;
    };
    // The last argument turns exceptions off: malformed text comes back as a discarded value.
    json parsed = json::parse(body, within, false);
    // Tested first, since what the callback rejected is missing from parsed, which says nothing
    // reliable about the body.
    if (tooDeep) {
        throw Refusal{400, "the request nests deeper than " + std::to_string(depth) + " levels"};
    }
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw Refusal{400, "the request body is not a JSON object"};
    }
    return parsed;
}

namespace {

// The length of the UTF-8 character at text[at], or 0 when none starts there.
size_t characterAt(const std::string &text, size_t at) {
    // The caller must pass at below text.size(); the lead byte is read without a check.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms; 0x80 to 0xbf are
    // continuation bytes and cannot lead.
    size_t size = lead >= 0xc2 && lead <= 0xdf   ? 2
                  : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                 : 0;
    if (size == 0 || at + size > text.size()) {
        return 0;
    }
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    unsigned char second = byte(at + 1);
    unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (second < low || second > high) {
        return 0;
    }
    for (size_t i = 2; i < size; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            return 0;
        }
    }
    return size;
}

} // namespace

bool validUtf8(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        size_t size = characterAt(text, at);
        if (size == 0) {
            return false;
        }
        at += size;
    }
    return true;
}

// At most 40 bytes, never cut inside a character. Each byte that starts no valid character becomes
// a three-byte U+FFFD, so the limit applies to the text shown: 14 such bytes grow to 42 and come
// out as 12 marks and "...".
std::string shortEcho(const std::string &text) {
    std::string shown;
    std::vector<size_t> ends; // where each character of shown ends
    for (size_t at = 0; at < text.size();) {
        size_t size = characterAt(text, at);
        shown += size == 0 ? std::string("\xef\xbf\xbd") : text.substr(at, size);
        ends.push_back(shown.size());
        at += size == 0 ? 1 : size;
    }
    if (shown.size() <= 40) {
        return shown;
    }
    size_t keep = 0;
    for (size_t end : ends) {
        // The ends ascend, so the last one within 37 wins and leaves room for the three dots. With
        // 21 two-byte characters, 42 bytes, it keeps 36.
        keep = end <= 37 ? end : keep;
    }
    return shown.substr(0, keep) + "...";
}

// The state lives in the members because a piece may end anywhere, even between a CR and its LF.
// Each byte must be passed once and in order. Within means that nothing is wrong so far, not that
// the body is complete.
ChunkFraming::Verdict ChunkFraming::pass(const char *data, size_t size, size_t bound) {
    // Longer framing lines than any client needs, and a trailer past a head's size.
    const size_t longestLine = 1024, longestTrailer = size_t(16) << 10;
    for (size_t i = 0; i < size; ++i) {
        char ch = data[i];
        switch (part_) {
        case Part::Bytes: {
            // left_ is above 0 here, since a chunk of size 0 goes to the trailer, so n is at least
            // 1. The loop's own ++i makes up the last step: with left_ 5 and 3 bytes at hand,
            // left_ becomes 2 and the next call goes on from there.
            size_t n = std::min(left_, size - i);
            left_ -= n;
            i += n - 1;
            part_ = left_ == 0 ? Part::BytesCr : Part::Bytes;
            continue;
        }
        case Part::BytesCr:
            if (ch != '\r') {
                return Verdict::Malformed;
            }
            part_ = Part::BytesLf;
            continue;
        case Part::BytesLf:
            if (ch != '\n') {
                return Verdict::Malformed;
            }
            part_ = Part::Size;
            size_ = digits_ = line_ = 0;
            continue;
        case Part::Trailer:
            // Header lines, then a blank line; the library reads no further.
            if (++trailer_ > longestTrailer) {
                return Verdict::TooLarge;
            }
            if (ch == '\n') {
                // line_ counts the characters of the current trailer line without CR, so 0 at a
                // line feed means the blank line that ends the body.
                part_ = line_ == 0 ? Part::Done : Part::Trailer;
                line_ = 0;
            } else if (ch != '\r') {
                ++line_;
            }
            continue;
        case Part::Done:
            return Verdict::Within;
        default:
            break;
        }
        // A size line: digits, an extension after ';', CRLF.
        if (++line_ > longestLine) {
            return Verdict::Malformed;
        }
        bool hex = std::isxdigit(static_cast<unsigned char>(ch)) != 0;
        if (part_ == Part::Size && hex) {
            // Sixteen hex digits fill 64 bits; leading zeros count towards them too.
            if (++digits_ > 16) {
                return Verdict::Malformed;
            }
            // "1a" gives 1, then 1 * 16 + 10 = 26. The bound is tested at each digit, before the
            // line is complete.
            size_ = size_ * 16 + size_t(std::isdigit(static_cast<unsigned char>(ch))
                                            ? ch - '0'
                                            : std::tolower(ch) - 'a' + 10);
            if (size_ > bound) {
                return Verdict::TooLarge;
            }
        } else if (part_ == Part::Size && digits_ > 0 && ch == ';') {
            // Needs a digit before it. From here the text is skipped up to the CR, and hex digits
            // in it no longer change size_.
            part_ = Part::Extension;
        } else if ((part_ == Part::Size && digits_ > 0) || part_ == Part::Extension) {
            if (ch == '\r') {
                part_ = Part::SizeEnd;
            } else if (part_ == Part::Size || ch == '\n') {
                return Verdict::Malformed;
            }
        } else if (part_ == Part::SizeEnd && ch == '\n') {
            // Adds up the announced sizes, so an oversized body is refused before the chunk's data
            // is read. With a bound of 100, chunks of 3c (60) and 32 (50) fail at the second size
            // line, at 110.
            if ((carried_ += size_) > bound) {
                return Verdict::TooLarge;
            }
            left_ = size_;
            line_ = 0;
            part_ = size_ == 0 ? Part::Trailer : Part::Bytes;
        } else {
            // Reached by a size line that does not start with a digit, or by a CR without its line
            // feed.
            return Verdict::Malformed;
        }
    }
    return Verdict::Within;
}

} // namespace tool
