// The console printers with text from outside (a chat line, a peer's name, a file's
// contents): the input is printed through each printer as the argument of "%s", and the
// chat lines reach the HUD of the game as loaded at start-up (GL in a hidden window) and go
// out as chat bundles, as in a network role.

#include "core/io.h"
#include "fuzz_support.h"
#include "net/clt.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_game();
    io_set_message_sink(clt_send_message);
    return 0;
}

// The first byte picks the printer and how much of the rest names the player.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int printer = data[0] & 3;
    const std::string text = fuzz::text_of(data + 1, size - 1, size - 1);
    const std::size_t name_length = std::min<std::size_t>(data[0] >> 2, text.size());
    switch (printer) {
    case 0:
        prnt("%s", text.c_str());
        break;
    case 1:
        prnti("%s\n", text.c_str());
        break;
    case 2:
        prnte("Error: %s\n", text.c_str());
        break;
    default:
        io_set_name(text.substr(0, name_length).c_str());
        prntm("%s", text.c_str() + name_length);
        break;
    }
    return 0;
}
