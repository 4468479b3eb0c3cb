#pragma once

// The console printers: each formats printf-style (at most 126 characters kept), writes the
// text through "%s" and mirrors it into the HUD's chat area. Text the program did not write
// itself must be passed as the argument of "%s", never as the format.

// Standard output only.
void prnt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard output and the chat area as information.
void prnti(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Standard error and the chat area as an error.
void prnte(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A chat line: "name: text" in the chat area, and sent to the others in a network role.
void prntm(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Called by the HUD once its chat lines exist: shows the messages printed before (the last
// ten) and from then on mirrors every message at once.
void io_chat_ready();
