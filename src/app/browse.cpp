/*
 * Turns the server finder's results into console output and works out what the connect command
 * names. browse_ask starts a query on the default port. browse_tick polls it each tick and prints
 * the numbered list once finder_poll reports it done. browse_target turns a list number back into
 * that entry's address and port as texts, or else takes the words as a host and a port. The list
 * is shown from 1, while finder_get counts from 0.
 */
#include "app/browse.h"

#include "core/io.h"
#include "core/str.h"
#include "core/tick.h"
#include "net/finder.h"
#include "net/prot.h"

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

namespace {

void say_list() {
    const int n = finder_count();
    if (n == 0) {
        prnti("servers: none answered\n");
        return;
    }
    prnti("servers: %d answered (connect N joins one)\n", n);
    // The list is printed from 1 so the number a player reads is the one connect takes;
    // entry_texts subtracts the 1 again.
    for (int i = 0; i < n; ++i) {
        const finder_entry* e = finder_get(i);
        prnti("%d. %s  %s  %d/%d  %d ms\n", i + 1, e->info.hostname.data(), e->info.mapname.data(),
              e->info.clients, e->info.max_clients, e->round_trip_ms);
    }
}

// The Nth server of the list, as address and port texts; false when there is none.
bool entry_texts(int n, std::array<char, BROWSE_WORD_MAX + 1>* address,
                 std::array<char, BROWSE_WORD_MAX + 1>* port) {
    const finder_entry* e = finder_get(n - 1);
    if (e == nullptr) {
        return false;
    }
    // The entry's address is kept in host order; htonl gives inet_ntop the network order it reads.
    const in_addr a{htonl(e->address)};
    inet_ntop(AF_INET, &a, address->data(), static_cast<socklen_t>(address->size()));
    std::snprintf(port->data(), port->size(), "%u", static_cast<unsigned>(e->port));
    return true;
}

} // namespace

void browse_ask() {
    if (finder_ask(PROT_DEFAULT_PORT_NUMBER, tick_steady_ms())) {
        prnti("servers: asking the local network...\n");
    }
}

void browse_tick(int64_t now_ms) {
    if (finder_poll(now_ms)) {
        say_list();
    }
}

bool browse_target(const char* words, browse_address* out) {
    std::array<char, BROWSE_WORD_MAX + 1> first{};
    std::array<char, BROWSE_WORD_MAX + 1> second{};
    std::array<char, BROWSE_WORD_MAX + 1> extra{};
    // %63s matches BROWSE_WORD_MAX, so each word fits its 64-byte array with its terminator; the
    // third word is read only to be counted.
    const int count =
        std::sscanf(words, "%63s %63s %63s", first.data(), second.data(), extra.data());
    // A third word makes count 3, and an empty line gives 0 or EOF; both are refused before
    // anything is written to out.
    if (count < 1 || count > 2) {
        prnte("Error: connect takes a number of the list, or a host and a port\n");
        return false;
    }
    int n = 0;
    // Only a lone word that parses as 1 to FINDER_MAX picks from the list: "2" gives the second
    // entry, while "99" or "2 7777" fall through and are taken as a host.
    if (count == 1 && str_to_bounded_int(first.data(), 1, FINDER_MAX, &n)) {
        if (!entry_texts(n, &out->host, &out->port)) {
            prnte("Error: no server %d in the list (servers lists them)\n", n);
            return false;
        }
        return true;
    }
    out->host = first;
    std::snprintf(out->port.data(), out->port.size(), "%s",
                  count == 2 ? second.data() : PROT_DEFAULT_PORT);
    return true;
}
