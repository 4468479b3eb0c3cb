#include "service/agones.h"

#include "core/io.h"

#include <curl/curl.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace {

constexpr long PORT_MAX = 65535;
constexpr int URL_MAX = 64;
// Room for the longest line, whose reason from curl is cut to 48 characters.
constexpr int LOG_LINE_MAX = 128;
// The sidecar takes an empty JSON object as the body of every call used here.
constexpr char EMPTY_BODY[] = "{}";

enum class phase {
    off,      // no port, a bad port, or after shutdown
    readying, // ready not yet acknowledged
    ready,    // health pings
    given_up, // ready never acknowledged: the game goes on without Agones
};

// What one request came back with: an HTTP status, or 0 and curl's reason.
struct reply {
    long status = 0;
    std::array<char, CURL_ERROR_SIZE> error{};
};

struct agones_state {
    agones_log_sink log = nullptr;
    phase at = phase::off;
    int port = 0;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    bool ticked = false;       // whether first_ready and last_sent hold a time yet
    int first_ready = 0;       // when ready was first tried
    int last_sent = 0;         // when the last ready or health request went out
    bool acknowledged = false; // ready, kept after shutdown
    bool health_failing = false;
};

agones_state agones{};

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* fmt, ...) {
    std::array<char, LOG_LINE_MAX> line{};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line.data(), line.size(), fmt, args);
    va_end(args);
    if (agones.log != nullptr) {
        agones.log(line.data());
    } else {
        io_err_whole("%s\n", line.data());
    }
}

// The port in AGONES_SDK_HTTP_PORT, or 0 when it is not 1-65535 in plain digits (leading zeros
// allowed).
int parse_port(std::string_view text) {
    long port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        port = port * 10 + (c - '0');
        if (port > PORT_MAX) {
            return 0;
        }
    }
    return static_cast<int>(port);
}

// Milliseconds from then to now on a clock that may wrap past INT_MAX.
int elapsed(int then, int now) {
    return static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(then));
}

// The sidecar answers with a small JSON body that nothing here needs; without this callback
// curl would write it to standard output.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void release_curl() {
    if (agones.curl == nullptr) {
        return;
    }
    curl_slist_free_all(agones.headers);
    curl_easy_cleanup(agones.curl);
    curl_global_cleanup();
    agones.headers = nullptr;
    agones.curl = nullptr;
}

// One handle for every call, so that the connection to the sidecar is kept between them.
bool open_curl() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return false;
    }
    agones.curl = curl_easy_init();
    if (agones.curl == nullptr) {
        curl_global_cleanup();
        return false;
    }
    agones.headers = curl_slist_append(nullptr, "Content-Type: application/json");
    CURL* c = agones.curl;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, agones.headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, EMPTY_BODY);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(sizeof EMPTY_BODY - 1));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(AGONES_REQUEST_TIMEOUT_MS));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(AGONES_REQUEST_TIMEOUT_MS));
    // Timeouts by alarm signals would reach the game's own handlers.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The sidecar is in the pod: an http_proxy of the environment must not be asked for it.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    return true;
}

bool answered(const reply& r) {
    return r.status >= 200 && r.status < 300;
}

reply post(const char* path) {
    reply r;
    std::array<char, URL_MAX> url{};
    std::snprintf(url.data(), url.size(), "http://127.0.0.1:%d%s", agones.port, path);
    curl_easy_setopt(agones.curl, CURLOPT_URL, url.data());
    curl_easy_setopt(agones.curl, CURLOPT_ERRORBUFFER, r.error.data());
    const CURLcode rc = curl_easy_perform(agones.curl);
    curl_easy_setopt(agones.curl, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        if (r.error[0] == '\0') {
            std::snprintf(r.error.data(), r.error.size(), "%s", curl_easy_strerror(rc));
        }
        return r;
    }
    curl_easy_getinfo(agones.curl, CURLINFO_RESPONSE_CODE, &r.status);
    if (!answered(r)) {
        std::snprintf(r.error.data(), r.error.size(), "HTTP %ld", r.status);
    }
    return r;
}

void tick_readying(int now_ms) {
    if (agones.ticked && elapsed(agones.last_sent, now_ms) < AGONES_READY_RETRY_MS) {
        return;
    }
    if (!agones.ticked) {
        agones.ticked = true;
        agones.first_ready = now_ms;
    }
    agones.last_sent = now_ms;
    const reply r = post("/ready");
    if (answered(r)) {
        agones.at = phase::ready;
        agones.acknowledged = true;
        log_line("Agones: ready acknowledged by the SDK sidecar on port %d", agones.port);
    } else if (elapsed(agones.first_ready, now_ms) >= AGONES_READY_GIVE_UP_MS) {
        agones.at = phase::given_up;
        log_line(
            "Error: Agones: ready not acknowledged within %d s (%.48s); going on without Agones",
            AGONES_READY_GIVE_UP_MS / 1000, r.error.data());
    }
}

void tick_ready(int now_ms) {
    if (elapsed(agones.last_sent, now_ms) < AGONES_HEALTH_INTERVAL_MS) {
        return;
    }
    agones.last_sent = now_ms;
    const reply r = post("/health");
    if (answered(r) == !agones.health_failing) {
        return;
    }
    agones.health_failing = !agones.health_failing;
    if (agones.health_failing) {
        log_line("Error: Agones: health ping failed (%.48s); further failures are not printed",
                 r.error.data());
    } else {
        log_line("Agones: health pings answered again");
    }
}

} // namespace

void agones_set_log(agones_log_sink sink) {
    agones.log = sink;
}

bool agones_start(const char* env_value) {
    release_curl();
    agones = agones_state{.log = agones.log};
    if (env_value == nullptr) {
        return false;
    }
    agones.port = parse_port(env_value);
    if (agones.port == 0) {
        log_line(
            "Error: AGONES_SDK_HTTP_PORT \"%.12s\" is not a port number 1-65535; Agones is off",
            env_value);
        return false;
    }
    if (!open_curl()) {
        log_line("Error: Agones: could not set up libcurl; Agones is off");
        return false;
    }
    agones.at = phase::readying;
    return true;
}

void agones_tick(int now_ms) {
    switch (agones.at) {
    case phase::readying:
        tick_readying(now_ms);
        break;
    case phase::ready:
        tick_ready(now_ms);
        break;
    case phase::off:
    case phase::given_up:
        break;
    }
}

void agones_shutdown() {
    if (agones.at == phase::off) {
        return;
    }
    // Sent after a given-up ready too: the sidecar may have come up since.
    const reply r = post("/shutdown");
    if (answered(r)) {
        log_line("Agones: shutdown acknowledged");
    } else {
        log_line("Error: Agones: shutdown not acknowledged (%.48s)", r.error.data());
    }
    agones.at = phase::off;
    release_curl();
}

bool agones_ready_sent() {
    return agones.acknowledged;
}
