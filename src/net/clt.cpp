#include "net/clt.h"

#include "core/io.h"
#include "core/tick.h"
#include "net/board.h"
#include "net/cltchannel.h"
#include "net/cltgate.h"
#include "net/datagram.h"
#include "net/oplayers.h"
#include "net/prot.h"
#include "net/roster.h"
#include "net/srv.h"
#include "net/srvgate.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "render/stats.h"
#include "rules/rocket.h"
#include "rules/rules.h"
#include "rules/step.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

// The player-level side of a network role, shared by the client and the server: identity,
// the outgoing bundles, and what an incoming bundle does to the local world.

namespace {

struct clt_state {
    int role; // CLT_ROLE_*
    int pid;
    int team;
    std::array<char, CLT_ADDRESS_MAX + 1> ip;
    std::array<char, CLT_ADDRESS_MAX + 1> port;
    prot_buffer d;      // outgoing bundles are built here
    prot_data dt;       // the decoding of the chunk received last
    bool named;         // the player chose a name: connections keep it
    bool sent_state;    // a state went out on this connection
    vec3 sent_position; // the place it told
    bool refereed;      // the server said it keeps the health
    bool by_datagram;   // the state being applied came by the datagram channel
};

clt_state state{.role = CLT_ROLE_NONE,
                .pid = -1,
                .team = -1,
                .ip = {},
                .port = {},
                .d = {},
                .dt = {},
                .named = false,
                .sent_state = false,
                .sent_position = {},
                .refereed = false,
                .by_datagram = false};

bool pid_in_range(int pid) {
    return pid >= 0 && pid < PROT_MAX_PLAYERS;
}

bool finite(vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The client sends to the server; the server sends its own bundles to every client.
void send_built(int size) {
    if (state.role == CLT_ROLE_CLIENT) {
        cltgate_send(&state.d, size);
    } else if (state.role == CLT_ROLE_SERVER) {
        srvgate_send_all(state.d.data.data(), size);
    }
}

// Keeps a text for reconnecting; false (reported) when it does not fit whole.
bool keep_text(std::array<char, CLT_ADDRESS_MAX + 1>* out, const char* text, const char* what) {
    if (std::strlen(text) > static_cast<std::size_t>(CLT_ADDRESS_MAX)) {
        prnte("Error: the %s %.40s is too long (at most %d characters)\n", what, text,
              CLT_ADDRESS_MAX);
        return false;
    }
    std::snprintf(out->data(), out->size(), "%s", text);
    return true;
}

void (*chat_observer)() = nullptr;
void (*hit_observer)(bool kill) = nullptr;
// Who was said to have joined on this connection: a server sends the newcomer's info in its
// list of players and again to everyone, and a second info of a known player changes nothing.
std::array<bool, PROT_MAX_PLAYERS> join_said{};
// The names the server told, by pid; "" for a player it told none of.
std::array<std::array<char, PROT_NAME_MAX + 1>, PROT_MAX_PLAYERS> known_names{};

// A join is said once a player, whether or not its figure can be made here: the player plays
// all the same, and the line is how the local player learns of it.
void announce_join(int pid, int team) {
    oplayers_add_player(pid, -1, team);
    bool& said = join_said[static_cast<std::size_t>(pid)];
    if (!said) {
        prnti("player %d joined.\n", pid);
        said = true;
    }
}

void show_chat(const prot_entry& e) {
    // The text ends with its zero byte inside its field; a peer that broke that is cut here.
    std::array<char, PROT_MESSAGE_TEXT_FIELD> text{};
    std::memcpy(text.data(), e.message.data(), text.size() - 1);
    prnt("%s\n", text.data());
    hud_new_chat(text.data(), CHAT_KIND_CHAT);
    if (chat_observer != nullptr) {
        chat_observer();
    }
}

// After each connection a player who chose no name is "player N" with the pid just given.
void name_after_connection() {
    if (state.named) {
        return;
    }
    std::array<char, CLT_NAME_MAX + 1> name{};
    if (state.pid >= 0) {
        prot_default_name(state.pid, name.data(), name.size());
    } else {
        std::snprintf(name.data(), name.size(), "player");
    }
    io_set_name(name.data());
}

// Applies every whole chunk the connection holds, and tells what was wrong in them.
void take_chunks() {
    for (const prot_buffer* chunk = cltgate_next(); chunk != nullptr; chunk = cltgate_next()) {
        prot_faults faults{};
        clt_take_in(chunk, &faults);
        cltgate_report(faults);
    }
}

// Tells the server the player's name, when it is one that may travel.
void send_name() {
    if (state.role != CLT_ROLE_CLIENT || cltgate_is_open() == 0 ||
        !prot_name_allowed(io_get_name())) {
        return;
    }
    prot_head(&state.d, state.pid);
    prot_name(&state.d, io_get_name());
    cltgate_send(&state.d, PROT_NAME_SIZE);
}

// Connects, and learns the identity and the players announced with it.
void connect_and_join() {
    state.sent_state = false;
    state.refereed = false;
    board_reset();
    cltchannel_reset();
    int pid = -1;
    int team = -1;
    if (cltgate_connect(state.ip.data(), state.port.data(), &pid, &team) == 0) {
        clt_set_pid(pid);
        clt_set_team(team);
        take_chunks();
    } else {
        // No server, no identity: nothing of an earlier one is kept.
        clt_set_pid(-1);
        clt_set_team(-1);
    }
    name_after_connection();
    send_name();
}

// The server's word on a player's name: its own is the name the player goes by from now on.
void learn_name(const prot_entry& e) {
    std::array<char, PROT_NAME_MAX + 1> name{};
    std::memcpy(name.data(), e.name.data(), strnlen(e.name.data(), PROT_NAME_MAX));
    if (!prot_name_allowed(name.data())) {
        return;
    }
    auto& known = known_names[static_cast<std::size_t>(e.player)];
    if (known == name) {
        return;
    }
    known = name;
    // A player's default name, "player N", is no news.
    std::array<char, PROT_NAME_MAX + 1> plain{};
    prot_default_name(e.player, plain.data(), plain.size());
    if (name == plain) {
        return;
    }
    if (e.player == state.pid) {
        if (std::strcmp(io_get_name(), name.data()) != 0) {
            io_set_name(name.data());
            prnti("you play as %s.\n", name.data());
        }
        return;
    }
    prnti("player %d is %s.\n", e.player, name.data());
}

// The server's word on the local player's health.
void take_health(const prot_entry& e) {
    if (e.player == state.pid && e.health >= 1 && e.health <= RULES_MAX_HEALTH) {
        player_local()->health = e.health;
    }
}

int team_of(int pid) {
    return pid == state.pid ? state.team : oplayers_get_team_from_pid(pid);
}

// A line of the match in the HUD's message lines, in a team's colour (white for none). A
// client prints it on its console too; a playing server has printed it already.
void match_line(const char* text, int team) {
    const vec3 unit = team == 0 || team == 1 ? vec3_hex_to_rgb(OPLAYERS_TEAM_COLOR[team])
                                             : vec3{1.0f, 1.0f, 1.0f};
    hud_new_line(text, vec3_multiply_float(unit, 255.0f));
    if (state.role == CLT_ROLE_CLIENT) {
        prnt("%s\n", text);
    }
}

// The local player is whole again at the respawn point.
void respawn() {
    player_state* me = player_local();
    player_state_damage(me, me->health);
}

// The server's word on a death: the kill feed shows it in the killer's team colour, the
// local player who died respawns, and a shooter hears its kill.
void take_death(const prot_entry& e) {
    std::array<char, 2 * PROT_NAME_MAX + 16> line{};
    std::snprintf(line.data(), line.size(), "%s killed %s", clt_name_of(e.killer),
                  clt_name_of(e.player));
    match_line(line.data(), team_of(e.killer));
    if (e.player == state.pid) {
        respawn();
    } else if (e.killer == state.pid && hit_observer != nullptr) {
        hit_observer(true);
    }
}

void take_hit(const prot_entry& e) {
    if (e.killer == state.pid && e.player != state.pid && hit_observer != nullptr) {
        hit_observer(false);
    }
}

// The server's word on the match: the board keeps it; its end and a new start are said, and
// a new match starts everybody whole at the respawn point.
void take_match(const prot_entry& e) {
    board_take(e, tick_steady_ms());
    std::array<char, 64> line{};
    if (e.kind == PROT_MATCH_OVER && board_paused()) {
        const board_state& b = board_get();
        if (b.winner == MATCH_DRAW) {
            std::snprintf(line.data(), line.size(), "match over: team 0 %d, team 1 %d, a draw",
                          b.scores[0], b.scores[1]);
        } else {
            std::snprintf(line.data(), line.size(),
                          "match over: team 0 %d, team 1 %d, team %d wins", b.scores[0],
                          b.scores[1], b.winner);
        }
        match_line(line.data(), b.winner);
    } else if (e.kind == PROT_MATCH_BEGUN) {
        respawn();
        match_line("a new match begins.", -1);
    }
}

// A ping goes back at once with its token, so that the server times the round trip.
void answer_ping(int32_t token) {
    prot_head(&state.d, state.pid);
    prot_entry values{};
    values.token = token;
    prot_match_bundle(&state.d, PROT_PONG, values);
    cltgate_send(&state.d, PROT_PONG_SIZE);
}

// A state that came by the datagram channel, applied as one that came over TCP.
void apply_datagram_state(const uint8_t* bundle) {
    prot_buffer b{};
    std::memcpy(b.data.data(), bundle, static_cast<std::size_t>(PROT_PLAYER_SIZE));
    b.len = PROT_PLAYER_SIZE;
    state.by_datagram = true;
    clt_take_in(&b);
    state.by_datagram = false;
}

void take_offer(const prot_entry& e) {
    datagram_peer server{};
    if (state.role == CLT_ROLE_CLIENT && e.channel != 0 && cltgate_server_address(&server)) {
        cltchannel_offer(static_cast<uint32_t>(e.channel), server, tick_steady_ms());
    }
}

// The channel's news: up, quietly; down, said once on the console, and the server is told so
// that it sends the states over TCP again.
void poll_channel() {
    switch (cltchannel_poll(tick_steady_ms(), apply_datagram_state)) {
    case cltchannel_news::up:
        prnt("player states travel by UDP datagrams\n");
        break;
    case cltchannel_news::down:
        prnti("UDP datagrams do not get through to the server: player states stay on TCP.\n");
        if (cltgate_is_open() != 0) {
            prot_head(&state.d, state.pid);
            prot_match_bundle(&state.d, PROT_UDP_DECLINE, prot_entry{});
            cltgate_send(&state.d, PROT_UDP_DECLINE_SIZE);
        }
        break;
    case cltchannel_news::none:
        break;
    }
}

// A state goes by datagram where the channel is up, else over TCP (to the server, or from the
// playing server to its clients by their paths).
void send_state(bool by_stream_only) {
    if (state.role == CLT_ROLE_SERVER) {
        srv_relay_own_state(state.d.data.data());
        return;
    }
    if (!by_stream_only && state.role == CLT_ROLE_CLIENT &&
        cltchannel_send_state(state.d.data.data())) {
        return;
    }
    send_built(PROT_PLAYER_SIZE);
}

void add_figure(int pid, int team, int socket) {
    // The player plays whether or not its figure could be made.
    oplayers_add_player(pid, socket, team);
}

// What the server told its clients, applied to its own world too.
void take_notice(const prot_buffer* notice) {
    clt_take_in(notice);
}

} // namespace

int clt_serve(const char* port) {
    roster_init(true);
    srv_set_hooks(srv_hooks{.joined = add_figure,
                            .apply = clt_apply,
                            .left = take_notice,
                            .named = take_notice,
                            .told = take_notice});
    if (srv_create(port) != 0) {
        return -1;
    }
    board_reset();
    clt_set_pid(0);
    clt_set_team(0);
    srv_set_own_name(io_get_name());
    return 0;
}

int clt_initialise() {
    state.d.len = 0;
    return 0;
}

void clt_set_role(int role) {
    state.role = role;
}

int clt_connect(const char* address, const char* port_text) {
    if (!keep_text(&state.ip, address, "address") || !keep_text(&state.port, port_text, "port")) {
        state.ip = {};
        state.port = {};
        return 0;
    }
    connect_and_join();
    return 0;
}

int clt_reconnect() {
    if (state.role != CLT_ROLE_CLIENT) {
        prnte("You must be a client to use this command.\n");
        return -1;
    }
    cltgate_leave(CLT_LINGER_MS);
    oplayers_clear();
    if (state.ip[0] == '\0') {
        prnte("Error: no server to reconnect to\n");
        return 0;
    }
    connect_and_join();
    return 0;
}

int clt_join(const char* address, const char* port_text) {
    if (state.role != CLT_ROLE_CLIENT) {
        prnte("You must be a client to use this command.\n");
        return -1;
    }
    cltgate_leave(CLT_LINGER_MS);
    oplayers_clear();
    return clt_connect(address, port_text);
}

void clt_leave() {
    if (state.role == CLT_ROLE_CLIENT) {
        cltchannel_reset();
        cltgate_leave(CLT_LINGER_MS);
    } else if (state.role == CLT_ROLE_SERVER) {
        srvgate_shutdown();
    }
}

namespace {

void out_player(vec3 position, quat rotation, bool by_stream_only) {
    prot_head(&state.d, state.pid);
    prot_player(&state.d, position, rotation);
    send_state(by_stream_only);
    if (state.role == CLT_ROLE_SERVER) {
        srv_own_state(position);
    }
    state.sent_state = true;
    state.sent_position = position;
}

} // namespace

void clt_out_player(vec3 position, quat rotation) {
    out_player(position, rotation, false);
}

void clt_out_player_placed(vec3 position, quat rotation) {
    // A place moved only by a whole placement: equal floats, not near ones. It goes over TCP,
    // ahead of the rocket fired from there.
    if (!state.sent_state || vec3_distance(state.sent_position, position) != 0.0f) {
        out_player(position, rotation, true);
    }
}

void clt_out_rocket(const proj* p) {
    prot_head(&state.d, state.pid);
    prot_rocket(&state.d, p->position, p->velocity, p->speed);
    send_built(PROT_ROCKET_SIZE);
    if (state.role == CLT_ROLE_SERVER) {
        srv_own_rocket(p->position, p->velocity);
    }
}

bool clt_refereed() {
    if (state.role == CLT_ROLE_SERVER) {
        return srv_referees();
    }
    return state.role == CLT_ROLE_CLIENT && state.refereed && cltgate_is_open() != 0;
}

bool clt_request_death() {
    if (!clt_refereed()) {
        return false;
    }
    if (state.role == CLT_ROLE_SERVER) {
        srv_own_kill();
        return true;
    }
    prot_head(&state.d, state.pid);
    prot_kill_request(&state.d);
    cltgate_send(&state.d, PROT_KILL_REQUEST_SIZE);
    return true;
}

// The chat line stops where the bundle does, so that what a player types reaches the others.
static_assert(IO_CHAT_LINE_MAX == PROT_MESSAGE_TEXT_MAX);

void clt_set_chat_observer(void (*observer)()) {
    chat_observer = observer;
}

void clt_set_hit_observer(void (*observer)(bool kill)) {
    hit_observer = observer;
}

bool clt_match_paused() {
    return clt_refereed() && board_paused();
}

int clt_compose_board(int64_t now_ms, board_lines* out) {
    board_players players{};
    players.own_pid = state.pid;
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        players.team[static_cast<std::size_t>(pid)] = state.pid >= 0 ? team_of(pid) : -1;
        players.names[static_cast<std::size_t>(pid)] = clt_name_of(pid);
    }
    return board_compose(players, now_ms, out);
}

void clt_send_message(const char* text) {
    prot_head(&state.d, state.pid);
    prot_message(&state.d, text);
    send_built(PROT_MESSAGE_SIZE);
    prot_clear(&state.d);
}

void clt_apply(const prot_data* d, int i) {
    if (i < 0 || i >= d->count) {
        return;
    }
    const prot_entry& e = d->entries[static_cast<std::size_t>(i)];
    switch (e.kind) {
    case PROT_PLAYER:
        // Over TCP, a state is old news when a newer one of its sender came by datagram.
        if (!state.by_datagram && !cltchannel_take_stream_state(e.sender, tick_steady_ms())) {
            break;
        }
        if (finite(e.position) && finite(vec3{e.rotation.x, e.rotation.y, e.rotation.z}) &&
            std::isfinite(e.rotation.w)) {
            oplayers_update(d, i);
        }
        break;
    case PROT_CLT_INFO:
        if (pid_in_range(e.player) && (e.team == 0 || e.team == 1)) {
            announce_join(e.player, e.team);
        }
        break;
    case PROT_QUIT_NOTICE:
        if (pid_in_range(e.player)) {
            oplayers_remove(e.player);
            board_forget(e.player);
            join_said[static_cast<std::size_t>(e.player)] = false;
            known_names[static_cast<std::size_t>(e.player)] = {};
            prnti("player %d quit.\n", e.player);
        }
        break;
    case PROT_ROCKET:
        if (pid_in_range(e.sender) && finite(e.position) && finite(e.velocity)) {
            proj_load_remote(e.position, e.velocity, RULES_ROCKET_SPEED, e.sender,
                             oplayers_get_team_from_pid(e.sender));
        }
        break;
    case PROT_MESSAGE:
        if (pid_in_range(e.sender)) {
            show_chat(e);
        }
        break;
    case PROT_PLAYER_NAME:
        if (pid_in_range(e.player)) {
            learn_name(e);
        }
        break;
    case PROT_REFEREE:
        if (state.role == CLT_ROLE_CLIENT && !state.refereed) {
            state.refereed = true;
            prnti("the server referees: its word decides health and deaths.\n");
        }
        break;
    case PROT_HEALTH:
        if (pid_in_range(e.player)) {
            take_health(e);
        }
        break;
    case PROT_DEATH:
        if (pid_in_range(e.player) && pid_in_range(e.killer)) {
            take_death(e);
        }
        break;
    case PROT_PING:
        if (state.role == CLT_ROLE_CLIENT && e.token > 0 && e.token < PROT_START_MARK) {
            answer_ping(e.token);
        }
        break;
    case PROT_SCORE:
    case PROT_MATCH_STATE:
    case PROT_MATCH_OVER:
    case PROT_MATCH_BEGUN:
        take_match(e);
        break;
    case PROT_HIT:
        if (pid_in_range(e.player) && pid_in_range(e.killer)) {
            take_hit(e);
        }
        break;
    case PROT_UDP_OFFER:
        take_offer(e);
        break;
    case PROT_UDP_DECLINE:
        // A server takes it itself (srv); a client is never sent one.
        break;
    case PROT_NAME:
    case PROT_KILL_REQUEST:
    case PROT_PONG:
        // A server takes these itself (srv); a client is never sent one.
        break;
    case PROT_IDENTITY:
        // Taken once, as the connection is made (cltgate); one later on changes nothing.
        break;
    }
}

int clt_take_in(const prot_buffer* b, prot_faults* faults) {
    prot_decode(b, &state.dt);
    if (faults != nullptr) {
        *faults = state.dt.faults;
    }
    for (int i = 0; i < state.dt.count; ++i) {
        clt_apply(&state.dt, i);
    }
    return state.dt.count;
}

int clt_listen(int wait_ms) {
    if (cltgate_poll(wait_ms) != 0) {
        return 0;
    }
    take_chunks();
    poll_channel();
    const int status = cltgate_status();
    if (status == CLTGATE_ENDED || status == CLTGATE_BROKEN || status == CLTGATE_LOST) {
        cltchannel_reset();
    }
    switch (status) {
    case CLTGATE_ENDED:
        // The server ended its side: end ours in order too.
        prnti("the connection with the server closed\n");
        cltgate_leave(0);
        break;
    case CLTGATE_BROKEN:
        // A reset ends the connection as surely as an orderly close.
        prnte("Error: received from the server: %s\n", cltgate_reason());
        prnti("the connection with the server closed\n");
        cltgate_close();
        break;
    case CLTGATE_LOST:
        prnti("the connection with the server closed\n");
        cltgate_close();
        break;
    default:
        break;
    }
    return 0;
}

void clt_set_pid(int new_pid) {
    state.pid = new_pid;
    join_said.fill(false);
    known_names.fill({});
    oplayers_set_local_pid(new_pid);
}
int clt_get_pid() {
    return state.pid;
}
void clt_set_team(int new_team) {
    state.team = new_team;
}
int clt_get_team() {
    return state.team;
}

// The name lives with the printers, which put it in front of every chat line.
void clt_set_name(const char* new_name) {
    state.named = true;
    io_set_name(new_name);
    if (state.role == CLT_ROLE_SERVER) {
        srv_set_own_name(io_get_name());
    }
    send_name();
}

const char* clt_name_of(int pid) {
    if (!pid_in_range(pid)) {
        return "nobody";
    }
    const auto& known = known_names[static_cast<std::size_t>(pid)];
    if (known[0] != '\0') {
        return known.data();
    }
    // One buffer per pid, so that two answers in one line never share one.
    static std::array<std::array<char, PROT_NAME_MAX + 1>, PROT_MAX_PLAYERS> fallbacks{};
    auto& fallback = fallbacks[static_cast<std::size_t>(pid)];
    prot_default_name(pid, fallback.data(), fallback.size());
    return fallback.data();
}

void clt_forget_name() {
    state.named = false;
}

const char* clt_get_name() {
    return io_get_name();
}
