/*
 * Tests for the status queries a server answers in single datagrams: parsing a request into a kind
 * and a challenge, building the info or status answer from a status_info, and checking host names.
 * Requests go through parse(), which hands status_parse() a string's bytes and length, and answers
 * come back through answer(), which keeps only the bytes status_answer() says it wrote. Each
 * answer test builds its requests with parse(), so a parsing fault shows up there as well.
 */
#include "net/status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The mark every request and answer starts with; the case with one byte fewer shows that all of it
// is required.
const std::string MARK = "\xff\xff\xff\xff";

status_request parse(const std::string& datagram) {
    return status_parse(reinterpret_cast<const uint8_t*>(datagram.data()),
                        static_cast<int>(datagram.size()));
}

// Host and map names are written with snprintf, so they are cut to their buffers if too long. The
// players are answered in array order, one line each, as the status case below expects.
status_info two_players() {
    status_info info{};
    std::snprintf(info.hostname.data(), info.hostname.size(), "ann's arena");
    std::snprintf(info.mapname.data(), info.mapname.size(), "MAP_REL");
    info.max_clients = 19;
    info.frag_limit = 20;
    info.time_limit_minutes = 10;
    info.count = 2;
    info.players[0] = status_player{5, 31, {"ann"}};
    info.players[1] = status_player{-1, 0, {"player 2"}};
    return info;
}

// A return of 0 gives an empty string, which is how a request that gets no answer shows up.
std::string answer(const status_request& r, const status_info& info) {
    std::array<uint8_t, STATUS_DATAGRAM_MAX> out{};
    const int n = status_answer(r, info, out.data(), static_cast<int>(out.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

TEST(StatusParse, OnlyWellFormedRequestsAreTaken) {
    const struct {
        const char* what;
        std::string datagram;
        status_ask ask;
        const char* challenge;
    } cases[] = {
        {"getinfo as quakestat sends it", MARK + "getinfo", status_ask::info, ""},
        {"getstatus with a line end", MARK + "getstatus\n", status_ask::status, ""},
        {"getstatus with a zero byte", MARK + std::string("getstatus\0", 10), status_ask::status,
         ""},
        {"a challenge", MARK + "getinfo xp-42", status_ask::info, "xp-42"},
        {"a challenge and a line end", MARK + "getstatus 123\n", status_ask::status, "123"},
        {"a challenge of 64", MARK + "getinfo " + std::string(64, 'c'), status_ask::info,
         "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
        {"no mark", "getinfo", status_ask::none, ""},
        {"three marks",
         "\xff\xff\xff"
         "getinfo",
         status_ask::none, ""},
        {"another command", MARK + "getchallenge", status_ask::none, ""},
        {"a longer command", MARK + "getinfos", status_ask::none, ""},
        {"a command in capitals", MARK + "GETINFO", status_ask::none, ""},
        {"an empty challenge", MARK + "getinfo ", status_ask::none, ""},
        {"two words of challenge", MARK + "getinfo a b", status_ask::none, ""},
        {"a challenge of 65", MARK + "getinfo " + std::string(65, 'c'), status_ask::none, ""},
        {"a backslash in the challenge", MARK + "getinfo a\\b", status_ask::none, ""},
        {"a quote in the challenge", MARK + "getinfo a\"b", status_ask::none, ""},
        {"a control byte in the challenge",
         MARK + "getinfo a\x01"
                "b",
         status_ask::none, ""},
        {"two line ends", MARK + "getinfo\n\n", status_ask::none, ""},
        {"a game's bundle", std::string("\x00\xf0\x00\x00\x03\x00\x00\x00", 8), status_ask::none,
         ""},
        {"too long", MARK + "getinfo " + std::string(200, 'c'), status_ask::none, ""},
        {"only the mark", MARK, status_ask::none, ""},
    };
    // A rejected request must leave the challenge empty, whatever the case lists, so no part of a
    // bad datagram leaks into the answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const status_request r = parse(c.datagram);
        EXPECT_EQ(r.ask, c.ask);
        EXPECT_STREQ(r.challenge.data(), c.ask == status_ask::none ? "" : c.challenge);
    }
    // A null buffer with a nonzero length is rejected, not read.
    EXPECT_EQ(status_parse(nullptr, 10).ask, status_ask::none);
}

TEST(StatusAnswer, InfoAndStatusHoldTheServersPairsAndPlayers) {
    const status_info info = two_players();
    // The pairs must come in this order. A challenge, when one was sent, goes first, before the
    // host name.
    const std::string pairs = "\\hostname\\ann's arena\\mapname\\MAP_REL\\clients\\2"
                              "\\sv_maxclients\\19\\gamename\\travik\\protocol\\1"
                              "\\fraglimit\\20\\timelimit\\10";
    EXPECT_EQ(answer(parse(MARK + "getinfo"), info), MARK + "infoResponse\n" + pairs);
    EXPECT_EQ(answer(parse(MARK + "getinfo abc"), info),
              MARK + "infoResponse\n\\challenge\\abc" + pairs);
    // A status answer repeats the info pairs, then adds one line per player: its two numbers and
    // its name in quotes.
    EXPECT_EQ(answer(parse(MARK + "getstatus"), info),
              MARK + "statusResponse\n" + pairs + "\n5 31 \"ann\"\n-1 0 \"player 2\"\n");
    EXPECT_EQ(answer(parse(MARK + "getchallenge"), info), "");
}

TEST(StatusAnswer, NeverMoreThanOneDatagramNorThanTheCallerHolds) {
    status_info info = two_players();
    info.count = PROT_MAX_PLAYERS;
    for (status_player& p : info.players) {
        p = status_player{-9999, 9999, {"twenty characters!!!"}};
    }
    // Every player slot is filled with long numbers and names, and the longest challenge allowed
    // is sent. Even so, the answer must fit one datagram and keep every line: one after the
    // header, one ending the pairs and one per player.
    const std::string full = answer(parse(MARK + "getstatus " + std::string(64, 'c')), info);
    EXPECT_LE(full.size(), static_cast<std::size_t>(STATUS_DATAGRAM_MAX));
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 1 + 1 + PROT_MAX_PLAYERS);
    // A caller with less room gets whole lines only: those that fit.
    std::array<uint8_t, 300> small{};
    // 300 bytes cannot hold every player here. The answer stops after the last whole line that
    // fits, so it ends in a newline and has fewer lines than the full one.
    const int n = status_answer(parse(MARK + "getstatus"), info, small.data(), 300);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 300);
    const std::string cut(reinterpret_cast<const char*>(small.data()), static_cast<std::size_t>(n));
    EXPECT_EQ(cut.back(), '\n');
    EXPECT_LT(std::count(cut.begin(), cut.end(), '\n'), 2 + PROT_MAX_PLAYERS);
    // Too little room even for the pairs: nothing.
    EXPECT_EQ(status_answer(parse(MARK + "getinfo"), info, small.data(), 40), 0);
}

// A host name must be 1 to 40 characters long. Backslash, quote and newline are refused, since
// these split pairs, names and lines in the answer, and so are bytes outside plain ASCII.
TEST(StatusHostname, PrintableUpToFortyWithoutDelimiters) {
    EXPECT_TRUE(status_hostname_allowed("travik server"));
    EXPECT_TRUE(status_hostname_allowed(std::string(40, 'x').c_str()));
    EXPECT_FALSE(status_hostname_allowed(std::string(41, 'x').c_str()));
    EXPECT_FALSE(status_hostname_allowed(""));
    EXPECT_FALSE(status_hostname_allowed("a\\b"));
    EXPECT_FALSE(status_hostname_allowed("a\"b"));
    EXPECT_FALSE(status_hostname_allowed("a\nb"));
    EXPECT_FALSE(status_hostname_allowed("caf\xc3\xa9"));
}

} // namespace
