#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fixture {

// Captures both standard streams for the life of the object; finish() ends the capture
// early so that out and err can be checked.
struct captured_output {
    std::string out;
    std::string err;
    bool finished = false;

    captured_output() {
        std::fflush(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void finish() {
        if (!finished) {
            std::fflush(nullptr);
            out = testing::internal::GetCapturedStdout();
            err = testing::internal::GetCapturedStderr();
            finished = true;
        }
    }
    ~captured_output() { finish(); }
    captured_output(const captured_output&) = delete;
    captured_output& operator=(const captured_output&) = delete;
};

} // namespace fixture
