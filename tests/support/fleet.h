#pragma once
// A real fleet on 127.0.0.1 for the end-to-end tests: node_exporter processes that read fake
// procfs trees whose net/dev the test rewrites, a Prometheus server that scrapes them every
// second, and a small HTTP server of the test's own for the answers no real server gives.
#include "support/temp_dir.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP port on 127.0.0.1 that nothing listens on (bound and released).
int free_port();
// The status of GET http://127.0.0.1:port/path (0 when no answer came within 2 s) and the body.
int local_get(int port, const std::string& path, std::string* body = nullptr);
// Waits until local_get answers 200.
bool wait_for_ok(int port, const std::string& path, double timeout_seconds = 20);

// One interface of a fake host: its eight fault counters grow at these rates per second.
struct FakeInterface {
    std::string name;
    double rx_errs_per_s = 0, rx_drop_per_s = 0, tx_errs_per_s = 0, tx_drop_per_s = 0;
    unsigned long long start = 0; // every counter's value at the start
};

// A node_exporter reading its own procfs, whose net/dev holds the interfaces.
class FakeHost {
  public:
    FakeHost(std::vector<FakeInterface> interfaces, bool detailed_metrics = false);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    int port() const { return port_; }
    std::string instance() const { return "127.0.0.1:" + std::to_string(port_); }
    void start();
    void stop();
    // Writes net/dev with the counters as they stand `seconds` after the start.
    void write_counters(double seconds);
    // From now on the counters begin again from 0 (the host rebooted).
    void reset_counters(double seconds);

  private:
    TempDir dir_;
    std::vector<FakeInterface> interfaces_;
    bool detailed_;
    int port_;
    pid_t pid_ = -1;
    double reset_at_ = -1; // seconds; < 0: never reset
    std::mutex mutex_;
};

// A Prometheus server scraping the targets every second, with its own port and data directory.
class FakePrometheus {
  public:
    explicit FakePrometheus(std::vector<std::string> targets);
    // Serves https with a certificate for 127.0.0.1 signed by a CA of its own (from now on,
    // before start); false when openssl could not make them.
    bool serve_tls();
    std::string ca_file() const { return dir_.file("ca.pem"); }
    ~FakePrometheus();
    FakePrometheus(const FakePrometheus&) = delete;
    FakePrometheus& operator=(const FakePrometheus&) = delete;

    int port() const { return port_; }
    std::string url() const {
        return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
    }
    bool start(); // waits until the server is ready (with TLS: until it listens)
    void stop();
    // Waits until the server has scraped `up` targets successfully.
    bool wait_for_up(int up, double timeout_seconds = 20);

  private:
    TempDir dir_;
    int port_;
    pid_t pid_ = -1;
    bool tls_ = false;
};

// A fleet of FakeHosts whose counters a thread rewrites five times a second.
class CounterFeeder {
  public:
    explicit CounterFeeder(std::vector<FakeHost*> hosts);
    ~CounterFeeder();
    double seconds() const; // since the feeder started

  private:
    std::vector<FakeHost*> hosts_;
    std::atomic<bool> stopping_{false};
    double start_;
    std::thread thread_;
};

// A request as the test server saw it.
struct SeenRequest {
    std::string head; // request line and headers
};

// An HTTP server of the test's own on 127.0.0.1: each request gets what `answer` writes to the
// connection's descriptor (it may also hold the connection until the server stops).
class TestHttpServer {
  public:
    using Answer =
        std::function<void(int fd, const std::string& head, const std::atomic<bool>& stopping)>;
    explicit TestHttpServer(Answer answer);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<SeenRequest> requests();

  private:
    void serve();
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// Writes an HTTP/1.0 answer with this status and body.
void write_http_answer(int fd, int status, const std::string& body,
                       const std::string& content_type = "application/json");
// Relays the request to http://127.0.0.1:upstream_port and its answer back.
void relay_http(int fd, const std::string& head, int upstream_port);
