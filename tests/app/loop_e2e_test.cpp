// The real game's loop, end to end: the rules run from the timer, not from drawing, so a hidden
// server serves, a quick tap is not lost, and a throttled machine plays at the same pace.

#include "net/net_world.h"
#include "net/watcher.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

using net_test::watcher;

struct LoopE2eTest : testing::Test {
    e2e_game game;
    int port = net_test::free_port();

    void start_server() {
        ASSERT_TRUE(e2e_start(&game, {"-s", std::to_string(port)}, e2e_source_dir()));
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
        ASSERT_TRUE(e2e_wait_stdout(&game, "server created on port", seconds(30))) << game.err;
    }
    void join(watcher* w) {
        ASSERT_TRUE(net_test::raw_connect(&w->peer, port));
        ASSERT_TRUE(w->wait_identity(seconds(3))) << "no identity within 3 s";
    }
    void TearDown() override { e2e_stop(&game); }
};

TEST_F(LoopE2eTest, AServerWhoseWindowIsHiddenKeepsServing) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_TRUE(e2e_unmap_window(&game));
    // Joins are greeted, the server's own player goes on being sent at the tick rate, and a
    // client's state reaches the other client.
    watcher a;
    watcher b;
    ASSERT_NO_FATAL_FAILURE(join(&a));
    ASSERT_NO_FATAL_FAILURE(join(&b));
    const auto server_states = b.follow(0, seconds(1), [](const watcher::state&) { return false; });
    EXPECT_GT(server_states.size(), 40u) << "states of the server's player in one second";

    const vec3 where{12.5f, 7.25f, -3.0f};
    ASSERT_TRUE(net_test::raw_send(&a.peer, wire::player(a.pid, where, quat{0, 0, 0, 1})));
    const auto relayed = b.follow(a.pid, seconds(2), [](const watcher::state&) { return true; });
    ASSERT_EQ(relayed.size(), 1u) << "the other client's state was not relayed";
    EXPECT_EQ(relayed[0].position.x, where.x);
    EXPECT_EQ(relayed[0].position.y, where.y);
    EXPECT_EQ(relayed[0].position.z, where.z);
}

TEST_F(LoopE2eTest, AnEscapeTappedWithNoDelayQuits) {
    ASSERT_TRUE(e2e_start(&game, {}, e2e_source_dir()));
    ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
    ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;
    std::this_thread::sleep_for(milliseconds(500));
    // The game may be gone before the release reaches its window: the tap's result says nothing.
    e2e_tap(&game, "Escape");
    ASSERT_TRUE(e2e_wait_exit(&game, seconds(10))) << "the tap was lost";
    EXPECT_EQ(game.exit_status, 0);
}

// Stops the process for 30 ms of every 50 while it lives.
struct throttle {
    std::atomic<bool> running{true};
    std::thread thread;
    explicit throttle(int pid)
        : thread([this, pid] {
              while (running) {
                  kill(pid, SIGSTOP);
                  std::this_thread::sleep_for(milliseconds(30));
                  kill(pid, SIGCONT);
                  std::this_thread::sleep_for(milliseconds(20));
              }
          }) {}
    ~throttle() {
        running = false;
        thread.join();
    }
};

TEST_F(LoopE2eTest, AThrottledGameFallsInTheSameTime) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    watcher w;
    ASSERT_NO_FATAL_FAILURE(join(&w));
    auto on_floor = [](const watcher::state& s) { return s.position.y < 3.0f; };
    ASSERT_FALSE(w.follow(0, seconds(20), on_floor).empty()) << "never landed";

    // From the respawn point (50 up) to the floor: the time between the first state of the
    // fall and the first on the floor, as they arrive.
    auto fall = [&](bool throttled) -> std::optional<double> {
        std::optional<throttle> stopper;
        if (throttled) {
            stopper.emplace(game.pid);
        }
        if (!e2e_type(&game, ":kill") || !e2e_key(&game, "Return")) {
            return std::nullopt;
        }
        const auto up =
            w.follow(0, seconds(10), [](const watcher::state& s) { return s.position.y > 45.0f; });
        if (up.empty() || up.back().position.y <= 45.0f) {
            return std::nullopt;
        }
        const auto down = w.follow(0, seconds(20), on_floor);
        if (down.empty() || !on_floor(down.back())) {
            return std::nullopt;
        }
        return std::chrono::duration<double>(down.back().arrived - up.back().arrived).count();
    };
    const std::optional<double> free_fall = fall(false);
    ASSERT_TRUE(free_fall.has_value());
    const std::optional<double> throttled_fall = fall(true);
    ASSERT_TRUE(throttled_fall.has_value());
    std::printf("fall from the respawn point: %.3f s free, %.3f s throttled\n", *free_fall,
                *throttled_fall);
    EXPECT_GT(*free_fall, 1.0);
    EXPECT_NEAR(*throttled_fall, *free_fall, 0.1 * *free_fall)
        << "free " << *free_fall << " s, throttled " << *throttled_fall << " s";
}

} // namespace
