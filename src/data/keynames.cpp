/*
 * Translates between key names and the integer key codes that bindings are indexed by, and turns
 * the window's reports of characters, special keys and mouse buttons into those codes.
 * keynames_code searches three tables in turn. Letters and digits name themselves. Punctuation is
 * paired by index between PUNCTUATION_NAMES and PUNCTUATION. Everything else comes from OTHERS.
 * keynames_name searches the same tables the other way round, and the keynames_of_ functions
 * accept a reported key only when keynames_name knows its code, so each code they return has a
 * name.
 */
#include "data/keynames.h"

#include <array>

namespace {

struct named_code {
    const char* name;
    int code;
};

// The printable characters that are neither letters nor digits, by their X names.
constexpr std::array<const char*, 33> PUNCTUATION_NAMES = {
    "space",     "exclam",       "quotedbl",    "numbersign", "dollar",   "percent",
    "ampersand", "apostrophe",   "parenleft",   "parenright", "asterisk", "plus",
    "comma",     "minus",        "period",      "slash",      "colon",    "semicolon",
    "less",      "equal",        "greater",     "question",   "at",       "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave",    "braceleft",
    "bar",       "braceright",   "asciitilde"};
// Paired with PUNCTUATION_NAMES by position: "colon" is entry 16, so its code is ':' (58). The
// static_assert keeps the two tables the same length.
constexpr std::string_view PUNCTUATION = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
static_assert(PUNCTUATION.size() == PUNCTUATION_NAMES.size());

// A letter or digit names itself, in lower case.
bool names_itself(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr int DELETE = 127;

// The keys that are neither printable nor special to the toolkit, and the special ones by
// the toolkit's numbers (KEYNAMES_SPECIAL + its number).
constexpr std::array<named_code, 43> OTHERS = {{
    {"BackSpace", 8},
    {"Tab", 9},
    {"Return", 13},
    {"Escape", 27},
    {"Delete", DELETE},
    {"F1", KEYNAMES_SPECIAL + 1},
    {"F2", KEYNAMES_SPECIAL + 2},
    {"F3", KEYNAMES_SPECIAL + 3},
    {"F4", KEYNAMES_SPECIAL + 4},
    {"F5", KEYNAMES_SPECIAL + 5},
    {"F6", KEYNAMES_SPECIAL + 6},
    {"F7", KEYNAMES_SPECIAL + 7},
    {"F8", KEYNAMES_SPECIAL + 8},
    {"F9", KEYNAMES_SPECIAL + 9},
    {"F10", KEYNAMES_SPECIAL + 10},
    {"F11", KEYNAMES_SPECIAL + 11},
    {"F12", KEYNAMES_SPECIAL + 12},
    {"Left", KEYNAMES_SPECIAL + 100},
    {"Up", KEYNAMES_SPECIAL + 101},
    {"Right", KEYNAMES_SPECIAL + 102},
    {"Down", KEYNAMES_SPECIAL + 103},
    {"Prior", KEYNAMES_SPECIAL + 104},
    {"Page_Up", KEYNAMES_SPECIAL + 104},
    {"Next", KEYNAMES_SPECIAL + 105},
    {"Page_Down", KEYNAMES_SPECIAL + 105},
    {"Home", KEYNAMES_SPECIAL + 106},
    {"End", KEYNAMES_SPECIAL + 107},
    {"Insert", KEYNAMES_SPECIAL + 108},
    {"Num_Lock", KEYNAMES_SPECIAL + 0x6d},
    {"Begin", KEYNAMES_SPECIAL + 0x6e},
    {"Shift_L", KEYNAMES_SPECIAL + 0x70},
    {"Shift_R", KEYNAMES_SPECIAL + 0x71},
    {"Control_L", KEYNAMES_SPECIAL + 0x72},
    {"Control_R", KEYNAMES_SPECIAL + 0x73},
    {"Alt_L", KEYNAMES_SPECIAL + 0x74},
    {"Alt_R", KEYNAMES_SPECIAL + 0x75},
    {"Super_L", KEYNAMES_SPECIAL + 0x76},
    {"Super_R", KEYNAMES_SPECIAL + 0x77},
    {"mouse1", KEYNAMES_MOUSE + 0},
    {"mouse2", KEYNAMES_MOUSE + 1},
    {"mouse3", KEYNAMES_MOUSE + 2},
    {"mouse4", KEYNAMES_MOUSE + 3},
    {"mouse5", KEYNAMES_MOUSE + 4},
}};

// The toolkit's own number for the Delete key, which it also sends as a character.
constexpr int SPECIAL_DELETE = 0x6f;

} // namespace

int keynames_code(std::string_view name) {
    // Only lower case names itself: "W" is in none of the tables, so it gives -1.
    if (name.size() == 1 && names_itself(name[0])) {
        return name[0];
    }
    for (std::size_t i = 0; i < PUNCTUATION_NAMES.size(); ++i) {
        if (name == PUNCTUATION_NAMES[i]) {
            return static_cast<unsigned char>(PUNCTUATION[i]);
        }
    }
    for (const named_code& k : OTHERS) {
        if (name == k.name) {
            return k.code;
        }
    }
    return -1;
}

const char* keynames_name(int code) {
    // Each letter and digit's name, as a string of its own.
    static const std::array<std::array<char, 2>, 128> itself = [] {
        // Value-initialised, so each entry's second char is the terminator and the entry for 'w'
        // reads "w". The table is built once, on the first call.
        std::array<std::array<char, 2>, 128> names{};
        for (std::size_t c = 0; c < names.size(); ++c) {
            names[c][0] = static_cast<char>(c);
        }
        return names;
    }();
    if (code >= 0 && code < 128 && names_itself(static_cast<char>(code))) {
        return itself[static_cast<std::size_t>(code)].data();
    }
    // The bound keeps wider codes from wrapping when cast to char: KEYNAMES_SPECIAL + 32 would
    // otherwise be found as ' ' and named "space".
    const std::size_t at =
        code > 0 && code < 128 ? PUNCTUATION.find(static_cast<char>(code)) : std::string_view::npos;
    if (at != std::string_view::npos) {
        return PUNCTUATION_NAMES[at];
    }
    // Names that share a code, such as Prior and Page_Up, give back the first one in OTHERS, here
    // Prior.
    for (const named_code& k : OTHERS) {
        if (k.code == code) {
            return k.name;
        }
    }
    return nullptr;
}

int keynames_of_char(unsigned char c) {
    // 'W' (87) becomes 'w' (119). A byte with no name gives -1, for example a control character
    // other than BackSpace, Tab, Return or Escape, or any byte from 128 up.
    const int code = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    return keynames_name(code) != nullptr ? code : -1;
}

int keynames_of_special(int key) {
    // Delete arrives as a special key too; mapping it to DELETE gives the same code as its
    // character, 127.
    if (key == SPECIAL_DELETE) {
        return DELETE;
    }
    const int code = KEYNAMES_SPECIAL + key;
    // Key 1 gives 257, "F1". The upper bound keeps large numbers out of the mouse codes: key 144
    // would give 400, which is mouse1.
    return key >= 0 && code < KEYNAMES_MOUSE && keynames_name(code) != nullptr ? code : -1;
}

int keynames_of_button(int button) {
    // Button 0 gives 400 (mouse1) and button 4 gives 404 (mouse5).
    return button >= 0 && button < KEYNAMES_MOUSE_BUTTONS ? KEYNAMES_MOUSE + button : -1;
}
