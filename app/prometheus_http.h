#pragma once
// One GET of a Prometheus server's HTTP API, bounded in time and size. No display needed.
#include <atomic>
#include <string>
#include <string_view>

constexpr long prometheus_connect_timeout_ms = 2000;
// The whole request: a sample is due every second, and a server that takes longer than two is
// reported rather than waited for (the figures shown go stale meanwhile).
constexpr long prometheus_total_timeout_ms = 2000;
// The largest answer read; a larger one is refused (a top-N sample is a few KiB).
constexpr std::size_t prometheus_max_body = std::size_t{32} << 20;

// Where the fleet's server is and how to reach it. The secret lives here only.
struct PrometheusServer {
    std::string url;         // http(s)://host[:port][/prefix], without a trailing '/'
    std::string host;        // host[:port] of the url, for messages
    std::string credentials; // "user:password" for basic auth; empty: none
    std::string bearer;      // a bearer token; empty: none
    std::string ca_file;     // empty: the system's trust store
};

// Checks an http or https URL without credentials; fills url and host. False with a message.
bool set_server_url(PrometheusServer& server, std::string_view url, std::string& error);

// Reads an auth file: "user:password" or a bearer token on its first line. The file must be a
// regular file readable by its owner alone. False with a message that holds no secret.
bool load_server_auth(PrometheusServer& server, const std::string& path, std::string& error);

struct HttpAnswer {
    bool ok = false;   // a 2xx answer read whole
    long status = 0;   // the HTTP status, 0 when none came
    std::string body;  // the answer (also that of an error status, which holds the reason)
    std::string error; // why not ok, naming the host and never the secret
};

// GET url + path + "?" + the form-encoded parameters (name, value, name, value...). Set,
// `cancel` ends the request early (the program is ending).
HttpAnswer prometheus_get(const PrometheusServer& server, const std::string& path,
                          std::initializer_list<std::pair<const char*, std::string>> parameters,
                          const std::atomic<bool>* cancel = nullptr);
