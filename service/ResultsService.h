#pragma once

#include <functional>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogStatus.h"
#include "HttpMessage.h"
#include "HttpServer.h"
#include "RequestLog.h"
#include "ServiceMetrics.h"

namespace quorvel {

// Answers one API route (search, suggest): the raw query string in (after
// "?"), a JSON body out.
// Throws ServiceError for anything the caller got wrong.
using ApiHandler = std::function<std::string(std::string_view rawQuery)>;

// The results service: the page's files under /soft/quorvel/ and the search
// API beside them, served over HTTP on threads of its own.
class ResultsService {
public:
    static constexpr std::string_view BasePath = "/soft/quorvel/";

    // search may be empty: the API then answers 503 (no catalog).
    explicit ResultsService(ApiHandler search = {});
    ~ResultsService();
    ResultsService(const ResultsService&) = delete;
    ResultsService& operator=(const ResultsService&) = delete;

    // Answers GET .../api/suggest (the raw query in, JSON out); without one
    // that route answers 503. Call before start().
    void setSuggest(ApiHandler suggest) { m_suggest = std::move(suggest); }
    // Answers GET .../api/catalog (the generation in use); without one that
    // route answers 503. Call before start().
    void setCatalogInfo(ApiHandler info) { m_catalogInfo = std::move(info); }

    // The catalog's status for GET .../api/health and .../api/metrics;
    // without one, health answers 503. Call before start().
    void setCatalogStatus(CatalogStatusFunction status) { m_status = std::move(status); }

    // A line per request on standard error (off unless set); withQuery adds
    // the query string, which holds what users searched for. Call before start().
    void logRequests(bool withQuery, std::FILE* out = stderr) { m_log.emplace(withQuery, out); }

    // Host names (with or without ":port") that requests may name besides the
    // listening address itself, e.g. the public name of a hosted service.
    // Call before start().
    void allowHosts(std::vector<std::string> hosts);

    // Binds host:port (port 0: the system picks one) and starts serving.
    // Throws std::runtime_error with a readable reason when it cannot listen.
    int start(const std::string& host, int port = 0, const HttpServer::Limits& limits = {});
    void stop();

    int port() const { return m_port; }
    std::string pageUrl() const;
    const HttpServer& server() const { return *m_server; }

    // The routes: one request in, its answer out; never throws.
    HttpResponse answer(const HttpRequest& request) const;

private:
    HttpResponse route(const HttpRequest& request) const;
    HttpResponse serveAsset(const HttpRequest& request) const;
    HttpResponse serveApi(const ApiHandler& api, const HttpRequest& request) const;
    HttpResponse serveHealth() const;
    HttpResponse serveMetrics() const;
    HttpResponse routeCaught(const HttpRequest& request) const;
    bool hostAllowed(const HttpRequest& request) const;

    std::unique_ptr<HttpServer> m_server;
    ApiHandler m_search;
    ApiHandler m_suggest;
    ApiHandler m_catalogInfo;
    CatalogStatusFunction m_status;
    std::optional<RequestLog> m_log;
    mutable ServiceMetrics m_metrics;
    std::vector<std::string> m_allowedHosts;  // as given, lowered
    std::vector<std::string> m_hostHeaders;   // every Host value accepted, made once at start
    std::string m_host;
    int m_port = 0;
};

}  // namespace quorvel
