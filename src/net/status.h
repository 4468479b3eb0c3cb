#pragma once

#include "net/prot.h"

#include <array>
#include <cstdint>

// The status query that server browsers speak, over UDP on the server's port: a datagram that
// begins with four 0xFF bytes holds a request, "getinfo" or "getstatus", with an optional
// challenge after one space; the answer, "infoResponse" or "statusResponse", holds \key\value
// pairs, and a status one line per player ("FRAGS PING \"NAME\""). Parsing and composing only:
// nothing here sends or reads a socket.

// The largest answer: one datagram that crosses any link whole.
constexpr int STATUS_DATAGRAM_MAX = 1400;
// The largest request taken: a command, a space and a challenge, with a line end.
constexpr int STATUS_REQUEST_MAX = 96;
constexpr int STATUS_CHALLENGE_MAX = 64;
// A server's name: printable, none of '\\', '"'.
constexpr int STATUS_HOSTNAME_MAX = 40;
// Our own version of what the answers hold.
constexpr int STATUS_PROTOCOL = 1;
constexpr const char* STATUS_GAMENAME = "travik";

enum class status_ask { none, info, status };

struct status_request {
    status_ask ask;
    std::array<char, STATUS_CHALLENGE_MAX + 1> challenge; // "" when none was given
};

struct status_player {
    int32_t frags;
    int32_t ping; // milliseconds
    std::array<char, PROT_NAME_MAX + 1> name;
};

struct status_info {
    std::array<char, STATUS_HOSTNAME_MAX + 1> hostname;
    std::array<char, PROT_NAME_MAX + 1> mapname;
    int max_clients;
    int frag_limit;
    int time_limit_minutes;
    int count; // players below
    std::array<status_player, PROT_MAX_PLAYERS> players;
};

// What a game reads of a server's info answer.
struct status_server {
    std::array<char, STATUS_HOSTNAME_MAX + 1> hostname;
    std::array<char, PROT_NAME_MAX + 1> mapname;
    std::array<char, STATUS_CHALLENGE_MAX + 1> challenge; // "" when it echoed none
    int clients;
    int max_clients;
    bool travik; // its gamename is ours
};

// Whether a datagram is a connectionless one: four 0xFF bytes first.
bool status_is_query(const uint8_t* data, int len);
// The request the datagram holds; ask is none for anything that is not a well-formed one.
status_request status_parse(const uint8_t* data, int len);
// Whether a name may stand as a server's name: 1 to 40 printable characters, none of '\\'
// and '"'.
bool status_hostname_allowed(const char* name);
// Reads an info answer ("infoResponse" and its pairs); false for anything else. Values too
// long for their field are cut; numbers out of 0 to 1000 read as 0.
bool status_read_info(const uint8_t* data, int len, status_server* out);
// Writes a request (getinfo, getstatus) with a challenge (may be empty) into out; its length,
// or 0 when it does not fit or the challenge is not one.
int status_request_bytes(status_ask ask, const char* challenge, uint8_t* out, int cap);
// Writes the answer to the request into out (at most cap bytes, never more than one
// datagram); its length, or 0 when there is nothing to answer.
int status_answer(const status_request& request, const status_info& info, uint8_t* out, int cap);
