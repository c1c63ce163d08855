#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmora::server::http {

// One request as the routes see it: fully read, its path already decoded
// and checked (valid UTF-8, no NUL), the query still raw.
struct HttpRequest {
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

// One answer: a whole body, or a streamed one (`next` fills the next piece
// and returns false after the last one; it runs on a worker thread).
struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::function<bool(std::string &chunk)> next;
    // Kept alive until a streamed answer has been written (the request's
    // context and its database connection).
    std::shared_ptr<void> keepAlive;

    void setHeader(std::string name, std::string value);
};

// Case-insensitive ASCII comparison of header names.
bool sameHeaderName(std::string_view a, std::string_view b);

} // namespace kelmora::server::http
