#include "world/map2.h"

#include "core/file.h"
#include "core/io.h"
#include "core/str.h"
#include "data/csv.h"
#include "world/loader.h"
#include "world/prop.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr const char* MAPS_INDEX = "assets/maps_index.csv";
// A statement holds at most 1023 characters after normalisation, a word at most 63.
constexpr std::size_t STATEMENT_SIZE = 1024;
constexpr std::size_t WORD_SIZE = 64;
// A map path holds at most MAP_PATH_MAX_LENGTH characters, so that the writer's temporary
// name (the path followed by ".tmp") always fits in MAP_PATH_SIZE bytes.
constexpr std::size_t MAP_PATH_SIZE = 512;
constexpr std::size_t MAP_PATH_MAX_LENGTH = 503;

struct map_state {
    // Shared by every statement, of this map or of any map read before.
    vec3 pos{0.0f, 0.0f, 0.0f};
    vec3 rot{0.0f, 0.0f, 0.0f};
    std::array<char, MAP_PATH_SIZE> map_path{};
};

map_state MAP;

// The statement collected by the tokenizer. Once full, further bytes are dropped and the
// statement is rejected when its ';' arrives.
struct statement_buffer {
    std::array<char, STATEMENT_SIZE> text{};
    std::size_t length = 0;
    bool overflow = false;
};

void statement_append(statement_buffer* s, char c) {
    if (s->length + 1 >= s->text.size()) {
        s->overflow = true;
        return;
    }
    s->text[s->length++] = c;
    s->text[s->length] = '\0';
}

void statement_clear(statement_buffer* s) {
    s->length = 0;
    s->text[0] = '\0';
    s->overflow = false;
}

const char* skip_spaces(const char* s) {
    while (*s == ' ') {
        s++;
    }
    return s;
}

void report_parse_error(int line, const char* text) {
    prnte("Error: could not parse data around line %d: %s\n", line, text);
}

int type_of_keyword(std::string_view keyword) {
    if (keyword == "prop") {
        return PROP_TYPE_MAP_PROP;
    }
    if (keyword == "skybox") {
        return PROP_TYPE_SKYBOX;
    }
    if (keyword == "player") {
        return PROP_TYPE_PLAYER;
    }
    return -1;
}

// Reads the parameters after the name, left to right. 0 when they are well formed.
int read_parameters(const char* cursor) {
    for (;;) {
        cursor = skip_spaces(cursor);
        std::array<char, WORD_SIZE> word{};
        int length = str_get_word(word.data(), word.size(), cursor);
        if (length < 0) {
            return -1;
        }
        if (length == 0) {
            return 0;
        }
        std::string_view w(word.data(), static_cast<std::size_t>(length));
        if (w == "col" || w == "scale" || w == "script") {
            return 0;
        }
        if (w != "pos" && w != "rot") {
            return -1;
        }
        const char* v = cursor + length;
        if (*v == ' ') {
            v++;
        }
        vec3 read{};
        if (std::sscanf(v, "%f %f %f", &read.x, &read.y, &read.z) != 3) {
            return -1;
        }
        if (w == "pos") {
            MAP.pos = read;
        } else {
            MAP.rot = read;
        }
        // The third space of v follows the third number; without one the statement ends.
        int end = str_get_char_index(v, ' ', 2);
        if (end < 0) {
            return 0;
        }
        cursor = v + end;
    }
}

void interpret_statement(const char* statement, int line, void*) {
    map_interpret(statement, line, 0);
}

void tokenize(std::FILE* f, map2_statement_fn on_statement, void* context) {
    statement_buffer s;
    int prev = -1;
    int lines = 0;
    int characters = 0;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            lines++;
            c = ' ';
        } else if (c == '\t') {
            c = ' ';
        }
        switch (c) {
        case ' ':
            if (prev != ' ') {
                statement_append(&s, ' ');
            }
            break;
        case '\r':
        case ',':
            break;
        // The comment rules are kept exactly so that every existing map reads as before: '/'
        // and '*' never reach a statement; "//" runs to the line end, whose line feed is not
        // counted (reported lines are approximate); "/*" ends at the next '/', not at "*/".
        case '/':
            if (prev == '/') {
                int skipped;
                while ((skipped = std::fgetc(f)) != EOF && skipped != '\n') {
                }
            }
            break;
        case '*':
            if (prev == '/') {
                int skipped;
                while ((skipped = std::fgetc(f)) != EOF && skipped != '/') {
                }
            }
            break;
        case ';':
            if (s.overflow) {
                report_parse_error(lines, skip_spaces(s.text.data()));
            } else {
                on_statement(s.text.data(), lines, context);
            }
            statement_clear(&s);
            break;
        default:
            statement_append(&s, static_cast<char>(c));
            break;
        }
        prev = c;
        characters++;
    }
    io_out("finished reading map: %d lines, %d characters\n", lines, characters);
}

} // namespace

int map2_load(const char* name) {
    const char* row = csv_parse(MAPS_INDEX, "name", name);
    if (row == nullptr) {
        prnte("Error: could not find info on the map %s\n", name);
        return -1;
    }
    // A row is at most 511 characters, so its path fits here before the length check.
    std::array<char, MAP_PATH_SIZE> path{};
    if (std::sscanf(row, "%*[^;];%*d;%511[^\n]", path.data()) != 1 ||
        std::strlen(path.data()) > MAP_PATH_MAX_LENGTH) {
        prnte("Error: the maps index holds no usable path for the map %s\n", name);
        return -1;
    }
    MAP.map_path = path;
    io_out_whole("---loading %s---\n", name);
    file_ptr f(std::fopen(MAP.map_path.data(), "rb"));
    if (!f) {
        prnte("Error: could not open the map file: %s\n", std::strerror(errno));
        return -1;
    }
    tokenize(f.get(), interpret_statement, nullptr);
    return 0;
}

void map2_tokenize(std::FILE* f, map2_statement_fn on_statement, void* context) {
    tokenize(f, on_statement, context);
}

void map_interpret(const char* statement, int line, int column) {
    (void)column;
    const char* text = skip_spaces(statement);

    std::array<char, WORD_SIZE> keyword{};
    int keyword_length = str_get_word(keyword.data(), keyword.size(), text);
    if (keyword_length >= 0 && std::string_view(keyword.data()) == "light") {
        return;
    }

    std::array<char, WORD_SIZE> name{};
    int name_length = -1;
    if (keyword_length >= 0 && text[keyword_length] == ' ') {
        name_length = str_get_word(name.data(), name.size(), text + keyword_length + 1);
    }
    if (name_length <= 0) {
        report_parse_error(line, text);
        return;
    }

    // An unknown keyword is still read through, so that its "pos" moves the shared position.
    int type = type_of_keyword(keyword.data());
    int parameters = read_parameters(text + keyword_length + 1 + name_length);
    if (type < 0 || parameters < 0) {
        report_parse_error(line, text);
        return;
    }
    loader_load_asset_new(name.data(), MAP.pos, type);
}

const char* map_get_path() {
    return MAP.map_path.data();
}
