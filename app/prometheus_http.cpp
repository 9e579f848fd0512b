/*
 * Fetches one answer from a Prometheus server over HTTP with libcurl, and prepares the server
 * description it needs. The URL check and the auth file reader fill a PrometheusServer beforehand;
 * the request only reads it. Each request uses its own curl handle, so threads share just the
 * one-time library setup. Callbacks running inside the transfer collect the body, enforce its size
 * limit and poll for cancellation. The outcome is then sorted into success or one message naming
 * the host.
 */
#include "app/prometheus_http.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr std::size_t max_auth_file = 4096;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl_global_init is not thread-safe; once, before the first request of any thread.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// `too_large` records why the transfer was stopped; curl's own result would be just a generic
// write error.
struct BodySink {
    std::string* body;
    bool too_large = false;
};

// Returning fewer bytes than were handed over makes libcurl abort. The size is tested before
// appending, so the body never exceeds prometheus_max_body: exactly 33554432 bytes pass, one more
// is refused. Compressed answers arrive here already decoded, so the limit bounds memory and not
// network traffic.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    BodySink& sink = *static_cast<BodySink*>(user);
    std::size_t n = size * count;
    if (sink.body->size() + n > prometheus_max_body) {
        sink.too_large = true;
        return 0; // ends the transfer
    }
    sink.body->append(data, n);
    return n;
}

// A nonzero result aborts the transfer. libcurl calls this regularly while waiting too, so a
// stalled server does not hold up cancellation until the timeout.
int cancel_when_set(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancel && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

std::string encoded(CURL* curl, const std::string& text) {
    // Escapes all but letters, digits and `-._~`: `rate(x[5m])` becomes `rate%28x%5B5m%5D`. For
    // length 0 curl measures the text itself, which works because data() ends in a NUL.
    char* e = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

// Builds messages from the host and curl's fixed texts only, so no credentials can slip in.
std::string failure_text(const PrometheusServer& server, CURLcode code) {
    const std::string& host = server.host;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "no answer from " + host + " in " +
               std::to_string(prometheus_total_timeout_ms / 1000) + " s";
    case CURLE_COULDNT_CONNECT:
        return host + " refused the connection";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "cannot resolve " + host;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "the certificate of " + host + " is not trusted";
    default:
        return host + ": " + curl_easy_strerror(code);
    }
}

// The first line, without trailing blanks.
std::string first_line(const std::string& text) {
    // Without a newline find() gives npos, and the whole text is taken.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

} // namespace

// Writes to `server` only after all checks have passed, so a refused URL leaves it unchanged. The
// scheme must be in lower case.
bool set_server_url(PrometheusServer& server, std::string_view url, std::string& error) {
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = url.substr(7);
    else if (url.starts_with("https://"))
        rest = url.substr(8);
    else {
        error = "--prometheus needs an http:// or https:// URL";
        return false;
    }
    // Ends at the first `/`, `?` or `#`, so an `@` further on in the path is not mistaken for
    // credentials.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) {
        // The URL would carry the secret in argv, where every user of the host can read it.
        error = "--prometheus URL must not hold credentials; use --prometheus-auth=FILE";
        return false;
    }
    if (authority.empty()) {
        error = "--prometheus URL has no host";
        return false;
    }
    std::string_view path = rest.substr(authority.size());
    // prometheus_get appends its own path and query to this URL, so neither a query nor a fragment
    // may already be there.
    if (path.find_first_of("?#") != std::string_view::npos) {
        error = "--prometheus URL must not hold a query";
        return false;
    }
    while (path.ends_with('/')) path.remove_suffix(1);
    server.host = std::string(authority);
    server.url =
        std::string(url.substr(0, url.size() - rest.size())) + server.host + std::string(path);
    return true;
}

bool load_server_auth(PrometheusServer& server, const std::string& path, std::string& error) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps a FIFO
    // without a writer from hanging the open. The later checks use this descriptor and not the
    // path, so the file examined is the one read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open --prometheus-auth file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Closes the descriptor on each return below.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "--prometheus-auth file " + path + " is no regular file";
        return false;
    }
    // Any permission bit for group or others is enough: mode 0640 is refused, 0600 passes.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        error = "--prometheus-auth file " + path +
                " is open to other users; make it readable by its owner only (chmod 600)";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = "--prometheus-auth file " + path + " belongs to another user";
        return false;
    }
    std::string text(max_auth_file, '\0');
    ssize_t n = ::read(fd, text.data(), text.size());
    if (n < 0) {
        error = "cannot read --prometheus-auth file " + path;
        return false;
    }
    // Cuts the NUL padding of the buffer, which would otherwise end up in a secret without a
    // newline.
    text.resize(static_cast<std::size_t>(n));
    std::string secret = first_line(text);
    if (secret.empty()) {
        error = "--prometheus-auth file " + path + " is empty";
        return false;
    }
    // user:password, or a token (tokens hold no ':').
    if (secret.find(':') != std::string::npos)
        server.credentials = std::move(secret);
    else
        server.bearer = std::move(secret);
    return true;
}

HttpAnswer prometheus_get(const PrometheusServer& server, const std::string& path,
                          std::initializer_list<std::pair<const char*, std::string>> parameters,
                          const std::atomic<bool>* cancel) {
    init_curl_once();
    HttpAnswer answer;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        answer.error = "cannot start an HTTP request";
        return answer;
    }
    CURL* c = curl.get();
    std::string url = server.url + path;
    // The first parameter follows `?`, later ones `&`: query=up and time=5 give
    // `?query=up&time=5`. Only values are escaped, so names must already be fit for a URL.
    char separator = '?';
    for (const auto& [name, value] : parameters) {
        url += separator;
        url += name;
        url += '=';
        url += encoded(c, value);
        separator = '&';
    }
    // Points into `answer`, which therefore has to outlive the transfer.
    BodySink sink{&answer.body};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // a worker thread: no SIGALRM for the resolver
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, prometheus_connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, prometheus_total_timeout_ms);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // gzip where the server offers it
    if (cancel) {
        // libcurl skips the progress callback unless this is switched off.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancel_when_set);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate match the host name, beside the chain check above.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.ca_file.c_str());
    // libcurl keeps only a pointer to the header list, so its owner is declared out here to live
    // through the transfer. The strings in it are copied, so `header` may end with its block.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    // Basic credentials win if both kinds are set; load_server_auth fills just one per call.
    if (!server.credentials.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERPWD, server.credentials.c_str());
    } else if (!server.bearer.empty()) {
        std::string header = "Authorization: Bearer " + server.bearer;
        headers.reset(curl_slist_append(nullptr, header.c_str()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    // The order matters: an oversized answer also gives a curl error, so it is tested first, and
    // the status counts only once the transfer has succeeded. An error status is no curl error
    // here, so its body stays in the answer. Redirects are not followed: a 302 is reported as
    // `answered HTTP 302`.
    if (sink.too_large) {
        answer.error = "the answer of " + server.host + " is larger than " +
                       std::to_string(prometheus_max_body >> 20) + " MiB";
    } else if (code != CURLE_OK) {
        answer.error = failure_text(server, code);
    } else if (answer.status == 401 || answer.status == 403) {
        answer.error =
            server.host + " refused the credentials (HTTP " + std::to_string(answer.status) + ")";
    } else if (answer.status < 200 || answer.status >= 300) {
        answer.error = server.host + " answered HTTP " + std::to_string(answer.status);
    } else {
        answer.ok = true;
    }
    return answer;
}
