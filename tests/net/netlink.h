#pragma once

// The shaped links of scripts/netlink.sh for the tests: two network namespaces of this machine
// joined by a veth pair, A at 10.77.0.1 and B at 10.77.0.2, under a name of the test process's
// own, taken down when the record goes. Where the machine cannot make them (not root, no ip),
// the tests that need them are skipped with a message saying so.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace net_test {

constexpr int CANNOT_MAKE_LINK = 77;

struct command_result {
    int status = -1;
    std::string out; // standard output and error
};

inline command_result run_command(const std::string& command) {
    command_result r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    std::array<char, 512> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

inline std::string netlink_script() {
    return std::string(e2e_source_dir()) + "/scripts/netlink.sh";
}

// The forwarder of this build: where the build says, or beside the server in tools/.
inline std::string netdelay_binary() {
#ifdef TRAVIK_NETDELAY_BINARY
    return TRAVIK_NETDELAY_BINARY;
#else
    return (std::filesystem::path(e2e_server_binary()).parent_path() / "tools" / "travik_netdelay")
        .string();
#endif
}

// One link of scripts/netlink.sh under a name of this process's own, so that test processes
// running side by side never share one. Taken down when the object goes.
struct shaped_link {
    std::string name;
    bool up = false;

    shaped_link() {
        static int made = 0;
        name = "t" + std::to_string(getpid()) + "-" + std::to_string(++made);
    }
    ~shaped_link() { down(); }
    shaped_link(const shaped_link&) = delete;
    shaped_link& operator=(const shaped_link&) = delete;

    // env: variable settings for the script, after those of the test's own link (and no
    // forwarder options from the test's environment).
    command_result script(const std::string& args, const std::string& env = "") const {
        return run_command("NETLINK_NAME=" + name + " NETDELAY=" + quoted(netdelay_binary()) +
                           " NETDELAY_OPTIONS= " + env + " " + quoted(netlink_script()) + " " +
                           args);
    }
    command_result down() {
        command_result r;
        if (up) {
            r = script("down");
            up = false;
        }
        return r;
    }
    std::string netns_a() const { return "tvk-a-" + name; }
    std::string netns_b() const { return "tvk-b-" + name; }
};

// Brings the link up, or marks the test skipped where the machine cannot make it.
inline void bring_up(shaped_link* link, const std::string& options, const std::string& env = "") {
    if (!std::filesystem::exists(netdelay_binary())) {
        GTEST_SKIP() << "NO LINK TESTS: the forwarder " << netdelay_binary()
                     << " is not built (target travik_netdelay; TRAVIK_TOOLS=ON builds it)";
    }
    const command_result r = link->script("up " + options, env);
    if (r.status == CANNOT_MAKE_LINK) {
        GTEST_SKIP() << "NO LINK TESTS: this machine cannot make network namespaces, so the "
                        "shaped-link tests did not run:\n"
                     << r.out;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    link->up = true;
}

} // namespace net_test
