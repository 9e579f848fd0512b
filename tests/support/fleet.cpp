/*
 * Runs a small monitoring fleet on the loopback address for tests: exporter processes that read
 * counter files written here, a Prometheus server that scrapes them, and an in-process HTTP server
 * whose answers the test supplies. A feeder thread keeps rewriting the hosts' counter files; the
 * exporters turn them into metrics, and the query API shows when the targets have been scraped.
 * Each child process is tracked by a pid that returns to -1 once it is reaped, so stopping twice
 * is harmless and a stopped one can start again on its old port. The feeder and the test's own
 * thread both touch a host's counters, so a mutex guards them.
 */
#include "support/fleet.h"

#include "support/child_start.h"
#include "support/e2e.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// Monotonic, so changes to the wall clock do not disturb the deadlines; only differences between
// two readings mean something.
double now_seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Bounds each single read or send, not the whole exchange. On Linux the send timeout also bounds
// connect, which is why connect_local sets it before connecting.
void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int connect_local(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    set_timeouts(fd, 2);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a peer that has gone away
// into a false result instead of a SIGPIPE that would end the test binary.
bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer closes, which is how an HTTP/1.0 answer ends. An error or a timeout ends it
// too, and the caller gets whatever had arrived by then.
std::string read_all(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Starts a program with its output in log_path; it dies with the test binary.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log_path) {
    std::vector<char*> args = argv_of(argv); // the child must not allocate (child_start.h)
    pid_t pid = fork();
    // The parent leaves here, with -1 if the fork failed; everything below runs in the child.
    if (pid != 0) return pid;
    // Survives the exec. Linux sends the signal when the thread that forked ends, so spawn has to
    // be called from a thread that outlives the program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Appending keeps the output of an earlier run when the same host or server is started again.
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    execvp(args[0], args.data());
    // Reached only if the exec failed. _exit skips the exit handlers and buffered output inherited
    // from the test binary.
    _exit(127);
}

void end_process(pid_t& pid) {
    // kill with 0 or -1 would signal a whole group of processes, not one child.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) { // 10 s for a clean stop, then no more waiting
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        pause_ms(100);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

// Binding to port 0 lets the kernel choose, and getsockname tells which port it took. The socket
// is closed again so that the program started later can bind that number.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// Returns the status code, or 0 when there was no connection or no readable status line; the body
// is set only when a status was read. Asking with HTTP/1.0 keeps the answer free of chunked
// encoding, so all that follows the blank line is the body as it is.
int local_get(int port, const std::string& path, std::string* body) {
    int fd = connect_local(port);
    if (fd < 0) return 0;
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string answer = write_all(fd, request.data(), request.size()) ? read_all(fd) : "";
    close(fd);
    int status = 0;
    if (std::sscanf(answer.c_str(), "HTTP/%*s %d", &status) != 1) return 0;
    size_t at = answer.find("\r\n\r\n");
    if (body) *body = at == std::string::npos ? "" : answer.substr(at + 4);
    return status;
}

bool wait_for_ok(int port, const std::string& path, double timeout_seconds) {
    double until = now_seconds() + timeout_seconds;
    while (now_seconds() < until) {
        if (local_get(port, path) == 200) return true;
        pause_ms(100);
    }
    return false;
}

FakeHost::FakeHost(std::vector<FakeInterface> interfaces, bool detailed_metrics)
    : dir_("ifpulse-host"), interfaces_(std::move(interfaces)), detailed_(detailed_metrics),
      port_(free_port()) {
    // The counter file has to be in place before start(), which waits until the exporter answers a
    // request for its metrics.
    mkdir((dir_.path() + "/proc").c_str(), 0755);
    mkdir((dir_.path() + "/proc/net").c_str(), 0755);
    write_counters(0);
    start();
}

FakeHost::~FakeHost() {
    stop();
}

void FakeHost::start() {
    if (pid_ > 0) return;
    // Only the netdev collector, from the file rather than netlink (which would show this
    // machine's own interfaces): net/dev is the one procfs file it reads.
    std::vector<std::string> argv{"prometheus-node-exporter",
                                  "--collector.disable-defaults",
                                  "--collector.netdev",
                                  "--no-collector.netdev.netlink",
                                  "--path.procfs=" + dir_.path() + "/proc",
                                  "--web.listen-address=" + instance()};
    if (detailed_) argv.push_back("--collector.netdev.enable-detailed-metrics");
    pid_ = spawn(argv, dir_.path() + "/exporter.log");
    wait_for_ok(port_, "/metrics");
}

void FakeHost::stop() {
    end_process(pid_);
}

// Each rated counter is its base plus rate times elapsed seconds, cut to a whole number. With
// start 5000 and rate 2.5, second 4 gives 5010. After a reset at second 10 the base is 0 and time
// counts from there, so second 12 gives 5.
void FakeHost::write_counters(double seconds) {
    std::lock_guard lock(mutex_);
    double since = reset_at_ >= 0 ? seconds - reset_at_ : seconds;
    std::string text = counter_file_header;
    for (const FakeInterface& i : interfaces_) {
        unsigned long long base = reset_at_ >= 0 ? 0 : i.start;
        auto at = [&](double rate) { return base + static_cast<unsigned long long>(rate * since); };
        // Kernel column order: eight receive counters, then eight transmit ones. The fifo, frame
        // and carrier columns hold the bare base, so they stay constant between writes and drop to
        // 0 only with a reset.
        text += counter_line(i.name, {1000, 10, at(i.rx_errs_per_s), at(i.rx_drop_per_s), base,
                                      base, 0, 0, 2000, 20, at(i.tx_errs_per_s),
                                      at(i.tx_drop_per_s), base, 0, base, 0});
    }
    std::string path = dir_.path() + "/proc/net/dev";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the rename puts it in place; the exporter sees the old contents or the new, never a part.
    std::ofstream(path + ".new") << text;
    rename((path + ".new").c_str(), path.c_str());
}

// Only notes the time; the counters fall at the next write_counters. The argument must be on the
// same time scale as the one passed there.
void FakeHost::reset_counters(double seconds) {
    std::lock_guard lock(mutex_);
    reset_at_ = seconds;
}

FakePrometheus::FakePrometheus(std::vector<std::string> targets)
    : dir_("ifpulse-prometheus"), port_(free_port()) {
    std::string list;
    // Builds a quoted YAML list: a:1 and b:2 become 'a:1', 'b:2'.
    for (const std::string& t : targets) list += (list.empty() ? "'" : ", '") + t + "'";
    std::ofstream(dir_.file("prometheus.yml")) << "global:\n"
                                                  "  scrape_interval: 1s\n"
                                                  "  evaluation_interval: 1s\n"
                                                  "scrape_configs:\n"
                                                  "  - job_name: node\n"
                                                  "    static_configs:\n"
                                                  "      - targets: ["
                                               << list << "]\n";
}

FakePrometheus::~FakePrometheus() {
    stop();
}

// Makes a throwaway CA and a server certificate signed by it, so a client that is given ca.pem can
// verify the server. The address goes into subjectAltName because clients match an IP there. Call
// it before start(), which reads tls_ when it builds the command line; if any openssl step fails,
// tls_ stays as it was.
bool FakePrometheus::serve_tls() {
    const std::string& d = dir_.path();
    std::string commands =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=fleet-test-ca"
        " -keyout ca.key -out ca.pem && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1"
        " -keyout server.key -out server.csr && printf 'subjectAltName=IP:127.0.0.1\\n' > san"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile san -out server.pem";
    if (std::system(("(" + commands + ") >" + d + "/openssl.log 2>&1").c_str()) != 0) return false;
    std::ofstream(dir_.file("web.yml")) << "tls_server_config:\n  cert_file: " << d
                                        << "/server.pem\n  key_file: " << d << "/server.key\n";
    tls_ = true;
    return true;
}

bool FakePrometheus::start() {
    if (pid_ <= 0) {
        std::vector<std::string> argv{"prometheus", "--config.file=" + dir_.file("prometheus.yml"),
                                      "--storage.tsdb.path=" + dir_.file("data"),
                                      "--web.listen-address=127.0.0.1:" + std::to_string(port_)};
        if (tls_) argv.push_back("--web.config.file=" + dir_.file("web.yml"));
        pid_ = spawn(argv, dir_.file("prometheus.log"));
    }
    // The readiness page can be asked only over plain HTTP here. With TLS an accepted connection
    // counts as started, which shows that the server listens, not that it is ready to answer
    // queries.
    if (!tls_) return wait_for_ok(port_, "/-/ready", 30);
    double until = now_seconds() + 30;
    while (now_seconds() < until) {
        int fd = connect_local(port_);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        pause_ms(100);
    }
    return false;
}

void FakePrometheus::stop() {
    end_process(pid_);
}

// Asks how many targets were up at their last scrape. The count must be at least 1, since count()
// over no series gives an empty result instead of 0. The request is plain HTTP, so this does not
// work after serve_tls().
bool FakePrometheus::wait_for_up(int up, double timeout_seconds) {
    double until = now_seconds() + timeout_seconds;
    // The API gives a sample as a time and a quoted value, as in [1700000000,"3"], so the closing
    // bracket ties the match to the value.
    std::string want = "\"" + std::to_string(up) + "\"]";
    while (now_seconds() < until) {
        std::string body;
        if (local_get(port_, "/api/v1/query?query=count(up%3D%3D1)", &body) == 200 &&
            body.find(want) != std::string::npos)
            return true;
        pause_ms(200);
    }
    return false;
}

// Holds plain pointers, so the hosts must outlive the feeder. Writing every 200 ms gives the
// counters several steps within each one-second scrape.
CounterFeeder::CounterFeeder(std::vector<FakeHost*> hosts)
    : hosts_(std::move(hosts)), start_(now_seconds()) {
    thread_ = std::thread([this] {
        while (!stopping_) {
            for (FakeHost* h : hosts_) h->write_counters(seconds());
            pause_ms(200);
        }
    });
}

CounterFeeder::~CounterFeeder() {
    stopping_ = true;
    thread_.join();
}

double CounterFeeder::seconds() const {
    return now_seconds() - start_;
}

TestHttpServer::TestHttpServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Listening before the thread exists lets clients connect as soon as the constructor returns;
    // they wait in the backlog until serve() accepts them.
    listen(listener_, 16);
    socklen_t size = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
    stopping_ = true;
    // The accepting thread goes first because it adds to connections_; only then is the list
    // stable enough to walk. An answer_ that does not return holds up the destructor here.
    thread_.join();
    for (std::thread& t : connections_) t.join();
    close(listener_);
}

std::vector<SeenRequest> TestHttpServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // Wakes every 100 ms to look at stopping_; a bare accept would block until the next client
        // came.
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A thread per connection, so that a slow answer does not hold up other clients.
        connections_.emplace_back([this, fd] {
            set_timeouts(fd, 2);
            // Read byte by byte so that nothing after the blank line is consumed. A client that
            // closes or stays silent for 2 s ends the loop too, and its partial head is still
            // recorded and answered.
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) head += c;
            {
                // Recorded before the answer is sent, so a client that has its answer will find
                // its request in requests(). The lock ends with this block and is not held while
                // answer_ runs.
                std::lock_guard lock(mutex_);
                requests_.push_back({head});
            }
            answer_(fd, head, stopping_);
            close(fd);
        });
    }
}

void write_http_answer(int fd, int status, const std::string& body,
                       const std::string& content_type) {
    std::string head =
        "HTTP/1.0 " + std::to_string(status) + " Test\r\nContent-Type: " + content_type +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (write_all(fd, head.data(), head.size())) write_all(fd, body.data(), body.size());
}

// Passes on only the path and query: "GET /a?b HTTP/1.1" asks the upstream for /a?b with a fresh
// HTTP/1.0 GET, without the client's own headers. The upstream's answer goes back unchanged,
// status line and headers included.
void relay_http(int fd, const std::string& head, int upstream_port) {
    size_t end = head.find("\r\n");
    std::string line = head.substr(0, end);
    std::string path = line.substr(line.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    int up = connect_local(upstream_port);
    if (up < 0) return write_http_answer(fd, 502, "no upstream", "text/plain");
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string answer = write_all(up, request.data(), request.size()) ? read_all(up) : "";
    close(up);
    write_all(fd, answer.data(), answer.size());
}
