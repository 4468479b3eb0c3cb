#pragma once

// What the program prints, as a test sees it: standard output, standard error and the lines
// the printers of core/io.h hand to the HUD's chat area (through io_set_chat_sink).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// One line handed to the chat area: its text and kind (0 chat, 1 information, 3 error).
struct chat_line {
    std::string text;
    int kind = 0;
    bool operator==(const chat_line&) const = default;
};

inline void PrintTo(const chat_line& line, std::ostream* os) {
    *os << testing::PrintToString(line.text) << " (kind " << line.kind << ")";
}

// Whether a capture takes the chat sink. Tests whose HUD holds the sink (render/stats) keep
// it with no: a capture that took it would leave the sink empty when it ends.
enum class capture_chat : bool { no, yes };

// Captures both standard streams, and with capture_chat::yes the chat lines, for the life of
// the object; finish() ends the capture early so that out, err and chat can be checked.
// Chat lines printed before the capture began (held until a sink exists) are dropped, not
// counted as this capture's. Once finished the chat sink is empty again. GoogleTest captures
// a stream once at a time, so captures do not nest: a second one fails the test and captures
// nothing.
struct captured_output {
    std::string out;
    std::string err;
    std::vector<chat_line> chat;
    bool finished = false;

    explicit captured_output(capture_chat mode = capture_chat::yes);
    void finish();
    ~captured_output() { finish(); }
    captured_output(const captured_output&) = delete;
    captured_output& operator=(const captured_output&) = delete;

  private:
    bool owns_chat = false;
};

// What an action printed, for helpers that hand it back.
struct printed {
    std::string out;
    std::string err;
    std::vector<chat_line> chat;
};

// Runs action under a capture (chat included) and returns what it printed.
template <typename Action> printed capture(Action&& action) {
    captured_output output;
    std::forward<Action>(action)();
    output.finish();
    return printed{std::move(output.out), std::move(output.err), std::move(output.chat)};
}

} // namespace fixture
