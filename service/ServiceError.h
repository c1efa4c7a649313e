#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

// What went wrong, in the terms the service answers with. HttpErrors maps each
// kind to its status code in one place.
enum class ErrorKind {
    BadParameter,       // a request parameter is malformed or unknown
    BadRequest,         // the request itself is malformed (e.g. two Host headers)
    RequestTooLarge,    // the query is longer than the service accepts
    NotFound,
    MethodNotAllowed,
    ForeignHost,        // the request names another host (DNS rebinding)
    CatalogUnavailable, // the catalog cannot be read, or the search cluster does not answer
    NotImplemented,     // this service's search engine cannot answer that route
    Internal,
};

class ServiceError : public std::runtime_error {
public:
    ServiceError(ErrorKind kind, const std::string& message, std::string parameter = {})
        : std::runtime_error(message), m_kind(kind), m_message(message), m_parameter(std::move(parameter)) {}

    ErrorKind kind() const { return m_kind; }
    // The whole message: what() ends at a NUL, and a message quoting what
    // a client sent may hold one (area=%00...).
    const std::string& message() const { return m_message; }
    // The request parameter at fault, for BadParameter; empty otherwise.
    const std::string& parameter() const { return m_parameter; }

private:
    ErrorKind m_kind;
    std::string m_message;
    std::string m_parameter;
};

}  // namespace quorvel
