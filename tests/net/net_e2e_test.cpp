// Two real programs on their own X servers, a server and a client, talking over loopback
// TCP as two players would.

#include "net/net_world.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The HP text at the bottom centre of the screen.
constexpr int HP_X0 = 500;
constexpr int HP_X1 = 780;
constexpr int HP_Y0 = 665;
constexpr int HP_Y1 = 720;

bool reddish(e2e_pixel p) {
    return p.r > 90 && p.r > 3 * p.g && p.r > 2 * p.b;
}

bool cyanish(e2e_pixel p) {
    return p.b > 90 && p.g > 70 && p.b > p.r + 50 && p.g > p.r + 50 && std::abs(p.g - p.b) < 30;
}

// Pixels of the band where a player standing on the floor ahead shows (no sky, no HUD).
template <typename Match> int count_pixels(const e2e_image& image, Match match) {
    int n = 0;
    for (int y = 330; y < image.height && y < HP_Y0; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (match(e2e_pixel_at(image, x, y))) {
                ++n;
            }
        }
    }
    return n;
}

std::vector<unsigned char> hp_region(const e2e_image& image) {
    std::vector<unsigned char> out;
    for (int y = HP_Y0; y < HP_Y1 && y < image.height; ++y) {
        for (int x = HP_X0; x < HP_X1; ++x) {
            const e2e_pixel p = e2e_pixel_at(image, x, y);
            out.push_back(static_cast<unsigned char>(p.r > 128 ? 1 : 0));
        }
    }
    return out;
}

struct NetPlayTest : testing::Test {
    e2e_game server;
    e2e_game client;
    std::string port = std::to_string(net_test::free_port());

    void start_server() {
        ASSERT_TRUE(e2e_start(&server, {"-s", port}, e2e_source_dir()));
        ASSERT_TRUE(e2e_find_window(&server, seconds(30))) << server.err;
        ASSERT_TRUE(e2e_wait_stdout(&server, "server created on port " + port, seconds(30)))
            << server.out << server.err;
    }
    void start_client() {
        ASSERT_TRUE(e2e_start(&client, {"-c", "127.0.0.1", port, "-n", "bob"}, e2e_source_dir()));
        ASSERT_TRUE(e2e_find_window(&client, seconds(30))) << client.err;
        ASSERT_TRUE(e2e_wait_stdout(&client, "your player pid is: 1 and team is: 1", seconds(30)))
            << client.out << client.err;
        ASSERT_TRUE(e2e_wait_stdout(&server, "new player's pid: 1", seconds(10))) << server.out;
    }
    void TearDown() override {
        e2e_stop(&client);
        e2e_stop(&server);
    }
    static void hold(e2e_game* game, const std::string& key, milliseconds how_long) {
        ASSERT_TRUE(e2e_key_down(game, key));
        std::this_thread::sleep_for(how_long);
        ASSERT_TRUE(e2e_key_up(game, key));
    }
    // Movement takes at most 50 ms of each frame, so a slow machine covers less ground in a
    // given time: hold the key in short bursts until what is seen says the player got there.
    template <typename Arrived>
    static void hold_until(e2e_game* game, const std::string& key, milliseconds burst,
                           Arrived arrived) {
        for (int i = 0; i < 10; ++i) {
            ASSERT_NO_FATAL_FAILURE(hold(game, key, burst));
            std::this_thread::sleep_for(milliseconds(500));
            if (arrived()) {
                return;
            }
        }
    }
    // Both spawn at one place, facing one way: the client backs away until the server's
    // player stands ahead of it in team 0's red.
    void back_client_away_until_server_seen() {
        std::this_thread::sleep_for(seconds(3));
        ASSERT_NO_FATAL_FAILURE(hold_until(&client, "s", milliseconds(500), [&] {
            return count_pixels(shot(&client, ""), reddish) > 200;
        }));
    }
    static e2e_image shot(e2e_game* game, const std::string& png) {
        e2e_image image;
        EXPECT_TRUE(e2e_screenshot(game, &image, png));
        return image;
    }
    static void say(e2e_game* game, const std::string& text) {
        ASSERT_TRUE(e2e_type(game, "t" + text));
        ASSERT_TRUE(e2e_key(game, "Return"));
    }
};

TEST_F(NetPlayTest, EachSeesTheOtherInItsTeamColourAndTheyChat) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(start_client());
    // Both spawn at one place, facing one way. The client backs away: it sees the server's
    // player ahead, in team 0's red, while the server sees nothing of the client behind it.
    ASSERT_NO_FATAL_FAILURE(back_client_away_until_server_seen());
    const std::string dir = e2e_temp_dir();
    const e2e_image seen_by_client = shot(&client, dir + "/client_sees_server.png");
    EXPECT_GT(count_pixels(seen_by_client, reddish), 200)
        << "no red figure ahead of the client; see " << dir;

    // Then the client runs past the server: the server sees it ahead in team 1's cyan.
    ASSERT_NO_FATAL_FAILURE(hold_until(&client, "w", milliseconds(1000), [&] {
        return count_pixels(shot(&server, ""), cyanish) > 200;
    }));
    const e2e_image seen_by_server = shot(&server, dir + "/server_sees_client.png");
    EXPECT_GT(count_pixels(seen_by_server, cyanish), 200)
        << "no cyan figure ahead of the server; see " << dir;

    // Chat both ways.
    ASSERT_NO_FATAL_FAILURE(say(&client, "hello from bob"));
    EXPECT_TRUE(e2e_wait_stdout(&server, "bob: hello from bob\n", seconds(10))) << server.out;
    ASSERT_NO_FATAL_FAILURE(say(&server, "hi bob"));
    EXPECT_TRUE(e2e_wait_stdout(&client, "player: hi bob\n", seconds(10))) << client.out;
}

TEST_F(NetPlayTest, AClientsRocketHurtsTheServersPlayer) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(start_client());
    // The client backs away from the common spawn point and fires ahead, at the server's
    // player standing there.
    ASSERT_NO_FATAL_FAILURE(back_client_away_until_server_seen());
    const std::string dir = e2e_temp_dir();
    // A rocket fired by the client (team 1) flies into the server's player (team 0). Rockets
    // fly a distance per frame: on a loaded machine a shot may expire short of the target, so
    // the client fires again until one lands.
    const std::vector<unsigned char> hp_before = hp_region(shot(&server, ""));
    bool hurt = false;
    for (int shots = 0; shots < 3 && !hurt; ++shots) {
        ASSERT_TRUE(e2e_click(&client, 1));
        // A screenshot costs much on a loaded machine: look once a second.
        for (int i = 0; i < 8 && !hurt; ++i) {
            std::this_thread::sleep_for(milliseconds(1000));
            hurt = hp_region(shot(&server, "")) != hp_before;
        }
    }
    shot(&server, dir + "/server_hit.png");
    EXPECT_TRUE(hurt) << "the server's health did not change; see " << dir << "\nclient:\n"
                      << client.out.substr(client.out.size() > 2000 ? client.out.size() - 2000 : 0)
                      << client.err;
}

TEST_F(NetPlayTest, ClosingTheServerIsReportedAndRetryJoinsTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(start_client());
    ASSERT_TRUE(e2e_close_window(&server, seconds(20)));
    e2e_stop(&server);
    EXPECT_TRUE(e2e_wait_stdout(&client, "the connection with the server closed\n", seconds(10)))
        << client.out;

    server = e2e_game{};
    ASSERT_NO_FATAL_FAILURE(start_server());
    client.out.clear();
    ASSERT_TRUE(e2e_type(&client, ":retry"));
    ASSERT_TRUE(e2e_key(&client, "Return"));
    EXPECT_TRUE(e2e_wait_stdout(&client, "your player pid is: 1 and team is: 1\n", seconds(20)))
        << client.out << client.err;
    EXPECT_TRUE(e2e_wait_stdout(&client, "player 0 joined.\n", seconds(10))) << client.out;
}

} // namespace
