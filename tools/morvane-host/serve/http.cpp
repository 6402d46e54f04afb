#include "http.h"

#include "workbench.h"

#include <random>

namespace tool {

using nlohmann::json;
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
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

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
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &message) {
    answerJson(res, json{{"error", message}}, status);
}

json requestJson(const httplib::Request &req) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        throw Refusal{400, "the request body is not a JSON object"};
    }
    return body;
}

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
