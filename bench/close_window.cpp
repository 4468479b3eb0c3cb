// Asks an X window to close, as a window manager does when its close button is clicked.
// Usage: travik_close_window WINDOW_ID
#include "support/x11_close.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: travik_close_window WINDOW_ID\n");
        return 2;
    }
    if (!x11_close_window(nullptr, std::strtoul(argv[1], nullptr, 0))) {
        std::fprintf(stderr, "Error: cannot open the X display\n");
        return 1;
    }
    return 0;
}
