#pragma once

#include <cstdio>

#include "HttpMessage.h"

namespace quorvel {

// One line a request on standard error, where journald and log tools read
// it: method, path, status and the time to answer, e.g.
//   request GET /soft/quorvel/api/search 200 0.42ms
// The query string holds what users searched for (personal data): it is
// logged only when asked for. Bytes a terminal or a log reader would act on
// are written escaped (\xNN), so a client cannot forge or hide lines.
class RequestLog {
public:
    explicit RequestLog(bool withQuery, std::FILE* out = stderr) : m_withQuery(withQuery), m_out(out) {}

    void write(const HttpRequest& request, int status, double seconds) const;

private:
    bool m_withQuery;
    std::FILE* m_out;
};

}  // namespace quorvel
