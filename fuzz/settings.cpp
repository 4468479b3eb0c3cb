// The settings file's reader: whatever the text, every setting stays in its range, every key's
// action is one of the actions, and a change written into the text is what the text then says.

#include "data/settings.h"
#include "fuzz_support.h"

#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    settings s = settings_defaults();
    std::string faults;
    const int bad = settings_read(text, "fuzz", &s, &faults);
    FUZZ_CHECK(bad >= 0);
    for (int id = 0; id < SETTING_COUNT; ++id) {
        const setting_def& d = settings_def(id);
        if (d.kind != setting_kind::text) {
            const float v = s.numbers[static_cast<std::size_t>(id)];
            FUZZ_CHECK(v >= d.low && v <= d.high);
        }
    }
    FUZZ_CHECK(std::strlen(s.name.data()) < SETTINGS_NAME_SIZE);
    for (int8_t action : s.binds) {
        FUZZ_CHECK(action == SETTINGS_NO_ACTION || (action >= 0 && action < SETTINGS_ACTION_COUNT));
    }
    settings after = settings_defaults();
    std::string ignored;
    settings_read(settings_replace_line(text, "fov 90"), "fuzz", &after, &ignored);
    FUZZ_CHECK(after.numbers[SETTING_FOV] == 90.0f);
    return 0;
}
