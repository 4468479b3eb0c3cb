/*
 * Turns a map's name into placements. mapfile_find looks the name up in the maps index to get the
 * file's path, and mapfile_read opens the player's saved copy of that file or else the packed
 * asset. mapfile_tokenize then cuts the bytes into statements ending in ';', and read_statement
 * hands each to mapfile_parse. Each well-formed statement gives a type, a name and a position,
 * which go to the caller's callback. The caller's mapfile_cursor is the only state kept between
 * statements and between calls, so a position set once carries forward.
 */
#include "world/mapfile.h"

#include "core/file.h"
#include "core/io.h"
#include "core/str.h"
#include "data/csv.h"
#include "world/prop.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

constexpr const char* MAPS_INDEX = "assets/maps_index.csv";

// The statement collected by the tokenizer. Once full, further bytes are dropped and the
// statement is rejected when its ';' arrives.
struct statement_buffer {
    std::array<char, MAPFILE_STATEMENT_SIZE> text{};
    std::size_t length = 0;
    bool overflow = false;
};

void statement_append(statement_buffer* s, char c) {
    // One byte is kept for the terminator: with an eight-byte buffer seven characters fit, and the
    // eighth sets overflow.
    if (s->length + 1 >= s->text.size()) {
        s->overflow = true;
        return;
    }
    s->text[s->length++] = c;
    // Terminated after every append, so the text can be handed on whenever ';' arrives.
    s->text[s->length] = '\0';
}

void statement_clear(statement_buffer* s) {
    s->length = 0;
    s->text[0] = '\0';
    // Resetting overflow here keeps one overlong statement from rejecting the next.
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

// Any other keyword gives -1, which mapfile_parse rejects only after reading the parameters.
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
int read_parameters(const char* cursor, mapfile_cursor* at) {
    // "col", "scale" and "script" end the reading and whatever follows is ignored. "pos" and "rot"
    // each take three numbers, and any other word is malformed. Values are stored as soon as they
    // are read, so a statement that fails later still moves the cursor.
    for (;;) {
        cursor = skip_spaces(cursor);
        std::array<char, MAPFILE_WORD_SIZE> word{};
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
        // The tokenizer leaves at most one space between the word and its numbers.
        const char* v = cursor + length;
        if (*v == ' ') {
            v++;
        }
        vec3 read{};
        if (std::sscanf(v, "%f %f %f", &read.x, &read.y, &read.z) != 3) {
            return -1;
        }
        if (w == "pos") {
            at->pos = read;
        } else {
            at->rot = read;
        }
        // The third space of v follows the third number; without one the statement ends.
        int end = str_get_char_index(v, ' ', 2);
        if (end < 0) {
            return 0;
        }
        // For v = "1 2 3 rot 0 0 0" the third space is at index 5, so the next pass starts at "
        // rot".
        cursor = v + end;
    }
}

// Carries the cursor and the caller's callback through the tokenizer's single context pointer to
// read_statement.
struct read_context {
    mapfile_cursor* cursor;
    mapfile_placement_fn on_placement;
    void* context;
};

void read_statement(const char* statement, int line, void* context) {
    const read_context* r = static_cast<const read_context*>(context);
    mapfile_placement placement{};
    if (mapfile_parse(statement, line, r->cursor, &placement) == MAPFILE_PLACES) {
        r->on_placement(placement, r->context);
    }
}

} // namespace

std::string mapfile_saved_path(const char* path) {
    const std::string folder = file_user_data_folder();
    const std::string_view p = path;
    const std::size_t slash = p.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? p : p.substr(slash + 1);
    // An empty result means no saved copy is looked for. For "assets/maps/rel.map" the result is
    // the folder followed by "/maps/rel.map".
    if (folder.empty() || file.empty()) {
        return std::string();
    }
    return folder + "/maps/" + std::string(file);
}

int mapfile_find(const char* name, mapfile_path* path) {
    const char* row = csv_parse(MAPS_INDEX, "name", name);
    if (row == nullptr) {
        prnte("Error: could not find info on the map %s\n", name);
        return -1;
    }
    // A row is at most 511 characters, so its path fits here before the length check.
    mapfile_path found{};
    // Skips the name field and an integer field, then takes the rest of the row as the path. On
    // any failure *path is left as it was.
    if (std::sscanf(row, "%*[^;];%*d;%511[^\n]", found.data()) != 1 ||
        std::strlen(found.data()) > MAPFILE_PATH_MAX_LENGTH) {
        prnte("Error: the maps index holds no usable path for the map %s\n", name);
        return -1;
    }
    *path = found;
    return 0;
}

int mapfile_read(const char* name, const char* path, mapfile_cursor* cursor,
                 mapfile_placement_fn on_placement, void* context) {
    io_out_whole("---loading %s---\n", name);
    // A map the player saved is read in place of the pack's.
    const std::string saved = mapfile_saved_path(path);
    std::error_code ignored;
    // The error code is discarded: a failed check counts as no saved file, and the asset is opened
    // instead.
    file_ptr f = !saved.empty() && std::filesystem::is_regular_file(saved, ignored)
                     ? file_ptr(std::fopen(saved.c_str(), "rb"))
                     : file_open_asset(path, "rb");
    if (!f) {
        prnte("Error: could not open the map file: %s\n", std::strerror(errno));
        return -1;
    }
    read_context r{cursor, on_placement, context};
    mapfile_tokenize(f.get(), read_statement, &r);
    // 0 once the file opens; statements that do not parse are reported one by one and do not
    // change the result.
    return 0;
}

void mapfile_tokenize(std::FILE* f, mapfile_statement_fn on_statement, void* context) {
    statement_buffer s;
    // prev holds each character after line feeds and tabs become spaces, so runs collapse to one
    // space. lines counts the line feeds read so far, so a statement ending on the first line
    // reports 0.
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
        // Dropped outright, so "1,2" reaches the statement as "12" and only spaces separate
        // numbers.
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
            // An overlong statement is reported with the part that fit, then dropped.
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

int mapfile_parse(const char* statement, int line, mapfile_cursor* cursor, mapfile_placement* out) {
    const char* text = skip_spaces(statement);

    std::array<char, MAPFILE_WORD_SIZE> keyword{};
    int keyword_length = str_get_word(keyword.data(), keyword.size(), text);
    // A "light" statement is ignored entirely and leaves the cursor unchanged.
    if (keyword_length >= 0 && std::string_view(keyword.data()) == "light") {
        return MAPFILE_NOTHING;
    }

    std::array<char, MAPFILE_WORD_SIZE> name{};
    int name_length = -1;
    // The name must follow the keyword's single space, so a bare keyword such as "prop" is
    // malformed.
    if (keyword_length >= 0 && text[keyword_length] == ' ') {
        name_length = str_get_word(name.data(), name.size(), text + keyword_length + 1);
    }
    if (name_length <= 0) {
        report_parse_error(line, text);
        return MAPFILE_MALFORMED;
    }

    // An unknown keyword is still read through, so that its "pos" moves the shared position.
    int type = type_of_keyword(keyword.data());
    // For "prop crate pos 1 2 3" the parameters start at " pos 1 2 3" and the cursor's pos becomes
    // (1, 2, 3).
    int parameters = read_parameters(text + keyword_length + 1 + name_length, cursor);
    if (type < 0 || parameters < 0) {
        report_parse_error(line, text);
        return MAPFILE_MALFORMED;
    }
    out->type = type;
    out->name = name;
    // A statement without "pos" is placed where the last earlier statement left the cursor.
    out->position = cursor->pos;
    return MAPFILE_PLACES;
}
