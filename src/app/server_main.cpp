// The dedicated server: a plain network service. No window, no GL and no player of its own
// (pid 0 is nobody); it greets, checks and relays as the game's server does, the moment
// bundles arrive, referees in the map the game loads when it runs where assets/ lies, and ends
// in order on SIGTERM or SIGINT.

#include "core/file.h"
#include "core/io.h"
#include "core/options.h"
#include "core/str.h"
#include "core/tick.h"
#include "net/guard.h"
#include "net/match.h"
#include "net/roster.h"
#include "net/srv.h"
#include "net/srvgate.h"
#include "net/status.h"
#include "service/agones.h"
#include "world/level.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

// Printed a line at a time, so that each line of the log carries its own time.
constexpr std::array<const char*, 25> USAGE = {
    "usage: travik-server [-s PORT] [-n NAME] [match] [bots] [limits]",
    "  -s PORT                  serve the game on this port, TCP for the game and UDP for",
    "                           server lists (a number or a service name; default 7777)",
    "  -n NAME                  the server's name in server lists (default \"travik server\";",
    "                           up to 40 printable characters, none of \\ and \")",
    "  --frag-limit N           a match ends when a team has this many frags (default 20;",
    "                           0: none)",
    "  --time-limit MINUTES     a match ends after this long (default 10; 0: none)",
    "                           (the match is kept where the server referees: where it finds",
    "                           the asset pack: $TRAVIK_ASSETS, ./assets, or beside the",
    "                           program ../share/travik-server or ../share/travik)",
    "  --bots N                 N bots play from the start (0 to 19; default 0)",
    "  --bot-skill S            the bots' skill, 1 to 5 (default 3)",
    "  --fill N                 keeps the match at N players with bots: a bot leaves when a",
    "                           person joins and comes back when one leaves (default 0: off)",
    "  --connect-burst N        new connections one address may open at once (default 30)",
    "  --connect-rate N         then new connections an address may open a second (default 5;",
    "                           0: no limit)",
    "  --cooldown SECONDS       how long an address closed for flooding is turned away",
    "                           (default 10)",
    "  --max-per-address N      connections one address may hold at once (default 0: any;",
    "                           a room behind one router is one address)",
    "  -h                       print this help",
    "Ends in order on SIGTERM or SIGINT. Every line starts with the UTC time.",
    "Timeouts and limits: docs/protocol.md; behind a NAT: docs/deploy.md.",
};

// A limit's option: its name, the field of the limits it sets, its bounds, and how many
// milliseconds one of its units is.
struct limit_option {
    const char* name;
    int guard_limits::*field;
    int low;
    int high;
    int scale;
};

constexpr std::array<limit_option, 4> LIMIT_OPTIONS = {{
    {"--connect-burst", &guard_limits::connect_burst, 1, 100000, 1},
    {"--connect-rate", &guard_limits::connects_per_second, 0, 100000, 1},
    {"--cooldown", &guard_limits::cooldown_ms, 0, 86400, 1000},
    {"--max-per-address", &guard_limits::max_per_address, 0, SRVGATE_MAX_CONNECTIONS, 1},
}};

volatile std::sig_atomic_t stop_signal = 0;

void on_stop(int signal) {
    stop_signal = signal;
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait in poll ends at once with EINTR.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// The steady clock as the tick clock takes it: it wraps after 24.8 days, which that allows for.
int steady_ms() {
    return static_cast<int>(static_cast<uint32_t>(tick_steady_ms()));
}

// The port of "-s PORT" (of a "-s" that ends the line, the default port), or null (reported)
// when the command line holds none or something else; *help is set by "-h", *name by "-n",
// the limits by their options.
const char* read_options(int argc, char** argv, bool* help, const char** name, guard_limits* limits,
                         match_limits* match, srv_bot_options* bots) {
    const char* port = nullptr;
    for (int i = 1; i < argc; ++i) {
        int read = options_read(argc, argv, &i, MATCH_OPTIONS, match, io_err);
        if (read == 0) {
            read = options_read(argc, argv, &i, LIMIT_OPTIONS, limits, io_err);
        }
        if (read == 0) {
            read = options_read(argc, argv, &i, SRV_BOT_OPTIONS, bots, io_err);
        }
        if (read < 0) {
            return nullptr;
        }
        if (read > 0) {
            continue;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            *help = true;
        } else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            port = argv[++i];
        } else if (std::strcmp(argv[i], "-s") == 0) {
            port = PROT_DEFAULT_PORT;
        } else if (std::strcmp(argv[i], "-n") == 0) {
            if (i + 1 >= argc || !status_hostname_allowed(argv[i + 1])) {
                io_err("Error: the option -n needs a name of 1 to %d printable characters, none "
                       "of \\ and \"\n",
                       STATUS_HOSTNAME_MAX);
                return nullptr;
            }
            *name = argv[++i];
        } else {
            io_err("Error: unknown option %.40s\n", argv[i]);
            return nullptr;
        }
    }
    if (port == nullptr && !*help) {
        io_err("Error: travik-server needs the port to serve on: -s PORT\n");
    }
    return port;
}

// The help on standard output (asked for) or standard error (after a bad command line).
void print_usage(void (*print)(const char* fmt, ...)) {
    for (const char* line : USAGE) {
        print("%s\n", line);
    }
}

void say_limits(const guard_limits& l) {
    char cap[32] = "any";
    if (l.max_per_address > 0) {
        std::snprintf(cap, sizeof cap, "%d", l.max_per_address);
    }
    io_out("limits per address: %d new connections at once, then %d a second; a %d s cool-down "
           "after a flood; %s connections at once\n",
           l.connect_burst, l.connects_per_second, l.cooldown_ms / 1000, cap);
}

// The Agones client's lines, in the log like every other.
void agones_line(const char* line) {
    io_out("%s\n", line);
}

const char* signal_name(int signal) {
    return signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "a signal";
}

// The map the referee plays in; it lives as long as the server.
level map_level{};

// Loads the map the game loads at start-up and referees in it; without assets/ (or when the
// map cannot be read) the server only relays (false).
bool load_map() {
    std::string tried;
    if (!file_find_assets({"travik-server", "travik"}, &tried)) {
        io_out("no map (assets/ not found): relaying only, no referee\n");
        io_out_whole("(looked for the asset pack in %s)\n", tried.c_str());
        return false;
    }
    if (level_load(LEVEL_STARTUP_MAP, &map_level) != 0) {
        io_err("Error: the map %s could not be read: relaying only, no referee\n",
               LEVEL_STARTUP_MAP);
        return false;
    }
    io_out("referee: map %s, %d solids, %zu bytes\n", LEVEL_STARTUP_MAP, map_level.world.count,
           level_bytes(&map_level));
    srv_set_world(&map_level.world);
    return true;
}

// Waits for whatever comes first, a bundle or the next tick; every bundle is relayed as soon
// as it is read. The ticks fly the referee's rockets and pace the timers (the orchestrator's
// health pings).
void serve() {
    tick_clock clock = tick_clock_start(steady_ms());
    while (stop_signal == 0) {
        srv_listen(tick_clock_ms_to_next(&clock));
        const int now = steady_ms();
        const int due = tick_clock_advance(&clock, now);
        for (int i = 0; i < due; ++i) {
            srv_tick(static_cast<int>(tick_clock_next(&clock).dt_ms));
        }
        if (due > 0) {
            agones_tick(now);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // The log is read line by line, also through pipes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    io_set_timestamps(true);
    bool help = false;
    const char* name = nullptr;
    guard_limits limits = GUARD_DEFAULT_LIMITS;
    match_limits match = MATCH_DEFAULT_LIMITS;
    srv_bot_options bots = SRV_DEFAULT_BOT_OPTIONS;
    const char* port = read_options(argc, argv, &help, &name, &limits, &match, &bots);
    if (help) {
        print_usage(io_out);
        return 0;
    }
    if (port == nullptr) {
        print_usage(io_err);
        return 1;
    }
    install_stop_handlers();
    roster_init(false);
    guard_set_limits(limits);
    if (srv_create(port) != 0) {
        return 1;
    }
    say_limits(limits);
    srv_set_match_limits(match);
    // Each run's bots play differently.
    srv_set_bot_options(bots, static_cast<uint32_t>(tick_steady_ms()));
    srv_set_map_name(LEVEL_STARTUP_MAP);
    if (name != nullptr) {
        srv_set_hostname(name);
    }
    if (!load_map() && (bots.count > 0 || bots.fill > 0)) {
        io_out("no map: this server runs no bots\n");
    }
    // Under an orchestrator (Agones), ready once the port listens.
    agones_set_log(agones_line);
    agones_start(std::getenv("AGONES_SDK_HTTP_PORT"));
    serve();
    const int signal = stop_signal;
    const int closed = srvgate_shutdown();
    io_out("%s received: closed %d connection%s, stopping\n", signal_name(signal), closed,
           closed == 1 ? "" : "s");
    agones_shutdown();
    return 0;
}
