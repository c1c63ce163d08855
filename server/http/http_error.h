/*
 * Lets code that handles a request throw its answer as an exception with a status; the two helpers
 * build the 400 and 404 cases, and the caller throws them.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace kelmora::server::http {

// An answer other than success, sent as {"message": ...}.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string &message) : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

inline HttpError badRequest(const std::string &message) { return HttpError(400, message); }
inline HttpError notFound(const std::string &message) { return HttpError(404, message); }

} // namespace kelmora::server::http
