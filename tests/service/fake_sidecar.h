#pragma once

// A stand-in for the Agones SDK sidecar on an ephemeral loopback port, for the tests of the
// Agones client and of the dedicated server under an orchestrator. It records every request it
// reads and answers it with 200 and an empty body, unless told to answer a path with another
// status or to answer nothing at all.
//
// It is bound from the start but accepts only after listen(): until then a connection is
// refused, as while the real sidecar is still starting.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace service_test {

// One request as the sidecar saw it.
struct seen_request {
    std::string method;
    std::string path;
    std::string content_type;
    std::string body;
    int clock_ms = 0; // the test's own clock (fake_sidecar::clock_ms) when it arrived
    std::chrono::steady_clock::time_point at; // the real time it arrived
};

class fake_sidecar {
  public:
    // A clock the test sets itself, copied into every request as it arrives.
    std::atomic<int> clock_ms{0};

    fake_sidecar();
    ~fake_sidecar();
    fake_sidecar(const fake_sidecar&) = delete;
    fake_sidecar& operator=(const fake_sidecar&) = delete;

    int port() const { return port_; }
    std::string port_text() const { return std::to_string(port_); }

    // Starts accepting connections (on a thread of its own).
    void listen();
    // Requests to path get this status from now on.
    void answer(const std::string& path, int status);
    // Requests are recorded but never answered.
    void hang() { hang_ = true; }
    // Called on the sidecar's thread for every request as it arrives, before it is recorded
    // (so before wait_for sees it) and before it is answered: the sender is still waiting for
    // the answer then. Set before listen().
    void on_request(std::function<void(const seen_request&)> hook) { hook_ = std::move(hook); }

    std::vector<seen_request> requests();
    std::vector<std::string> paths();
    std::vector<int> clocks_of(const std::string& path);
    // Waits until count requests to path have arrived; false on time-out.
    bool wait_for(const std::string& path, std::size_t count, std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hang_{false};
    std::function<void(const seen_request&)> hook_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, int> status_;
    std::vector<seen_request> seen_;
    std::map<int, std::string> conns_; // connection -> bytes not yet taken as a request

    void serve();
    void receive(int fd);
    bool take_request(int fd, std::string& pending);
};

} // namespace service_test
