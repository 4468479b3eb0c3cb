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
// A chat line: "name: text" in the chat area, and handed to the message sink (which sends it
// to the other players in a network role).
void prntm(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Console lines that stay off the chat area: standard output and standard error.
void io_out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void io_err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Like io_out and io_err, but the line is kept whole however long: for lines that carry text
// whose length the program does not choose (a name or a path from an index, a line read from a
// file, a GL renderer's name, a compiler's log).
void io_out_whole(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void io_err_whole(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Starts every console line of the printers with the UTC time ("2026-12-17T02:30:00.123Z "),
// as a service's log wants.
void io_set_timestamps(bool on);

// The kinds of chat-area lines, each shown in a colour of its own.
constexpr int CHAT_KIND_CHAT = 0;
constexpr int CHAT_KIND_INFO = 1;
constexpr int CHAT_KIND_NOTICE = 2;
constexpr int CHAT_KIND_ERROR = 3;

// Where the printers mirror their lines: the HUD's hud_new_chat (message, CHAT_KIND_*). The HUD
// sets it once its chat lines exist; the last ten messages printed before that are handed to it at
// once, in order.
using io_chat_sink = void (*)(const char* message, int kind);
void io_set_chat_sink(io_chat_sink sink);

// Where prntm hands its composed chat lines; installed at start-up in a network role (null:
// the line stays local).
using io_message_sink = void (*)(const char* line);
void io_set_message_sink(io_message_sink sink);

// The local player's name (at most IO_NAME_MAX characters, a longer one is cut), in front of
// every chat line the player writes.
constexpr int IO_NAME_MAX = 20;
void io_set_name(const char* name);
const char* io_get_name();

// The longest chat line, name and ": " included, that reaches every player whole: what the
// chat bundle carries.
constexpr int IO_CHAT_LINE_MAX = 59;
// Characters of text that a chat line of the local player holds after its "name: ".
int io_chat_text_max();
