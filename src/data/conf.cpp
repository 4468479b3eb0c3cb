/*
 * Reads a block-structured configuration file line by line into one shared buffer.
 * conf_goto_marker rewinds and finds a line whose first word is a marker, and conf_get_type names
 * the next block. conf_get then reads the block's key=value lines up to '}' or '@'. It stores each
 * value through the variadic pointer that a descriptor such as "name=s pos=3" pairs with the key,
 * so tokens and pointer arguments must match one for one, in order.
 */
#include "data/conf.h"

#include "core/io.h"
#include "data/line_reader.h"
#include "math/vec2.h"
#include "math/vec3.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string_view>

namespace {

// Descriptors hold at most 127 characters.
constexpr std::size_t CONF_DESCRIPTOR_SIZE = 128;

// Pairs the word a file uses for an anchor with its code; conf_get_anchor scans the table in
// order.
struct anchor_word {
    std::string_view word;
    int code;
};

constexpr std::array<anchor_word, CONF_ANCHOR_COUNT> ANCHOR_WORDS = {{
    {"top_left", CONF_ANCHOR_TOP_LEFT},
    {"top_middle", CONF_ANCHOR_TOP_MIDDLE},
    {"top_right", CONF_ANCHOR_TOP_RIGHT},
    {"middle_left", CONF_ANCHOR_MIDDLE_LEFT},
    {"middle_middle", CONF_ANCHOR_MIDDLE_MIDDLE},
    {"middle_right", CONF_ANCHOR_MIDDLE_RIGHT},
    {"bottom_left", CONF_ANCHOR_BOTTOM_LEFT},
    {"bottom_middle", CONF_ANCHOR_BOTTOM_MIDDLE},
    {"bottom_right", CONF_ANCHOR_BOTTOM_RIGHT},
}};

// The readers' shared line buffer.
std::array<char, CONF_LINE_SIZE> line;

bool conf_is_blank_or_comment() {
    // Only the first character is tested, so a line of spaces followed by a line feed is not blank
    // here.
    return line[0] == '#' || line[0] == '\n';
}

// The text from the first character of the line up to the first white space.
std::string_view conf_first_word() {
    std::size_t length = 0;
    while (line[length] != '\0' && !std::isspace(static_cast<unsigned char>(line[length]))) {
        ++length;
    }
    return std::string_view(line.data(), length);
}

// Splits the line at its first '=' into key and value (the value ends at the line feed).
// Both must be non-empty and fit a field.
bool conf_split_pair(char* key, char* value) {
    const char* equals = std::strchr(line.data(), '=');
    if (equals == nullptr) {
        return false;
    }
    const std::size_t key_length = static_cast<std::size_t>(equals - line.data());
    const char* value_start = equals + 1;
    const std::size_t value_length = std::strcspn(value_start, "\n");
    // Example: "size=12\n" gives key "size" and value "12", and a value may itself hold '='. "=x",
    // "k=", and any field of CONF_FIELD_SIZE characters or more are refused, leaving room for the
    // terminator.
    if (key_length == 0 || value_length == 0 || key_length >= CONF_FIELD_SIZE ||
        value_length >= CONF_FIELD_SIZE) {
        return false;
    }
    std::memcpy(key, line.data(), key_length);
    key[key_length] = '\0';
    std::memcpy(value, value_start, value_length);
    value[value_length] = '\0';
    return true;
}

// Takes the next pointer argument with the type that its letter pairs it with; an unknown
// letter takes an int pointer.
void* conf_next_pointer(va_list* args, char letter) {
    // va_arg reads exactly the named type, so the caller must pass these types. 'a' falls to the
    // default and reads an int pointer, into which conf_store writes an anchor code.
    switch (letter) {
    case '2':
        return va_arg(*args, vec2*);
    case '3':
        return va_arg(*args, vec3*);
    case 's':
        return va_arg(*args, char*);
    default:
        return va_arg(*args, int*);
    }
}

void conf_store(void* target, char letter, const char* value) {
    switch (letter) {
    case '2':
        vec2_from_string(static_cast<vec2*>(target), value);
        break;
    case '3':
        vec3_from_string(static_cast<vec3*>(target), value);
        break;
    case 'a':
        conf_get_anchor(static_cast<int*>(target), value);
        break;
    case 's':
        // The target is taken to hold CONF_FIELD_SIZE bytes; conf_split_pair keeps the value below
        // that size.
        std::snprintf(static_cast<char*>(target), CONF_FIELD_SIZE, "%s", value);
        break;
    default:
        io_err("Error: icrementing argument pointer by int*,\t\t\t\tformat \"%c\" not known\n",
               letter);
        break;
    }
}

// Walks the descriptor's tokens, each paired in order with the next pointer argument, and
// stores value through the pointer of the first token named key.
void conf_apply(const char* descriptor, const char* key, const char* value, va_list* args) {
    std::array<char, CONF_DESCRIPTOR_SIZE> tokens{};
    // strtok_r writes terminators into its text, so it works on a copy. A descriptor longer than
    // 127 characters is cut here, and its cut tokens take no arguments.
    std::snprintf(tokens.data(), tokens.size(), "%s", descriptor);
    char* saved = nullptr;
    for (char* token = strtok_r(tokens.data(), " ", &saved); token != nullptr;
         token = strtok_r(nullptr, " ", &saved)) {
        char* equals = std::strchr(token, '=');
        if (equals == nullptr || equals == token || equals[1] == '\0') {
            io_err("Error: could not find proper values in the passed string\n");
            // A malformed token still takes one argument, so the tokens after it stay paired with
            // their own pointers.
            conf_next_pointer(args, '\0');
            continue;
        }
        *equals = '\0';
        const char letter = equals[1];
        void* target = conf_next_pointer(args, letter);
        if (std::strcmp(token, key) == 0) {
            conf_store(target, letter, value);
            return;
        }
    }
}

} // namespace

int conf_goto_marker(std::FILE* file, const char* marker) {
    // Rewinding means the whole file is searched wherever earlier reads stopped; 0 at the first
    // match, 1 when none matches.
    std::rewind(file);
    line_reader_status status;
    while ((status = line_reader_read(file, line)) != line_reader_status::end) {
        if (status == line_reader_status::overlong || conf_is_blank_or_comment()) {
            continue;
        }
        if (conf_first_word() == marker) {
            return 0;
        }
    }
    return 1;
}

int conf_get_type(std::FILE* file) {
    line_reader_status status;
    while ((status = line_reader_read(file, line)) != line_reader_status::end) {
        if (conf_is_blank_or_comment()) {
            continue;
        }
        // An '@' line gives CONF_BLOCK_NONE without a message; any other unrecognised or overlong
        // line is reported first.
        if (line[0] == '@') {
            return CONF_BLOCK_NONE;
        }
        if (status == line_reader_status::read) {
            const std::string_view word = conf_first_word();
            if (word == "skybox") {
                return CONF_BLOCK_SKYBOX;
            }
            if (word == "button") {
                return CONF_BLOCK_BUTTON;
            }
        }
        io_err_whole("Error: unkown line encountered: %s\n", line.data());
        return CONF_BLOCK_NONE;
    }
    return CONF_BLOCK_NONE;
}

int conf_get(std::FILE* file, const char* descriptor, ...) {
    std::array<char, CONF_FIELD_SIZE> key{};
    std::array<char, CONF_FIELD_SIZE> value{};
    va_list args;
    va_start(args, descriptor);
    // Stays 1 unless a '}' closes the block; the end of the file or an '@' line leaves it 1.
    int result = 1;
    line_reader_status status;
    while ((status = line_reader_read(file, line)) != line_reader_status::end) {
        if (conf_is_blank_or_comment()) {
            continue;
        }
        if (line[0] == '}') {
            result = 0;
            break;
        }
        if (line[0] == '@') {
            break;
        }
        if (status == line_reader_status::overlong || !conf_split_pair(key.data(), value.data())) {
            io_err_whole("Error: could not find a proper keypair in %s\n", line.data());
            continue;
        }
        va_list pointers;
        // Each pair walks the pointers from the first one, so each line gets its own copy and args
        // stays at the start.
        va_copy(pointers, args);
        conf_apply(descriptor, key.data(), value.data(), &pointers);
        va_end(pointers);
    }
    va_end(args);
    return result;
}

void conf_get_anchor(int* code, const char* word) {
    // An unknown word leaves *code unchanged, so the caller's earlier value stays.
    for (const anchor_word& anchor : ANCHOR_WORDS) {
        if (anchor.word == word) {
            *code = anchor.code;
            return;
        }
    }
}
