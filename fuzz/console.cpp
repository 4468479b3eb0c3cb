// The console line executor: each line of the input is typed on the command line of the
// game as loaded at start-up (GL in a hidden window), so "map" statements reach the loader.

#include "fuzz_support.h"
#include "input/cmd.h"

#include <string>
#include <string_view>

namespace {

constexpr std::size_t MAX_LINES = 16;

// "q" ends the process by design; its line is left out.
bool quits(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \n");
    if (start == std::string_view::npos) {
        return false;
    }
    const std::string_view rest = line.substr(start);
    return rest == "q" || rest.substr(0, 2) == "q " || rest.substr(0, 2) == "q\n";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_game();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text = fuzz::text_of(data, size, size);
    std::size_t start = 0;
    for (std::size_t n = 0; n < MAX_LINES && start < text.size(); ++n) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        // The executor sees only what fits the command line; "q" is judged on that.
        if (!quits(std::string_view(line).substr(0, CMD_LINE_SIZE - 1))) {
            cmd_exec(line.c_str());
        }
        start = end;
    }
    fuzz::world_restore();
    return 0;
}
