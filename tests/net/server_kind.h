#pragma once

// The two servers that tests run side by side: the game's (-s), which plays as pid 0 and
// applies what it serves to its world, and the dedicated one, which is nobody and only greets,
// checks and relays.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace net_test {

enum class server_kind { game, dedicated };

inline const char* server_name(server_kind kind) {
    return kind == server_kind::game ? "game" : "dedicated";
}

// The name of a test case of each server.
inline std::string kind_name(const testing::TestParamInfo<server_kind>& info) {
    return server_name(info.param);
}

// How a test prints its parameter.
inline void PrintTo(server_kind kind, std::ostream* os) {
    *os << server_name(kind);
}

} // namespace net_test
