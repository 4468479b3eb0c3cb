#include "support/capture.h"

#include "core/io.h"

#include <cstdio>

namespace fixture {

namespace {

// The io module's sink is a plain function: it writes into the one live capture.
captured_output* chat_capture = nullptr;
bool capturing = false;

void record_chat(const char* message, int kind) {
    if (chat_capture != nullptr) {
        chat_capture->chat.push_back(chat_line{message, kind});
    }
}

} // namespace

captured_output::captured_output(capture_chat mode) {
    if (capturing) {
        ADD_FAILURE() << "a capture is already running: captures do not nest";
        finished = true;
        return;
    }
    capturing = true;
    std::fflush(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (mode == capture_chat::yes) {
        owns_chat = true;
        chat_capture = this;
        // Installing a sink hands it the lines held so far; they belong to no capture.
        io_set_chat_sink(record_chat);
        chat.clear();
    }
}

void captured_output::finish() {
    if (finished) {
        return;
    }
    finished = true;
    std::fflush(nullptr);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    if (owns_chat) {
        io_set_chat_sink(nullptr);
        chat_capture = nullptr;
        owns_chat = false;
    }
    capturing = false;
}

} // namespace fixture
