#pragma once

// Asks an X window to close as a window manager does when its close button is clicked: a
// WM_DELETE_WINDOW message. Shared by the end-to-end tests and bench/close_window.cpp.

#include <X11/Xlib.h>

// display_name null means $DISPLAY. False when the display cannot be opened.
inline bool x11_close_window(const char* display_name, unsigned long window_id) {
    Display* display = XOpenDisplay(display_name);
    if (display == nullptr) {
        return false;
    }
    Window window = static_cast<Window>(window_id);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}
