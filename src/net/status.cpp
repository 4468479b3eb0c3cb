/*
 * Parses and composes the connectionless status datagrams. On the server side, status_parse turns
 * a request into a status_request and status_answer writes an infoResponse or statusResponse from
 * a status_info. On the game side, status_request_bytes writes a request and status_read_info
 * reads an info answer into a status_server. Every entry point first checks the leading four 0xFF
 * bytes through status_is_query. challenge_allowed vets the challenge in both directions, so an
 * echoed challenge cannot break the \key\value layout. No state is kept between calls.
 */
#include "net/status.h"

#include "core/str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view QUERY_MARK = "\xff\xff\xff\xff";
constexpr std::string_view GETINFO = "getinfo";
constexpr std::string_view GETSTATUS = "getstatus";

bool printable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7e;
}

// A challenge: printable, no space, none of the characters that delimit the answer.
bool challenge_allowed(std::string_view text) {
    // The length must be 1 to STATUS_CHALLENGE_MAX, so a request that ends in a bare space, such
    // as "getinfo ", is refused.
    if (text.empty() || text.size() > static_cast<std::size_t>(STATUS_CHALLENGE_MAX)) {
        return false;
    }
    for (char c : text) {
        if (!printable(c) || c == ' ' || c == '\\' || c == '"' || c == ';') {
            return false;
        }
    }
    return true;
}

// Appends printf-style to out; false (out unchanged past used) when it does not fit whole.
bool append(char* out, int cap, int* used, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// vsnprintf returns the length it wanted. With cap 10, used 7 and "abc", room is 3 and n is 3, so
// 3 >= 3 fails. The zero written back at out[used] drops the cut tail.
bool append(char* out, int cap, int* used, const char* fmt, ...) {
    const int room = cap - *used;
    if (room <= 0) {
        return false;
    }
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(out + *used, static_cast<std::size_t>(room), fmt, args);
    va_end(args);
    if (n < 0 || n >= room) {
        out[*used] = '\0';
        return false;
    }
    *used += n;
    return true;
}

bool append_pairs(const status_request& request, const status_info& info, char* out, int cap,
                  int* used) {
    bool ok = true;
    // The challenge is echoed first and only when one was given. The && chain stops appending
    // after the first piece that does not fit.
    if (request.challenge[0] != '\0') {
        ok = ok && append(out, cap, used, "\\challenge\\%s", request.challenge.data());
    }
    ok = ok && append(out, cap, used,
                      "\\hostname\\%s\\mapname\\%s\\clients\\%d\\sv_maxclients\\%d\\gamename\\%s"
                      "\\protocol\\%d\\fraglimit\\%d\\timelimit\\%d",
                      info.hostname.data(), info.mapname.data(), info.count, info.max_clients,
                      STATUS_GAMENAME, STATUS_PROTOCOL, info.frag_limit, info.time_limit_minutes);
    return ok;
}

constexpr std::string_view INFO_RESPONSE = "infoResponse\n";
// The largest count an answer may hold that a game takes.
constexpr int MAX_COUNT_READ = 1000;

// Keeps at most N-1 bytes so the terminator always fits. A 50-byte hostname in the 41-byte field
// keeps 40.
template <std::size_t N> void copy_cut(std::string_view value, std::array<char, N>* out) {
    const std::size_t n = value.size() < N - 1 ? value.size() : N - 1;
    for (std::size_t i = 0; i < n; ++i) {
        // What the game shows stays printable.
        (*out)[i] = printable(value[i]) ? value[i] : '?';
    }
    (*out)[n] = '\0';
}

// The value is copied into a zero-filled 8-byte array so str_to_bounded_int gets a terminated
// string. A value of 8 or more characters, or one it refuses, reads as 0.
int count_of(std::string_view value) {
    std::array<char, 8> text{};
    if (value.size() >= text.size()) {
        return 0;
    }
    std::memcpy(text.data(), value.data(), value.size());
    int n = 0;
    return str_to_bounded_int(text.data(), 0, MAX_COUNT_READ, &n) ? n : 0;
}

void take_pair(std::string_view key, std::string_view value, status_server* out) {
    if (key == "hostname") {
        copy_cut(value, &out->hostname);
    } else if (key == "mapname") {
        copy_cut(value, &out->mapname);
    } else if (key == "challenge") {
        copy_cut(value, &out->challenge);
    } else if (key == "clients") {
        out->clients = count_of(value);
    } else if (key == "sv_maxclients") {
        out->max_clients = count_of(value);
    } else if (key == "gamename") {
        // Set only on an exact match of the whole value.
        out->travik = value == STATUS_GAMENAME;
    }
}

} // namespace

bool status_read_info(const uint8_t* data, int len, status_server* out) {
    *out = status_server{};
    if (!status_is_query(data, len) || len > STATUS_DATAGRAM_MAX) {
        return false;
    }
    std::string_view text(reinterpret_cast<const char*>(data) + QUERY_MARK.size(),
                          static_cast<std::size_t>(len) - QUERY_MARK.size());
    if (text.substr(0, INFO_RESPONSE.size()) != INFO_RESPONSE) {
        return false;
    }
    text.remove_prefix(INFO_RESPONSE.size());
    // \key\value, again and again, up to the end or a line end.
    text = text.substr(0, text.find('\n'));
    // A lone trailing backslash ends the walk. Tracing "\hostname\A\mapname\B": the key "hostname"
    // ends at the second backslash, and the value "A" ends at the third. The last value runs to
    // the end because substr with npos takes the rest.
    while (text.size() > 1 && text[0] == '\\') {
        text.remove_prefix(1);
        const std::size_t key_end = text.find('\\');
        if (key_end == std::string_view::npos) {
            break;
        }
        const std::string_view key = text.substr(0, key_end);
        text.remove_prefix(key_end + 1);
        const std::size_t value_end = text.find('\\');
        const std::string_view value = text.substr(0, value_end);
        take_pair(key, value, out);
        // Only the value is removed, so the backslash that follows it stays as the lead of the
        // next pair.
        text.remove_prefix(value.size());
    }
    return true;
}

int status_request_bytes(status_ask ask, const char* challenge, uint8_t* out, int cap) {
    // An empty challenge is allowed and adds no space. Any other challenge must pass the same
    // check status_parse applies.
    if (ask == status_ask::none || challenge == nullptr ||
        (challenge[0] != '\0' && !challenge_allowed(challenge))) {
        return 0;
    }
    const char* command = ask == status_ask::info ? "getinfo" : "getstatus";
    // Sized STATUS_REQUEST_MAX + 1, so a request longer than status_parse accepts is never
    // produced. "getinfo" with challenge "abc" comes to 4 + 7 + 1 + 3 = 15 bytes.
    std::array<char, STATUS_REQUEST_MAX + 1> text{};
    const int n = std::snprintf(text.data(), text.size(), "\xff\xff\xff\xff%s%s%s", command,
                                challenge[0] != '\0' ? " " : "", challenge);
    // Nothing is written to out unless the whole request fits in cap.
    if (n < 0 || n >= static_cast<int>(text.size()) || n > cap) {
        return 0;
    }
    std::memcpy(out, text.data(), static_cast<std::size_t>(n));
    return n;
}

bool status_is_query(const uint8_t* data, int len) {
    return data != nullptr && len >= static_cast<int>(QUERY_MARK.size()) &&
           std::memcmp(data, QUERY_MARK.data(), QUERY_MARK.size()) == 0;
}

status_request status_parse(const uint8_t* data, int len) {
    // The zero-initialised challenge array means the copy below needs no terminator of its own.
    status_request r{};
    r.ask = status_ask::none;
    if (!status_is_query(data, len) || len > STATUS_REQUEST_MAX) {
        return r;
    }
    std::string_view text(reinterpret_cast<const char*>(data) + QUERY_MARK.size(),
                          static_cast<std::size_t>(len) - QUERY_MARK.size());
    // One line end or zero byte may close the request.
    if (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
        // Only one closing byte is dropped. A second one stays in the command or challenge and
        // fails the checks.
        text.remove_suffix(1);
    }
    const std::size_t space = text.find(' ');
    const std::string_view command = text.substr(0, space);
    const std::string_view challenge =
        space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    if (space != std::string_view::npos && !challenge_allowed(challenge)) {
        return r;
    }
    if (command == GETINFO) {
        r.ask = status_ask::info;
    } else if (command == GETSTATUS) {
        r.ask = status_ask::status;
    } else {
        return r;
    }
    // challenge_allowed capped the length at 64, so the copy fits the 65-byte zeroed array.
    challenge.copy(r.challenge.data(), challenge.size());
    return r;
}

bool status_hostname_allowed(const char* name) {
    // strnlen stops at 41, so an overlong name is never scanned further than needed to refuse it.
    const std::size_t n = strnlen(name, STATUS_HOSTNAME_MAX + 1);
    if (n == 0 || n > static_cast<std::size_t>(STATUS_HOSTNAME_MAX)) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!printable(name[i]) || name[i] == '\\' || name[i] == '"') {
            return false;
        }
    }
    return true;
}

int status_answer(const status_request& request, const status_info& info, uint8_t* out, int cap) {
    if (request.ask == status_ask::none || out == nullptr || cap <= 0) {
        return 0;
    }
    // used never passes room, so the copy into out stays within cap. text_cap is one more because
    // append's vsnprintf needs room for its zero.
    const int room = cap < STATUS_DATAGRAM_MAX ? cap : STATUS_DATAGRAM_MAX;
    // One byte more for the zero that vsnprintf writes; it is not sent.
    std::array<char, STATUS_DATAGRAM_MAX + 1> text{};
    const int text_cap = room + 1;
    int used = 0;
    const char* head = request.ask == status_ask::info ? "infoResponse" : "statusResponse";
    if (!append(text.data(), text_cap, &used, "\xff\xff\xff\xff%s\n", head) ||
        !append_pairs(request, info, text.data(), text_cap, &used)) {
        return 0;
    }
    if (request.ask == status_ask::status) {
        // The blank line after the pairs starts the player lines.
        if (!append(text.data(), text_cap, &used, "\n")) {
            return 0;
        }
        // Clamped so a count larger than the players array never indexes past it.
        const int count = info.count < PROT_MAX_PLAYERS ? info.count : PROT_MAX_PLAYERS;
        for (int i = 0; i < count; ++i) {
            const status_player& p = info.players[static_cast<std::size_t>(i)];
            // A line that does not fit is left out, and so are those after it.
            if (!append(text.data(), text_cap, &used, "%d %d \"%s\"\n", p.frags, p.ping,
                        p.name.data())) {
                // What fits so far is still sent as a valid answer with fewer players.
                break;
            }
        }
    }
    std::memcpy(out, text.data(), static_cast<std::size_t>(used));
    return used;
}
