#pragma once

// A server written by the test, for the game's client to connect to.

#include "net/net_world.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace net_test {

// What the fake server does once a client connects.
enum class greeting { send, close_at_once, stay_silent };

// A server written by the test: it accepts one connection on its own thread (the client's
// connect waits for the identity) and hands the connection to the test afterwards.
struct fake_server {
    int listener = -1;
    int port = 0;
    raw_peer conn;
    std::thread worker;

    explicit fake_server(int wanted_port = 0) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(wanted_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        listen(listener, 4);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    void start(greeting what, wire::bytes first) {
        worker = std::thread([this, what, first] {
            conn.fd = accept(listener, nullptr, nullptr);
            if (what == greeting::send) {
                raw_send(&conn, first);
            } else if (what == greeting::close_at_once) {
                conn.close_now();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(3500));
            }
        });
    }
    void finish() {
        if (worker.joinable()) {
            worker.join();
        }
    }
    ~fake_server() {
        finish();
        ::close(listener);
    }
    std::string port_text() const { return std::to_string(port); }
};

} // namespace net_test
