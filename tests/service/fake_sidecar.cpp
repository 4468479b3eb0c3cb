/*
 * A loopback HTTP server for tests. The constructor binds an ephemeral port, and listen() starts a
 * thread running serve(), which polls the listening socket and every open connection. receive()
 * appends each connection's bytes to its buffer in conns_, and take_request() cuts whole requests
 * off the front, passes each to the hook, records it in seen_ and answers it. conns_ is used only
 * by that thread, and by the destructor after the join. seen_ and status_ are shared with the test
 * thread under mutex_, and arrived_ wakes wait_for when a request is recorded.
 */
#include "service/fake_sidecar.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace service_test {

namespace {

// The value of a header (name in lower case), or fallback.
std::string header(const std::string& head, const std::string& name, const std::string& fallback) {
    // Only the lower-cased copy is searched; values are cut from the original, which has the same
    // offsets, so their case is kept.
    std::string lower = head;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Requiring a leading CRLF skips the request line and matches whole names only. For "POST
    // /ready HTTP/1.1\r\nContent-Length: 2", from lands after the colon, the space is skipped, and
    // the result is "2".
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return fallback;
    }
    size_t from = at + 2 + name.size() + 1;
    while (from < head.size() && head[from] == ' ') {
        ++from;
    }
    const size_t to = head.find("\r\n", from);
    // head ends before the blank line, so the last header has no CRLF and npos takes the rest.
    return head.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

} // namespace

fake_sidecar::fake_sidecar() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    addr.sin_port = 0;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

fake_sidecar::~fake_sidecar() {
    // serve polls with a 10 ms timeout and checks stop_ on every pass, so the join returns soon
    // after.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    for (const auto& [fd, pending] : conns_) {
        close(fd);
    }
    close(fd_);
}

void fake_sidecar::listen() {
    // Before this call a connect to the port is refused.
    ASSERT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { serve(); });
}

void fake_sidecar::answer(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    status_[path] = status;
}

std::vector<seen_request> fake_sidecar::requests() {
    std::lock_guard lock(mutex_);
    // A copy is returned, so callers iterate over it without holding the lock.
    return seen_;
}

std::vector<std::string> fake_sidecar::paths() {
    std::vector<std::string> paths;
    for (const seen_request& r : requests()) {
        paths.push_back(r.path);
    }
    return paths;
}

std::vector<int> fake_sidecar::clocks_of(const std::string& path) {
    std::vector<int> clocks;
    for (const seen_request& r : requests()) {
        if (r.path == path) {
            clocks.push_back(r.clock_ms);
        }
    }
    return clocks;
}

bool fake_sidecar::wait_for(const std::string& path, std::size_t count,
                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock first, so requests that have already arrived satisfy
    // the wait at once.
    return arrived_.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const seen_request& r : seen_) {
            n += r.path == path ? 1 : 0;
        }
        return n >= count;
    });
}

void fake_sidecar::serve() {
    while (!stop_) {
        // The list is rebuilt on each pass because connections come and go; entry 0 is always the
        // listening socket.
        std::vector<pollfd> fds{{fd_, POLLIN, 0}};
        for (const auto& [fd, pending] : conns_) {
            fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 10) <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c >= 0) {
                // operator[] inserts an empty pending buffer for the new connection.
                conns_[c];
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            // Hang-ups and errors also reach receive, where recv returns 0 or -1 and the
            // connection is closed.
            if (fds[i].revents != 0) {
                receive(fds[i].fd);
            }
        }
    }
}

void fake_sidecar::receive(int fd) {
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
        close(fd);
        conns_.erase(fd);
        return;
    }
    std::string& pending = conns_[fd];
    pending.append(buf, static_cast<size_t>(n));
    // One recv may hold several requests; the loop stops at the first incomplete one.
    while (take_request(fd, pending)) {
    }
}

// Takes one whole request off the front of pending, records and answers it.
bool fake_sidecar::take_request(int fd, std::string& pending) {
    const size_t head_end = pending.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        return false;
    }
    const std::string head = pending.substr(0, head_end);
    const size_t length = std::stoul(header(head, "content-length", "0"));
    // This waits for the whole body. For example, with the blank line at offset 60 and a length of
    // 2, 66 bytes are needed.
    if (pending.size() < head_end + 4 + length) {
        return false;
    }
    seen_request r;
    // In "POST /ready HTTP/1.1", the method comes before the first space and the path lies between
    // the first two spaces.
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    r.method = head.substr(0, sp1);
    r.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    r.content_type = header(head, "content-type", "");
    r.body = pending.substr(head_end + 4, length);
    r.clock_ms = clock_ms;
    r.at = std::chrono::steady_clock::now();
    pending.erase(0, head_end + 4 + length);
    // Before the request shows: whoever waits for it finds what the hook did.
    if (hook_) {
        hook_(r);
    }
    int status = 200;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back(r);
        if (auto it = status_.find(r.path); it != status_.end()) {
            status = it->second;
        }
    }
    // Waiters are notified after the lock is released, and the request is already in seen_.
    arrived_.notify_all();
    if (!hang_) {
        // Every status other than 200 is given the reason "Service Unavailable". Content-Length 0
        // lets the client finish reading the reply.
        const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                  (status == 200 ? " OK" : " Service Unavailable") +
                                  "\r\nContent-Length: 0\r\n\r\n";
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE in the test
        // process.
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    return true;
}

} // namespace service_test
