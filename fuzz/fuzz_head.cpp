// Arbitrary bytes as what a client sends the workbench: the head judged as
// the gate judges it, and a chunked body's framing followed however the
// reads cut it; the echo of any text is whole UTF-8.
#include "tools/morvane-host/serve/limits.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    tool::Gate gate;
    gate.port = 8642;
    gate.token = std::string(64, 'a');
    gate.limits.uploadBytes = 4096;
    size_t head = tool::headLength(bytes);
    tool::Verdict verdict = tool::judgeHead(bytes.substr(0, head != 0 ? head : bytes.size()), gate);
    if (verdict.status == 0 &&
        verdict.bodyLimit > std::max(gate.limits.jsonBytes, gate.limits.uploadBytes)) {
        std::abort();
    }
    // The body, whole and in reads of a size the first byte gives.
    std::string body = bytes.substr(head);
    tool::ChunkFraming whole, cut;
    tool::ChunkFraming::Verdict once = whole.pass(body.data(), body.size(), 4096);
    size_t step = body.empty() ? 1 : size_t(static_cast<unsigned char>(body[0]) % 7 + 1);
    tool::ChunkFraming::Verdict read = tool::ChunkFraming::Verdict::Within;
    for (size_t at = 0; at < body.size() && read == tool::ChunkFraming::Verdict::Within;
         at += step) {
        read = cut.pass(body.data() + at, std::min(step, body.size() - at), 4096);
    }
    if (once != read) {
        std::abort();
    }
    if (!tool::validUtf8(tool::shortEcho(bytes))) {
        std::abort();
    }
    return 0;
}
