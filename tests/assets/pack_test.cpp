// Checks of the shipped asset pack under assets/, without OpenGL: the index files parse with
// the row formats their readers use and point at files that exist, models stay within the
// OBJ reader's limits, textures are DDS files the loader can upload whole, shaders declare
// what the game sets, the font description matches its atlas, the map names only known
// models and puts the player over solid ground, and ui.txt holds well-formed buttons.
// Tests run from the repository root. The limits and the map tokenizer are the game's own.

#include "core/tick.h"
#include "data/cfg.h"
#include "data/conf.h"
#include "data/csv.h"
#include "physics/player.h"
#include "render/text.h"
#include "render/ui.h"
#include "resources/model.h"
#include "rules/collision.h"
#include "rules/rocket.h"
#include "support/capture.h"
#include "world/map2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Limits of the game's readers, in characters; lines count their line feed.
constexpr size_t CSV_LINE_MAX = CSV_LINE_SIZE - 1;
// Model lines are compared as size() + 1 against this, so a line together with its line feed must
// fit the reader's piece limit.
constexpr size_t OBJ_LINE_MAX = OBJ_PIECE_MAX;
constexpr size_t OBJ_TABLE_MAX = OBJ_MAX_VERTICES;
// The reader bounds face corners rather than faces, and every accepted face has three corners, so
// a limit of 3000 corners allows 1000 triangles.
constexpr size_t OBJ_TRIANGLES_MAX = OBJ_MAX_FACE_CORNERS / 3;
constexpr size_t FONT_GLYPHS_MAX = TEXT_MAX_GLYPHS;
// Each maximum is one less than the reader's buffer size, so a buffer size of 256 allows 255
// characters counting the line feed.
constexpr size_t CONF_LINE_MAX = CONF_LINE_SIZE - 1;
constexpr size_t CONF_FIELD_MAX = CONF_FIELD_SIZE - 1;
constexpr size_t CFG_LINE_MAX = CFG_LINE_SIZE - 1;
constexpr size_t CFG_KEY_MAX = CFG_KEY_SIZE - 1;
constexpr size_t CFG_VALUE_MAX = CFG_VALUE_SIZE - 1;

// Game rules the map must suit. The body is a sphere.
constexpr float PLAYER_RADIUS = COLLISION_RADIUS.x;
// RampsAreWalkableOrNotAsNamed requires a walkable slope's normal y to exceed this value and a
// steep one's not to.
constexpr float FLOOR_NORMAL_Y = COLLISION_FLOOR_NORMAL_Y;
// The game's tick.
constexpr float FRAME_MS = static_cast<float>(TICK_MS);
// A jump: its starting speed a tick up against gravity per millisecond of the tick.
constexpr float JUMP_RISE =
    PLAYER_JUMP_SPEED * PLAYER_JUMP_SPEED / (2.0f * PLAYER_GRAVITY * FRAME_MS);
// The respawn point as three floats, so the map test can check it together with the map's own
// start position.
constexpr float RESPAWN_X = RULES_RESPAWN_POSITION.x;
constexpr float RESPAWN_Y = RULES_RESPAWN_POSITION.y;
constexpr float RESPAWN_Z = RULES_RESPAWN_POSITION.z;

// Binary mode keeps carriage returns for read_lines to report; nullopt comes only when the file
// cannot be opened, and an empty file gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A path counts as existing when it opens for reading, and the whole file is read to learn that.
bool file_exists(const std::string& path) {
    return read_file(path).has_value();
}

// Empty fields are kept: "a;;b;" splits into "a", "", "b" and "", text without sep gives one part,
// and an empty text gives one empty string.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(sep, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// The lines of a text file written with bare line feeds; fails the test on a carriage
// return or a missing final line feed.
std::vector<std::string> read_lines(const std::string& path) {
    std::optional<std::string> text = read_file(path);
    if (!text) {
        ADD_FAILURE() << path << " is missing";
        return {};
    }
    EXPECT_EQ(text->find('\r'), std::string::npos) << path << " holds a carriage return";
    // Checked on the whole text, since the split below cannot tell whether the last line had its
    // line feed.
    EXPECT_TRUE(!text->empty() && text->back() == '\n') << path << " must end with a line feed";
    std::vector<std::string> lines = split(*text, '\n');
    // A final line feed leaves an empty last part, dropped here, so "a\nb\n" gives two lines;
    // blank lines inside the file stay as empty strings.
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Little-endian: the byte at offset is the lowest, so bytes 01 00 00 00 read as 1. Callers must
// keep offset + 4 within bytes.
uint32_t u32_at(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) {
        v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    }
    return v;
}

// --- index files ----------------------------------------------------------------------------

struct index_file {
    // Data rows in file order, header excluded.
    std::vector<std::string> rows;
    // Each row's first field mapped to its whole row; duplicates are reported rather than
    // overwritten.
    std::map<std::string, std::string> by_key;
};

// Reads an index whose first header column is the key column and checks the conventions
// every lookup relies on.
index_file read_index(const std::string& path, const std::string& key_column) {
    index_file index;
    std::vector<std::string> lines = read_lines(path);
    if (lines.empty()) {
        ADD_FAILURE() << path << " has no header";
        return index;
    }
    // split()[0] is the text before the first ';', or the whole header when it has none.
    EXPECT_EQ(split(lines[0], ';')[0], key_column) << path;
    // The lookup finds the column by its first occurrence anywhere in the header.
    EXPECT_EQ(lines[0].find(key_column), 0u) << path;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string& row = lines[i];
        // The + 1 counts the row's line feed, which the game's reader also has to hold.
        EXPECT_LE(row.size() + 1, CSV_LINE_MAX) << path << " row " << i;
        std::string key = split(row, ';')[0];
        EXPECT_FALSE(key.empty()) << path << " row " << i;
        EXPECT_LE(key.size(), CSV_KEY_MAX) << path << " row " << i;
        // Counted before emplace, which would keep the first row and drop the duplicate without a
        // word.
        EXPECT_EQ(index.by_key.count(key), 0u) << path << ": " << key << " is listed twice";
        index.rows.push_back(row);
        index.by_key.emplace(key, row);
    }
    // A lookup of v also takes a row whose key is v and one more character: no key may be
    // another key plus a character, or the earlier row would shadow the other.
    for (const auto& [a, row_a] : index.by_key) {
        for (const auto& [b, row_b] : index.by_key) {
            // Every ordered pair of keys is compared: "rock" and "rocks" fail, while "rock" and
            // "rocky" pass because "rocky" is two characters longer.
            EXPECT_FALSE(b.size() == a.size() + 1 && b.compare(0, a.size(), a) == 0)
                << path << ": a lookup of " << a << " can find " << b;
        }
    }
    return index;
}

// One models index row; the numeric second column and the fourth column are parsed but not kept.
struct model_row {
    std::string name;
    std::string obj_path;
    std::string program;
    // Three colour components, each required to lie from 0 to 255.
    std::array<float, 3> color;
    // A value starting with a space marks an untextured model; otherwise it names a row of the
    // textures index.
    std::string texture;
};

std::vector<model_row> read_models() {
    std::vector<model_row> models;
    index_file index = read_index("assets/models_index.csv", "prop_name");
    for (const std::string& row : index.rows) {
        // Each buffer holds 128 bytes against a %127 width, leaving room for the terminating zero.
        std::array<char, 128> name{};
        std::array<char, 128> obj{};
        std::array<char, 128> spare{};
        std::array<char, 128> program{};
        std::array<char, 128> texture{};
        model_row m{};
        // n counts assigned fields only: name, obj, spare, program, three colour floats and
        // texture make 8, while the skipped %*u counts none, so a row missing its texture stops at
        // 7.
        int n =
            std::sscanf(row.c_str(), "%127[^;];%*u;%127[^;];%127[^;];%127[^;];%f %f %f;%127[^\n]",
                        name.data(), obj.data(), spare.data(), program.data(), &m.color[0],
                        &m.color[1], &m.color[2], texture.data());
        EXPECT_EQ(n, 8) << "models index row does not parse: " << row;
        if (n != 8) {
            continue;
        }
        m.name = name.data();
        m.obj_path = obj.data();
        m.program = program.data();
        m.texture = texture.data();
        models.push_back(m);
    }
    return models;
}

struct program_row {
    std::string vertex;
    std::string fragment;
};

std::map<std::string, program_row> read_programs() {
    std::map<std::string, program_row> programs;
    index_file index = read_index("assets/shprograms_index.csv", "shprogram_name");
    for (const std::string& row : index.rows) {
        std::array<char, 128> name{};
        std::array<char, 128> vertex{};
        std::array<char, 128> fragment{};
        unsigned id = 0;
        // The second column must be an unsigned number; %127[^\n] takes the rest of the row, so
        // any further ';' field would become part of the fragment path.
        int n = std::sscanf(row.c_str(), "%127[^;];%u;%127[^;];%127[^\n]", name.data(), &id,
                            vertex.data(), fragment.data());
        EXPECT_EQ(n, 4) << "shader program row does not parse: " << row;
        if (n == 4) {
            // The id only has to parse; programs are keyed by name.
            programs[name.data()] = program_row{vertex.data(), fragment.data()};
        }
    }
    return programs;
}

std::map<std::string, std::string> read_textures() {
    std::map<std::string, std::string> textures;
    index_file index = read_index("assets/textures_index.csv", "texture_name");
    for (const std::string& row : index.rows) {
        std::array<char, 128> name{};
        std::array<char, 128> path{};
        std::array<char, 128> type{};
        unsigned id = 0;
        int n = std::sscanf(row.c_str(), "%127[^;];%u;%127[^;];%127[^\n]", name.data(), &id,
                            path.data(), type.data());
        EXPECT_EQ(n, 4) << "texture row does not parse: " << row;
        // Checked even when n is below 4; type then stays empty and the row fails on both counts.
        EXPECT_STREQ(type.data(), "dds") << row;
        if (n == 4) {
            textures[name.data()] = path.data();
        }
    }
    return textures;
}

std::string font_description_path() {
    index_file index = read_index("assets/fonts_index.csv", "font_name");
    // std::map::find matches FONT_DEF exactly.
    auto row = index.by_key.find("FONT_DEF");
    if (row == index.by_key.end()) {
        ADD_FAILURE() << "the fonts index has no FONT_DEF row";
        // An empty path is returned after the failure is recorded, so the callers' own file checks
        // fail too.
        return "";
    }
    std::array<char, 128> path{};
    // The path must be ended by its ';'.
    EXPECT_EQ(std::sscanf(row->second.c_str(), "%*[^;];%*u;%127[^;];%*[^\n]", path.data()), 1)
        << row->second;
    // The tail starts just past the first occurrence of the path in the row:
    // "FONT_DEF;1;font.cfg;x" leaves ";x", which passes, while ";" alone fails.
    std::string tail = row->second.substr(row->second.find(path.data()) + std::strlen(path.data()));
    EXPECT_TRUE(tail.size() > 1 && tail[0] == ';') << "the font path must be followed by ';'";
    return path.data();
}

std::string map_path(const std::string& name) {
    index_file index = read_index("assets/maps_index.csv", "name");
    auto row = index.by_key.find(name);
    if (row == index.by_key.end()) {
        ADD_FAILURE() << "the maps index has no " << name << " row";
        return "";
    }
    std::array<char, 512> path{};
    // The second column is read as a signed integer and skipped; the path is the rest of the row,
    // up to 511 characters, and may itself hold ';'.
    EXPECT_EQ(std::sscanf(row->second.c_str(), "%*[^;];%*d;%511[^\n]", path.data()), 1);
    return path.data();
}

// --- OBJ files ------------------------------------------------------------------------------

using vec = std::array<float, 3>;

vec sub(vec a, vec b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Right-handed: crossing the x axis with the y axis gives the z axis. Used for face normals, area
// checks and the ray test.
vec cross(vec a, vec b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(vec a, vec b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float length(vec a) {
    return std::sqrt(dot(a, a));
}

struct obj_model {
    std::vector<vec> positions;
    std::vector<vec> normals;
    // Only counted, since texture coordinates matter here only as the upper bound for face
    // indices.
    size_t texcoords = 0;
    // Three corners of position/texture/normal indices, 1-based as in the file: corner k is f[3k],
    // f[3k+1], f[3k+2].
    std::vector<std::array<int, 9>> faces;
};

// Reads a model as the game does (lines by their first two characters, the same scanf
// forms) and checks what the game's reader needs of it.
obj_model read_obj(const std::string& path) {
    obj_model m;
    std::vector<std::string> lines = read_lines(path);
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        // The + 1 counts the line feed that read_lines removed.
        EXPECT_LE(line.size() + 1, OBJ_LINE_MAX) << path << " line " << i + 1 << " is too long";
        vec p{};
        // rfind(x, 0) == 0 tests a prefix; "v " needs its space so that "vt" and "vn" lines are
        // not taken for positions.
        if (line.rfind("v ", 0) == 0) {
            EXPECT_EQ(std::sscanf(line.c_str(), "%*s %f %f %f", &p[0], &p[1], &p[2]), 3) << line;
            m.positions.push_back(p);
        } else if (line.rfind("vt", 0) == 0) {
            // %*s skips the tag; a third texture coordinate, if present, is ignored.
            EXPECT_EQ(std::sscanf(line.c_str(), "%*s %f %f", &p[0], &p[1]), 2) << line;
            m.texcoords++;
        } else if (line.rfind("vn", 0) == 0) {
            EXPECT_EQ(std::sscanf(line.c_str(), "%*s %f %f %f", &p[0], &p[1], &p[2]), 3) << line;
            m.normals.push_back(p);
        } else if (line.rfind("f ", 0) == 0) {
            std::array<int, 9> f{};
            int n = std::sscanf(line.c_str(), "%*s %d/%d/%d %d/%d/%d %d/%d/%d", &f[0], &f[1], &f[2],
                                &f[3], &f[4], &f[5], &f[6], &f[7], &f[8]);
            EXPECT_EQ(n, 9) << path << ": faces are three p/t/n corners: " << line;
            // Splitting on single spaces, "f 1/1/1 2/2/2 3/3/3" gives four words; a fourth corner,
            // a doubled space or a trailing space each adds one and fails.
            EXPECT_EQ(split(line, ' ').size(), 4u) << path << ": faces are triangles: " << line;
            m.faces.push_back(f);
        }
    }
    // Table sizes are compared with the reader's limits only after the whole file is read.
    EXPECT_LE(m.positions.size(), OBJ_TABLE_MAX) << path;
    EXPECT_LE(m.normals.size(), OBJ_TABLE_MAX) << path;
    EXPECT_LE(m.texcoords, OBJ_TABLE_MAX) << path;
    EXPECT_LE(m.faces.size(), OBJ_TRIANGLES_MAX) << path;
    EXPECT_FALSE(m.faces.empty()) << path << " has no faces";
    for (const std::array<int, 9>& f : m.faces) {
        for (int k = 0; k < 3; k++) {
            // Checked against the completed tables, so the order of v and f lines in the file is
            // not examined.
            EXPECT_TRUE(f[3 * k] >= 1 && static_cast<size_t>(f[3 * k]) <= m.positions.size())
                << path << ": position index " << f[3 * k];
            EXPECT_TRUE(f[3 * k + 1] >= 1 && static_cast<size_t>(f[3 * k + 1]) <= m.texcoords)
                << path << ": texture coordinate index " << f[3 * k + 1];
            EXPECT_TRUE(f[3 * k + 2] >= 1 && static_cast<size_t>(f[3 * k + 2]) <= m.normals.size())
                << path << ": normal index " << f[3 * k + 2];
        }
    }
    return m;
}

// Checks only position and normal indices, which the code below dereferences. read_obj records bad
// indices with EXPECT and still returns, so callers assert this before indexing.
bool faces_in_range(const obj_model& m) {
    for (const std::array<int, 9>& f : m.faces) {
        for (int k = 0; k < 3; k++) {
            if (f[3 * k] < 1 || static_cast<size_t>(f[3 * k]) > m.positions.size() ||
                f[3 * k + 2] < 1 || static_cast<size_t>(f[3 * k + 2]) > m.normals.size()) {
                return false;
            }
        }
    }
    return true;
}

// Turns corner k's 1-based position index into a vector element; faces_in_range must hold first.
vec corner_position(const obj_model& m, const std::array<int, 9>& f, int k) {
    return m.positions[static_cast<size_t>(f[3 * k] - 1)];
}

// Normal by the right-hand rule from the corner order: corners (0,0,0), (1,0,0), (0,0,-1) give
// (0,1,0). A degenerate face returns its zero vector unnormalized.
vec face_normal(const obj_model& m, const std::array<int, 9>& f) {
    vec n = cross(sub(corner_position(m, f, 1), corner_position(m, f, 0)),
                  sub(corner_position(m, f, 2), corner_position(m, f, 0)));
    float len = length(n);
    return len > 0.0f ? vec{n[0] / len, n[1] / len, n[2] / len} : n;
}

struct bounds {
    vec lo;
    vec hi;
};

// Starting at ±1e9 lets the first position set both corners; a model without positions keeps lo
// above hi.
bounds model_bounds(const obj_model& m) {
    bounds b{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (const vec& p : m.positions) {
        for (int k = 0; k < 3; k++) {
            b.lo[k] = std::min(b.lo[k], p[k]);
            b.hi[k] = std::max(b.hi[k], p[k]);
        }
    }
    return b;
}

// --- DDS files ------------------------------------------------------------------------------

struct dds_info {
    // Width, read at offset 16; read_dds requires the height at offset 12 to equal it.
    uint32_t side;
    // The linear size field at offset 20, expected to equal the size of level 0.
    uint32_t level0;
    // The mip count at offset 28.
    uint32_t mips;
    // The four-character compression code at offset 84.
    std::string fourcc;
    // The whole file, kept so blocks can be decoded by offset.
    std::string bytes;
};

// Under 128 bytes there is no room for the 4-byte magic and 124-byte header, and nullopt is
// returned.
std::optional<dds_info> read_dds(const std::string& path) {
    std::optional<std::string> bytes = read_file(path);
    if (!bytes || bytes->size() < 128) {
        return std::nullopt;
    }
    dds_info info{};
    info.side = u32_at(*bytes, 16);
    info.level0 = u32_at(*bytes, 20);
    info.mips = u32_at(*bytes, 28);
    info.fourcc = bytes->substr(84, 4);
    info.bytes = *bytes;
    EXPECT_EQ(u32_at(*bytes, 12), info.side) << path << ": textures are square";
    return info;
}

// DXT1 blocks take 8 bytes; any other code, DXT5 included, is counted as 16.
uint32_t block_size(const dds_info& dds) {
    return dds.fourcc == "DXT1" ? 8 : 16;
}

// Level sizes as the loader computes them, halving width and height with no lower bound.
std::vector<uint32_t> level_sizes(const dds_info& dds) {
    std::vector<uint32_t> sizes;
    uint32_t side = dds.side;
    // Stops after mips levels or when side reaches 0: a side of 8 with 4 mips gives levels of 8,
    // 4, 2 and 1.
    for (uint32_t level = 0; level < dds.mips && side != 0; level++) {
        // Blocks cover 4x4 texels and partial blocks round up: a side of 16 gives 4x4 blocks, 128
        // bytes in DXT1, and a side of 2 or 1 still takes one whole block.
        sizes.push_back(((side + 3) / 4) * ((side + 3) / 4) * block_size(dds));
        side >>= 1;
    }
    return sizes;
}

struct rgba {
    int r;
    int g;
    int b;
    int a;
};

// Widens 5-6-5 bits to 8 per channel by repeating the top bits below, so 31 gives (31 << 3) | (31
// >> 2) = 248 | 7 = 255 and 0 stays 0.
std::array<int, 3> rgb565(uint32_t c) {
    int r = static_cast<int>(c >> 11);
    int g = static_cast<int>((c >> 5) & 63);
    int b = static_cast<int>(c & 31);
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// Decodes one DXT1 or DXT5 block starting at offset into 16 texels (row by row).
std::array<rgba, 16> decode_block(const std::string& bytes, size_t offset, bool dxt5) {
    std::array<rgba, 16> texels{};
    // Without a DXT5 alpha block every palette entry is 255 and alpha_bits stays 0, so every texel
    // is opaque.
    std::array<int, 8> alpha{255, 255, 255, 255, 255, 255, 255, 255};
    uint64_t alpha_bits = 0;
    if (dxt5) {
        int a0 = static_cast<uint8_t>(bytes[offset]);
        int a1 = static_cast<uint8_t>(bytes[offset + 1]);
        alpha = {a0, a1, 0, 0, 0, 0, 0, 255};
        for (int i = 2; i < 8; i++) {
            // With a0 > a1 the six middle values step in sevenths, otherwise four step in fifths
            // followed by 0 and 255; a0 = 255, a1 = 0 and i = 2 give 6 * 255 / 7 = 218.
            alpha[i] = a0 > a1  ? ((8 - i) * a0 + (i - 1) * a1) / 7
                       : i < 6  ? ((6 - i) * a0 + (i - 1) * a1) / 5
                       : i == 6 ? 0
                                : 255;
        }
        // Six bytes hold sixteen 3-bit alpha indices, 48 bits, lowest bits first.
        for (size_t i = 0; i < 6; i++) {
            alpha_bits |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[offset + 2 + i]))
                          << (8 * i);
        }
        // The colour block follows the 8 alpha bytes.
        offset += 8;
    }
    // Two 16-bit endpoint colours share the first four bytes, c0 in the low half; the next four
    // bytes hold sixteen 2-bit colour indices.
    uint32_t c0 = u32_at(bytes, offset) & 0xffff;
    uint32_t c1 = u32_at(bytes, offset) >> 16;
    uint32_t indices = u32_at(bytes, offset + 4);
    std::array<std::array<int, 3>, 4> palette{rgb565(c0), rgb565(c1)};
    for (int k = 0; k < 3; k++) {
        // DXT5 always uses four colours; DXT1 takes three colours plus black when c0 <= c1.
        if (c0 > c1 || dxt5) {
            palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
            palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
        } else {
            palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
            palette[3][k] = 0;
        }
    }
    for (size_t i = 0; i < 16; i++) {
        // Texel i takes colour bits 2i and alpha bits 3i, so texel 0 is the block's top-left.
        const std::array<int, 3>& c = palette[(indices >> (2 * i)) & 3];
        texels[i] = rgba{c[0], c[1], c[2], alpha[(alpha_bits >> (3 * i)) & 7]};
    }
    return texels;
}

// Level 0 of a DDS file as texels, row by row.
std::vector<rgba> decode_level0(const dds_info& dds) {
    std::vector<rgba> image(static_cast<size_t>(dds.side) * dds.side);
    // Blocks per row, rounded up; level 0's blocks follow the 128-byte header row by row.
    uint32_t blocks = (dds.side + 3) / 4;
    for (uint32_t by = 0; by < blocks; by++) {
        for (uint32_t bx = 0; bx < blocks; bx++) {
            size_t offset = 128 + (static_cast<size_t>(by) * blocks + bx) * block_size(dds);
            std::array<rgba, 16> b = decode_block(dds.bytes, offset, dds.fourcc == "DXT5");
            for (uint32_t i = 0; i < 16; i++) {
                uint32_t x = bx * 4 + i % 4;
                uint32_t y = by * 4 + i / 4;
                // Texels of a partial block that fall past the image edge are dropped.
                if (x < dds.side && y < dds.side) {
                    image[static_cast<size_t>(y) * dds.side + x] = b[i];
                }
            }
        }
    }
    return image;
}

// --- shaders --------------------------------------------------------------------------------

// The uniforms the game sets, with their GLSL types.
const std::map<std::string, std::string> GAME_UNIFORMS{
    {"model_matrix", "mat4"},      {"view_matrix", "mat4"},         {"mv_matrix", "mat4"},
    {"projection_matrix", "mat4"}, {"object_color", "vec3"},        {"offset", "vec3"},
    {"light_position", "vec3"},    {"object_texture", "sampler2D"},
};

struct shader_source {
    std::map<std::string, std::string> uniforms; // name -> type
    // Filled only from lines of the form "layout(location = N) in type".
    std::map<int, std::string> inputs;           // attribute location -> type
    // Counts lines declaring an output of type vec4.
    int vec4_outputs = 0;
    // The whole source with its line feeds restored, for substring checks.
    std::string text;
};

shader_source read_shader(const std::string& path) {
    shader_source s;
    std::vector<std::string> lines = read_lines(path);
    if (lines.empty()) {
        return s;
    }
    // The first line must be exactly this version line.
    EXPECT_EQ(lines[0], "#version 330 core") << path;
    for (const std::string& line : lines) {
        s.text += line + "\n";
        std::array<char, 64> type{};
        std::array<char, 64> name{};
        int location = -1;
        // The leading space skips indentation, and the name stops before ';' or '[', so an array
        // is recorded under its plain name.
        if (std::sscanf(line.c_str(), " uniform %63s %63[A-Za-z0-9_];", type.data(), name.data()) ==
            2) {
            s.uniforms[name.data()] = type.data();
        } else if (std::sscanf(line.c_str(), " layout(location = %d) in %63s", &location,
                               type.data()) == 2) {
            s.inputs[location] = type.data();
        } else if (std::sscanf(line.c_str(), " out %63s", type.data()) == 1 &&
                   std::string(type.data()) == "vec4") {
            s.vec4_outputs++;
        }
    }
    return s;
}

struct program_source {
    shader_source vertex;
    shader_source fragment;
    // A uniform counts as declared when either stage names it.
    bool declares(const std::string& uniform) const {
        return vertex.uniforms.count(uniform) != 0 || fragment.uniforms.count(uniform) != 0;
    }
};

program_source read_program(const program_row& row) {
    return program_source{read_shader(row.vertex), read_shader(row.fragment)};
}

// --- map files ------------------------------------------------------------------------------

void keep_statement(const char* statement, int, void* statements) {
    // Callback for map2_tokenize: the int argument is ignored and the user pointer is the
    // statement vector being filled.
    static_cast<std::vector<std::string>*>(statements)->push_back(statement);
}

// The statements of a map file as the game's tokenizer hands them on: comments removed,
// carriage returns and commas dropped, runs of blanks made one space. Fails the test when the
// file cannot be read or the tokenizer rejects a statement (it reports overlong ones).
std::vector<std::string> map_statements(const std::string& path) {
    std::vector<std::string> statements;
    // The fclose deleter closes the file on every return; a failed fopen leaves the pointer null
    // for the check below.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"),
                                                            std::fclose);
    if (!f) {
        ADD_FAILURE() << "cannot open " << path;
        return statements;
    }
    // What the tokenizer writes is captured rather than shown, and any text on its error stream
    // fails the test.
    fixture::captured_output output;
    map2_tokenize(f.get(), keep_statement, &statements);
    output.finish();
    EXPECT_EQ(output.err, "") << path;
    return statements;
}

struct placement {
    // prop, skybox or player; light statements are never stored.
    std::string keyword;
    std::string name;
    // Offset added to every model vertex.
    vec pos;
};

using triangle = std::array<vec, 3>;

vec add(vec a, vec b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

vec scaled(vec a, float f) {
    return {a[0] * f, a[1] * f, a[2] * f};
}

// Applies translation only: each face's corners are moved by pos.
std::vector<triangle> placed_triangles(const obj_model& m, vec pos) {
    std::vector<triangle> tris;
    for (const std::array<int, 9>& f : m.faces) {
        tris.push_back({add(corner_position(m, f, 0), pos), add(corner_position(m, f, 1), pos),
                        add(corner_position(m, f, 2), pos)});
    }
    return tris;
}

// The point of triangle t nearest to p (regions of the corners, edges and face).
vec closest_on_triangle(vec p, const triangle& t) {
    vec ab = sub(t[1], t[0]);
    vec ac = sub(t[2], t[0]);
    vec ap = sub(p, t[0]);
    float d1 = dot(ab, ap);
    float d2 = dot(ac, ap);
    // p lies behind corner a along both edges, so a is nearest.
    if (d1 <= 0.0f && d2 <= 0.0f) {
        return t[0];
    }
    vec bp = sub(p, t[1]);
    float d3 = dot(ab, bp);
    float d4 = dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) {
        return t[1];
    }
    float vc = d1 * d4 - d3 * d2;
    // vc <= 0 puts p outside edge ab, and d1 >= 0 with d3 <= 0 put it between a and b, so the
    // nearest point lies on ab at the fraction d1 / (d1 - d3).
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        return add(t[0], scaled(ab, d1 / (d1 - d3)));
    }
    vec cp = sub(p, t[2]);
    float d5 = dot(ab, cp);
    float d6 = dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) {
        return t[2];
    }
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        // The same test for edge ac, at the fraction d2 / (d2 - d6).
        return add(t[0], scaled(ac, d2 / (d2 - d6)));
    }
    float va = d3 * d6 - d5 * d4;
    // The remaining edge, bc, when p lies outside it and between b and c.
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        return add(t[1], scaled(sub(t[2], t[1]), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    }
    // p projects inside the face: vb and vc are the weights of b and c, normalized by their sum
    // with va.
    float denom = 1.0f / (va + vb + vc);
    return add(t[0], add(scaled(ab, vb * denom), scaled(ac, vc * denom)));
}

// Whether a ray from p crosses t (segment-triangle test without an upper bound).
bool ray_crosses(vec p, vec dir, const triangle& t) {
    vec e1 = sub(t[1], t[0]);
    vec e2 = sub(t[2], t[0]);
    vec h = cross(dir, e2);
    float det = dot(e1, h);
    // A ray parallel to the triangle's plane counts as no crossing.
    if (std::fabs(det) < 1e-9f) {
        return false;
    }
    vec s = sub(p, t[0]);
    // u and v are the hit's barycentric coordinates; the hit is inside when both are non-negative
    // and sum to at most 1.
    float u = dot(s, h) / det;
    vec q = cross(s, e1);
    float v = dot(dir, q) / det;
    // The last term is the distance along dir, so only hits strictly in front of p count.
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f && dot(e2, q) / det > 0.0f;
}

// A sphere is clear of a closed mesh when it touches none of its triangles and its centre
// is outside (a ray from it crosses the surface an even number of times).
bool sphere_clear(vec centre, float radius, const std::vector<triangle>& tris) {
    const vec dir{0.1234f, 1.0f, 0.0567f};
    int crossings = 0;
    for (const triangle& t : tris) {
        // Any triangle closer to the centre than the radius ends the check before the crossings
        // are all counted.
        if (length(sub(closest_on_triangle(centre, t), centre)) < radius) {
            return false;
        }
        crossings += ray_crosses(centre, dir, t) ? 1 : 0;
    }
    // An odd count means the centre is enclosed, one crossing from inside a closed box. An open
    // plate above the centre also gives one and reads as enclosing; a floor plate below gives
    // none.
    return crossings % 2 == 0;
}

} // namespace

// --- tests ----------------------------------------------------------------------------------

TEST(AssetIndex, EveryModelRowNamesAnExistingModelProgramAndTexture) {
    std::vector<model_row> models = read_models();
    std::map<std::string, program_row> programs = read_programs();
    std::map<std::string, std::string> textures = read_textures();
    ASSERT_FALSE(models.empty());
    for (const model_row& m : models) {
        EXPECT_TRUE(file_exists(m.obj_path)) << m.name << ": " << m.obj_path;
        EXPECT_EQ(programs.count(m.program), 1u) << m.name << ": unknown program " << m.program;
        // Only a value starting with a space is untextured; an empty column is not, and must name
        // a texture.
        bool untextured = !m.texture.empty() && m.texture[0] == ' ';
        EXPECT_TRUE(untextured || textures.count(m.texture) == 1)
            << m.name << ": unknown texture \"" << m.texture << "\"";
        for (float c : m.color) {
            // Each component must lie from 0 to 255 inclusive.
            EXPECT_TRUE(c >= 0.0f && c <= 255.0f) << m.name << ": colours run from 0 to 255";
        }
    }
    // Program and texture files must exist even when no model uses them.
    for (const auto& [name, program] : programs) {
        EXPECT_TRUE(file_exists(program.vertex)) << name << ": " << program.vertex;
        EXPECT_TRUE(file_exists(program.fragment)) << name << ": " << program.fragment;
    }
    for (const auto& [name, path] : textures) {
        EXPECT_TRUE(file_exists(path)) << name << ": " << path;
    }
}

TEST(AssetIndex, NamesTheGameLoadsByItselfAreListed) {
    std::vector<model_row> models = read_models();
    std::set<std::string> names;
    for (const model_row& m : models) {
        names.insert(m.name);
    }
    // Each of these names must have a model row; names is a set, so the count is 1 at most, and
    // duplicates are caught in read_index.
    for (const char* name :
         {"error", "ENT_DEF_PROJ", "ENT_DEF_EXPLOSION", "ENT_OPLAYER", "ENT_PLAYER", "ENV_SKYBOX",
          "UI_BUTTON", "MEDIT_VIEW_TRANSLATE", "MEDIT_VIEW_ROTATE", "MEDIT_X_TRANSLATE",
          "MEDIT_X_ROTATE", "MEDIT_Y_TRANSLATE", "MEDIT_Y_ROTATE", "MEDIT_Z_TRANSLATE",
          "MEDIT_Z_ROTATE"}) {
        EXPECT_EQ(names.count(name), 1u) << "the models index has no row " << name;
    }
    EXPECT_EQ(read_programs().count("SHP_TEXT"), 1u);
    EXPECT_EQ(read_textures().count("TEX_DEF_TEXT"), 1u);
    // An empty path returned for a missing row fails here as well.
    EXPECT_TRUE(file_exists(font_description_path()));
    EXPECT_TRUE(file_exists(map_path("MAP_REL")));
}

TEST(AssetModels, ObjFilesStayWithinTheReaderLimitsAndAreWellFormed) {
    for (const model_row& row : read_models()) {
        SCOPED_TRACE(row.obj_path);
        obj_model m = read_obj(row.obj_path);
        // An out-of-range index ends the whole test here, since the loops below index the tables
        // without checks.
        ASSERT_TRUE(faces_in_range(m));
        for (const vec& n : m.normals) {
            EXPECT_NEAR(length(n), 1.0f, 1e-3f) << "normals are unit vectors";
        }
        for (const std::array<int, 9>& f : m.faces) {
            // e is the face's area vector, twice its area in length, and zero for collinear
            // corners.
            vec e = cross(sub(corner_position(m, f, 1), corner_position(m, f, 0)),
                          sub(corner_position(m, f, 2), corner_position(m, f, 0)));
            // A zero-area triangle has no plane for the sphere to slide on.
            ASSERT_GT(length(e), 1e-6f) << "degenerate triangle";
            // Corners wind counter-clockwise seen from the side the normals point to.
            vec n = m.normals[static_cast<size_t>(f[2] - 1)];
            // The three corner normals are summed and must lie on e's side: corners whose e points
            // along +y with normals (0,1,0) give a positive dot product.
            vec sum = n;
            for (int k = 1; k < 3; k++) {
                vec nk = m.normals[static_cast<size_t>(f[3 * k + 2] - 1)];
                sum = {sum[0] + nk[0], sum[1] + nk[1], sum[2] + nk[2]};
            }
            EXPECT_GT(dot(e, sum), 0.0f) << "winding against the normals";
        }
    }
}

TEST(AssetModels, ShapesSuitTheirRoles) {
    std::map<std::string, obj_model> models;
    for (const model_row& row : read_models()) {
        models[row.name] = read_obj(row.obj_path);
    }
    // A missing name is reported, then operator[] inserts an empty model whose bounds stay at
    // ±1e9, so the checks below fail too instead of reading bad data.
    auto bounds_of = [&](const std::string& name) {
        EXPECT_EQ(models.count(name), 1u) << name;
        return model_bounds(models[name]);
    };
    // The sky is centred on the player and must stay within the far plane (600) of the eye,
    // 3 above the centre, and outside the arena's far corners from anywhere inside it.
    bounds sky = bounds_of("ENV_SKYBOX");
    float sky_reach = 0.0f;
    // The farthest sky vertex from the point 3 above the origin must stay inside 600.
    for (const vec& p : models["ENV_SKYBOX"].positions) {
        sky_reach = std::max(sky_reach, length(sub(p, vec{0.0f, 3.0f, 0.0f})));
    }
    EXPECT_LT(sky_reach, 600.0f);
    EXPECT_GT(sky.hi[1], 300.0f);
    EXPECT_LT(sky.lo[1], -300.0f);
    // The button quad is 0.02 by 0.02 screen units around the origin.
    bounds button = bounds_of("UI_BUTTON");
    EXPECT_NEAR(button.lo[0], -0.01f, 1e-4f);
    EXPECT_NEAR(button.hi[0], 0.01f, 1e-4f);
    EXPECT_NEAR(button.lo[1], -0.01f, 1e-4f);
    EXPECT_NEAR(button.hi[1], 0.01f, 1e-4f);
    // The remote player stands on the sphere's bottom and reaches past its eye.
    bounds figure = bounds_of("ENT_OPLAYER");
    // Within 0.05 of -PLAYER_RADIUS, so the figure's lowest point sits at the body sphere's
    // bottom.
    EXPECT_NEAR(figure.lo[1], -PLAYER_RADIUS, 0.05f);
    EXPECT_GT(figure.hi[1], 3.0f);
    // Each axis handle lies along its own axis.
    for (int axis = 0; axis < 3; axis++) {
        // Index axis picks the x, y or z translate handle; the rotate handles get no shape check
        // here.
        const std::array<const char*, 3> names{"MEDIT_X_TRANSLATE", "MEDIT_Y_TRANSLATE",
                                               "MEDIT_Z_TRANSLATE"};
        bounds arrow = bounds_of(names[axis]);
        for (int k = 0; k < 3; k++) {
            float extent = arrow.hi[k] - arrow.lo[k];
            if (k == axis) {
                EXPECT_GT(extent, 5.0f) << names[axis];
            } else {
                EXPECT_LT(extent, 2.0f) << names[axis];
            }
        }
    }
}

TEST(AssetModels, RampsAreWalkableOrNotAsNamed) {
    std::map<std::string, std::string> paths;
    for (const model_row& row : read_models()) {
        paths[row.name] = row.obj_path;
    }
    struct ramp_case {
        const char* name;
        bool walkable;
    };
    for (const ramp_case& c : {ramp_case{"ramp_gentle", true}, ramp_case{"ramp_steep", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(paths.count(c.name), 1u);
        obj_model m = read_obj(paths[c.name]);
        ASSERT_TRUE(faces_in_range(m));
        // The slope: the upward-facing faces that are not horizontal.
        int slopes = 0;
        for (const std::array<int, 9>& f : m.faces) {
            vec n = face_normal(m, f);
            // Faces with normal y from 0.01 to 0.99 count as slope, leaving out tops, bottoms and
            // walls. A 30° incline has normal y ≈ 0.87 and must be walkable exactly when 0.87 >
            // FLOOR_NORMAL_Y.
            if (n[1] > 0.01f && n[1] < 0.99f) {
                slopes++;
                EXPECT_EQ(n[1] > FLOOR_NORMAL_Y, c.walkable) << "slope normal y " << n[1];
            }
        }
        // At least one slope face is required, so a flat model cannot pass.
        EXPECT_GT(slopes, 0);
    }
}

TEST(AssetTextures, DdsFilesAreCompressedSquaresWhoseChainFitsTheReadBuffer) {
    for (const auto& [name, path] : read_textures()) {
        SCOPED_TRACE(name);
        std::optional<dds_info> dds = read_dds(path);
        ASSERT_TRUE(dds.has_value()) << path;
        EXPECT_EQ(dds->bytes.substr(0, 4), "DDS ");
        // The header size field must be 124.
        EXPECT_EQ(u32_at(dds->bytes, 4), 124u);
        ASSERT_TRUE(dds->fourcc == "DXT1" || dds->fourcc == "DXT5") << dds->fourcc;
        // Square powers of two from 8: the loader halves both sides together down to 1 x 1.
        EXPECT_GE(dds->side, 8u);
        // side & (side - 1) clears the lowest set bit, so it is zero only for powers of two: 16 &
        // 15 = 0, but 24 & 23 = 16.
        EXPECT_EQ(dds->side & (dds->side - 1), 0u);
        uint32_t expected_mips = 1;
        // One level per halving down to 1: a side of 8 gives 8, 4, 2 and 1, four levels.
        for (uint32_t s = dds->side; s > 1; s /= 2) {
            expected_mips++;
        }
        EXPECT_EQ(dds->mips, expected_mips);
        std::vector<uint32_t> sizes = level_sizes(*dds);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(dds->level0, sizes[0]);
        // An 8x8 DXT1 chain takes 32 + 8 + 8 + 8 = 56 bytes, within twice level 0, 64.
        uint32_t total = 0;
        for (uint32_t s : sizes) {
            total += s;
        }
        // The loader reads twice the level-0 size and uploads every level from that buffer.
        EXPECT_LE(total, 2 * dds->level0);
        // The file holds the header and the chain, with no bytes left over or missing.
        EXPECT_EQ(dds->bytes.size(), 128u + total);
    }
}

TEST(AssetTextures, SmallestLevelKeepsTheImageAverage) {
    for (const auto& [name, path] : read_textures()) {
        SCOPED_TRACE(name);
        std::optional<dds_info> dds = read_dds(path);
        ASSERT_TRUE(dds.has_value());
        std::vector<uint32_t> sizes = level_sizes(*dds);
        // Decoding below locates blocks by these sizes, so the file must match them exactly.
        ASSERT_EQ(
            dds->bytes.size(), 128u + [&] {
                uint32_t t = 0;
                for (uint32_t s : sizes) {
                    t += s;
                }
                return t;
            }());
        std::vector<rgba> image = decode_level0(*dds);
        std::array<double, 4> mean{};
        for (const rgba& t : image) {
            mean[0] += t.r;
            mean[1] += t.g;
            mean[2] += t.b;
            mean[3] += t.a;
        }
        for (double& m : mean) {
            m /= static_cast<double>(image.size());
        }
        // The last level is a single block that starts sizes.back() bytes before the end of the
        // file.
        size_t last = dds->bytes.size() - sizes.back();
        // Texel 0 of that block stands for the whole image at 1x1.
        rgba smallest = decode_block(dds->bytes, last, dds->fourcc == "DXT5")[0];
        // Each channel may differ from the level-0 mean by up to 12 on the 0 to 255 scale.
        EXPECT_NEAR(smallest.r, mean[0], 12.0);
        EXPECT_NEAR(smallest.g, mean[1], 12.0);
        EXPECT_NEAR(smallest.b, mean[2], 12.0);
        EXPECT_NEAR(smallest.a, mean[3], 12.0);
    }
}

TEST(AssetTextures, WhiteTextureIsWhite) {
    std::map<std::string, std::string> textures = read_textures();
    ASSERT_EQ(textures.count("TEX_WHITE"), 1u);
    std::optional<dds_info> dds = read_dds(textures["TEX_WHITE"]);
    ASSERT_TRUE(dds.has_value());
    for (const rgba& t : decode_level0(*dds)) {
        // No channel exceeds 255, so a sum of 4 * 255 requires every channel to be 255.
        ASSERT_EQ(t.r + t.g + t.b + t.a, 4 * 255);
    }
}

TEST(AssetShaders, ProgramsDeclareTheGameInterface) {
    for (const auto& [name, row] : read_programs()) {
        SCOPED_TRACE(name);
        program_source p = read_program(row);
        for (const shader_source* s : {&p.vertex, &p.fragment}) {
            for (const auto& [uniform, type] : s->uniforms) {
                // Asserted before .at(), which would throw for a uniform missing from the table.
                ASSERT_EQ(GAME_UNIFORMS.count(uniform), 1u) << "the game never sets " << uniform;
                EXPECT_EQ(type, GAME_UNIFORMS.at(uniform)) << uniform;
            }
        }
        // Attribute locations are fixed: 0 position, 1 normal, 2 texture coordinate.
        ASSERT_EQ(p.vertex.inputs.count(0), 1u) << "no position input";
        // operator[] is used only after the count check, so nothing is inserted.
        EXPECT_EQ(p.vertex.inputs[0], "vec3");
        // Normal and texture coordinate inputs are optional, but must have these types when
        // present.
        if (p.vertex.inputs.count(1) != 0) {
            EXPECT_EQ(p.vertex.inputs[1], "vec3");
        }
        if (p.vertex.inputs.count(2) != 0) {
            EXPECT_EQ(p.vertex.inputs[2], "vec2");
        }
        for (const auto& [location, type] : p.vertex.inputs) {
            // Any location other than 0, 1 or 2 fails.
            EXPECT_TRUE(location >= 0 && location <= 2) << "location " << location;
        }
        // Only inputs declared with a layout location are seen, so this covers located fragment
        // inputs.
        EXPECT_TRUE(p.fragment.inputs.empty());
        // Exactly one vec4 output line is counted in the fragment shader.
        EXPECT_EQ(p.fragment.vec4_outputs, 1) << "one vec4 colour output";
        EXPECT_TRUE(p.declares("model_matrix"));
        EXPECT_TRUE(p.declares("object_color"));
        // A substring search over the whole vertex source.
        EXPECT_NE(p.vertex.text.find("gl_Position"), std::string::npos);
    }
}

TEST(AssetShaders, EachModelsProgramFitsHowTheModelIsDrawn) {
    std::map<std::string, program_row> programs = read_programs();
    for (const model_row& m : read_models()) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(programs.count(m.program), 1u);
        program_source p = read_program(programs[m.program]);
        // Only UI_BUTTON is drawn in screen units; every other model's program must take both the
        // view and the projection matrix.
        bool screen = m.name == "UI_BUTTON";
        // Buttons stand in screen units; everything else lives in the world.
        EXPECT_EQ(p.declares("view_matrix"), !screen);
        EXPECT_EQ(p.declares("projection_matrix"), !screen);
        // An empty texture column is neither textured nor untextured by the two tests in this
        // file.
        bool textured = !m.texture.empty() && m.texture[0] != ' ';
        if (textured) {
            EXPECT_TRUE(p.declares("object_texture")) << "the texture would not be sampled";
        } else {
            // Unit 0 then has no texture, which samples as black.
            EXPECT_FALSE(p.declares("object_texture")) << "untextured models sample nothing";
        }
    }
}

TEST(AssetShaders, TextProgramDrawsGlyphsInScreenSpaceOverTheScene) {
    std::map<std::string, program_row> programs = read_programs();
    ASSERT_EQ(programs.count("SHP_TEXT"), 1u);
    program_source p = read_program(programs["SHP_TEXT"]);
    // The text program takes a screen offset and samples the glyph atlas.
    EXPECT_TRUE(p.declares("offset"));
    EXPECT_TRUE(p.declares("object_texture"));
    EXPECT_FALSE(p.declares("view_matrix"));
    EXPECT_FALSE(p.declares("projection_matrix"));
    // Glyph quads carry positions and texture coordinates only.
    EXPECT_EQ(p.vertex.inputs.count(1), 0u);
    EXPECT_EQ(p.vertex.inputs.count(2), 1u);
    // Blending is off: uncovered texels must be dropped.
    EXPECT_NE(p.fragment.text.find("discard"), std::string::npos);
}

TEST(AssetFont, DescriptionCoversPrintableAsciiWithQuestionMarkFirst) {
    std::string path = font_description_path();
    std::vector<std::string> lines = read_lines(path);
    std::vector<char> order;
    std::set<char> seen;
    for (const std::string& line : lines) {
        // Every line, comments included, must fit the config reader.
        ASSERT_LE(line.size() + 1, CFG_LINE_MAX) << line;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The key runs to the first unescaped '='; a backslash escapes '=', '#' and itself.
        std::string key;
        size_t i = 0;
        // Stops at the first '=' or '#' not escaped by a backslash, so "\==..." gives the key "=".
        for (; i < line.size() && line[i] != '=' && line[i] != '#'; i++) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                i++;
            }
            key += line[i];
        }
        // A '#' ending the key leaves no value and fails here.
        ASSERT_TRUE(i < line.size() && line[i] == '=') << "no key=value: " << line;
        ASSERT_EQ(key.size(), 1u) << line;
        ASSERT_LE(key.size(), CFG_KEY_MAX);
        // The value runs from the last '=' of the line.
        std::string value = line.substr(line.rfind('=') + 1);
        ASSERT_LE(value.size(), CFG_VALUE_MAX);
        std::array<float, 8> uv{};
        ASSERT_EQ(std::sscanf(value.c_str(), "%f %f %f %f %f %f %f %f", &uv[0], &uv[1], &uv[2],
                              &uv[3], &uv[4], &uv[5], &uv[6], &uv[7]),
                  8)
            << line;
        // Each character may be described only once.
        EXPECT_EQ(seen.count(key[0]), 0u) << "described twice: " << key;
        seen.insert(key[0]);
        order.push_back(key[0]);
    }
    ASSERT_FALSE(order.empty());
    // Undescribed characters (the line feed ending every console line) take the first quad:
    // it must draw nothing.
    EXPECT_EQ(order[0], ' ') << "undescribed characters are drawn with the first glyph";
    EXPECT_LE(order.size(), FONT_GLYPHS_MAX);
    // All 95 printable ASCII characters, 32 to 126, must be described; extra glyphs only need to
    // fit FONT_GLYPHS_MAX.
    for (int c = 32; c <= 126; c++) {
        EXPECT_EQ(seen.count(static_cast<char>(c)), 1u) << "character " << c << " is not described";
    }
}

TEST(AssetFont, QuadsAreHalfAsWideAsTallAndHoldTheirGlyphsInTheAtlas) {
    std::map<std::string, std::string> textures = read_textures();
    ASSERT_EQ(textures.count("TEX_DEF_TEXT"), 1u);
    std::optional<dds_info> atlas = read_dds(textures["TEX_DEF_TEXT"]);
    ASSERT_TRUE(atlas.has_value());
    ASSERT_EQ(atlas->fourcc, "DXT5") << "glyph coverage lives in the alpha channel";
    ASSERT_EQ(
        atlas->bytes.size(), 128u + [&] {
            uint32_t t = 0;
            for (uint32_t s : level_sizes(*atlas)) {
                t += s;
            }
            return t;
        }());
    std::vector<rgba> image = decode_level0(*atlas);
    const float side = static_cast<float>(atlas->side);
    std::vector<bool> described(image.size(), false);

    for (const std::string& line : read_lines(font_description_path())) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // An escaped key is the character after its backslash; keys are one character, as the
        // previous test checks.
        char c = line[0] == '\\' ? line[1] : line[0];
        std::array<float, 8> uv{};
        ASSERT_EQ(std::sscanf(line.substr(line.rfind('=') + 1).c_str(), "%f %f %f %f %f %f %f %f",
                              &uv[0], &uv[1], &uv[2], &uv[3], &uv[4], &uv[5], &uv[6], &uv[7]),
                  8);
        SCOPED_TRACE(std::string("glyph ") + c);
        // Corners: top-left, top-right, bottom-left, bottom-right; the top has the smaller v.
        EXPECT_EQ(uv[1], uv[3]);
        EXPECT_EQ(uv[5], uv[7]);
        EXPECT_EQ(uv[0], uv[4]);
        EXPECT_EQ(uv[2], uv[6]);
        ASSERT_LT(uv[0], uv[2]);
        ASSERT_LT(uv[1], uv[5]);
        for (float t : uv) {
            ASSERT_TRUE(t >= 0.0f && t <= 1.0f);
        }
        float width = (uv[2] - uv[0]) * side;
        float height = (uv[5] - uv[1]) * side;
        // Measured in texels: on a 256 atlas a quad 8 wide must be 16 tall.
        EXPECT_FLOAT_EQ(height, 2.0f * width) << "glyph quads are drawn 1:2";
        // Bounds rounded to whole texels, end exclusive, so a u of 1.0 gives x1 = side, which the
        // loop never reaches.
        int x0 = static_cast<int>(std::lround(uv[0] * side));
        int x1 = static_cast<int>(std::lround(uv[2] * side));
        int y0 = static_cast<int>(std::lround(uv[1] * side));
        int y1 = static_cast<int>(std::lround(uv[5] * side));
        int ink = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                size_t i = static_cast<size_t>(y) * atlas->side + static_cast<size_t>(x);
                // Marks every texel inside some quad for the sweep that follows the loop.
                described[i] = true;
                // Alpha of at least 128 counts as ink.
                ink += image[i].a >= 128 ? 1 : 0;
                EXPECT_GE(image[i].r + image[i].g + image[i].b, 3 * 250) << "glyphs are white";
            }
        }
        if (c == ' ') {
            EXPECT_EQ(ink, 0) << "the space is blank";
        } else {
            // More than 8 inked texels are required of every glyph but the space.
            EXPECT_GT(ink, 8) << "the glyph's quad shows nothing";
        }
    }
    // Nothing is drawn outside the described quads.
    for (size_t i = 0; i < image.size(); i++) {
        if (!described[i]) {
            ASSERT_LT(image[i].a, 128) << "ink outside every glyph quad at texel " << i;
        }
    }
}

TEST(AssetMap, StatementsNameKnownModelsAndPlaceThePlayerOverTheFloor) {
    std::string path = map_path("MAP_REL");
    std::optional<std::string> text = read_file(path);
    ASSERT_TRUE(text.has_value()) << path;
    EXPECT_EQ(text->find('\r'), std::string::npos);

    std::map<std::string, obj_model> models;
    std::map<std::string, bounds> model_box;
    for (const model_row& row : read_models()) {
        models[row.name] = read_obj(row.obj_path);
        ASSERT_TRUE(faces_in_range(models[row.name])) << row.obj_path;
        model_box[row.name] = model_bounds(models[row.name]);
    }
    std::vector<placement> placed;
    for (const std::string& raw : map_statements(path)) {
        // Leading spaces are removed; an all-space statement gives an empty string, which then
        // fails the word count.
        std::string statement = raw.substr(std::min(raw.size(), raw.find_first_not_of(' ')));
        std::vector<std::string> words = split(statement, ' ');
        ASSERT_GE(words.size(), 2u) << "statement: " << statement;
        const std::string& keyword = words[0];
        ASSERT_TRUE(keyword == "prop" || keyword == "skybox" || keyword == "player" ||
                    keyword == "light")
            << statement;
        // Light statements are accepted without further checks.
        if (keyword == "light") {
            continue;
        }
        EXPECT_EQ(model_box.count(words[1]), 1u) << "not in the models index: " << words[1];
        // Exactly "pos x y z", three numbers separated by single spaces.
        ASSERT_EQ(words.size(), 6u) << statement;
        ASSERT_EQ(words[2], "pos") << statement;
        placement p{keyword, words[1], {}};
        for (int k = 0; k < 3; k++) {
            char* end = nullptr;
            // strtof must take the whole word: "1.5" passes, while "1.5x" and "" fail.
            p.pos[k] = std::strtof(words[3 + k].c_str(), &end);
            ASSERT_TRUE(end != words[3 + k].c_str() && *end == '\0') << statement;
        }
        placed.push_back(p);
    }

    int skyboxes = 0;
    int players = 0;
    vec spawn{};
    std::vector<bounds> solids;
    std::vector<std::pair<std::string, std::vector<triangle>>> solid_meshes;
    bounds floor{};
    bool has_floor = false;
    for (const placement& p : placed) {
        if (p.keyword == "skybox") {
            skyboxes++;
            EXPECT_EQ(p.name, "ENV_SKYBOX");
        } else if (p.keyword == "player") {
            players++;
            EXPECT_EQ(p.name, "ENT_PLAYER");
            spawn = p.pos;
        } else {
            // A placed prop's bounds are its model box shifted by pos.
            bounds b = model_box[p.name];
            for (int k = 0; k < 3; k++) {
                b.lo[k] += p.pos[k];
                b.hi[k] += p.pos[k];
            }
            solids.push_back(b);
            solid_meshes.emplace_back(p.name, placed_triangles(models[p.name], p.pos));
            // If the map places floor more than once, the last placement is the one checked.
            if (p.name == "floor") {
                floor = b;
                has_floor = true;
            }
        }
    }
    EXPECT_EQ(skyboxes, 1);
    EXPECT_EQ(players, 1);
    ASSERT_TRUE(has_floor);

    // The start and the respawn point are over the floor and clear of every prop.
    for (const vec& start : {spawn, vec{RESPAWN_X, RESPAWN_Y, RESPAWN_Z}}) {
        // Strictly inside the floor's x and z extent.
        EXPECT_TRUE(start[0] > floor.lo[0] && start[0] < floor.hi[0] && start[2] > floor.lo[2] &&
                    start[2] < floor.hi[2]);
        // The sphere's lowest point must be above the floor top: a start at y 5 with radius 1
        // clears a floor top of 3.
        EXPECT_GT(start[1] - PLAYER_RADIUS, floor.hi[1]);
        for (const auto& [name, tris] : solid_meshes) {
            EXPECT_TRUE(sphere_clear(start, PLAYER_RADIUS, tris))
                << "the player would start inside " << name;
        }
    }
    // Every prop stands on the floor's area, so nothing hangs outside the walls.
    for (const bounds& b : solids) {
        // Props may reach 4 units beyond the floor's edge on x and z.
        EXPECT_GE(b.lo[0], floor.lo[0] - 4.0f);
        EXPECT_LE(b.hi[0], floor.hi[0] + 4.0f);
        EXPECT_GE(b.lo[2], floor.lo[2] - 4.0f);
        EXPECT_LE(b.hi[2], floor.hi[2] + 4.0f);
    }
}

TEST(AssetMap, HighPlatformIsOutOfReachOfAJump) {
    std::string path = map_path("MAP_REL");
    std::optional<std::string> text = read_file(path);
    ASSERT_TRUE(text.has_value());
    std::map<std::string, bounds> model_box;
    for (const model_row& row : read_models()) {
        model_box[row.name] = model_bounds(read_obj(row.obj_path));
    }
    // Stays 0 when the map has no floor.
    float floor_top = 0.0f;
    float platform_top = -1e9f;
    float highest_other = -1e9f;
    // Only statements of the form "prop name pos x y z" scan to 4 fields; player, skybox and light
    // statements are skipped.
    for (const std::string& statement : map_statements(path)) {
        std::array<char, 64> name{};
        vec pos{};
        if (std::sscanf(statement.c_str(), " prop %63s pos %f %f %f", name.data(), &pos[0], &pos[1],
                        &pos[2]) != 4) {
            continue;
        }
        std::string n = name.data();
        // An unknown name gets empty bounds from operator[], whose top stays near -1e9.
        float top = model_box[n].hi[1] + pos[1];
        if (n == "floor") {
            floor_top = top;
        } else if (n == "platform_high") {
            platform_top = std::max(platform_top, top);
        } else if (n != "walls" && n != "pillar" && n != "ramp_steep") {
            // Surfaces a player can stand on without rockets.
            highest_other = std::max(highest_other, top);
        }
    }
    ASSERT_GT(platform_top, -1e9f) << "the map has no platform_high";
    // The platform top must be at least 12 above the floor top.
    EXPECT_GE(platform_top - floor_top, 12.0f);
    // With a rise of 2 and a radius of 1, the platform top must be more than 3 above the highest
    // other surface.
    EXPECT_GT(platform_top - highest_other, JUMP_RISE + PLAYER_RADIUS)
        << "a jump from another prop reaches the platform";
}

TEST(AssetUi, MainPanelHoldsWellFormedButtons) {
    std::vector<std::string> lines = read_lines("assets/ui.txt");
    // Keys with numeric values and how many numbers each must hold.
    const std::map<std::string, int> numbers{{"position", 3}, {"scale", 2}, {"color", 3}};
    bool in_main = false;
    bool in_block = false;
    int buttons = 0;
    for (const std::string& line : lines) {
        ASSERT_LE(line.size() + 1, CONF_LINE_MAX) << line;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A line starting with '@' opens a panel; only one whose first word is "@main" is checked,
        // and lines of other panels are skipped until the next '@'.
        if (line[0] == '@') {
            EXPECT_FALSE(in_block) << "a block is left open before " << line;
            in_main = split(line, ' ')[0] == "@main";
            continue;
        }
        if (!in_main) {
            continue;
        }
        if (!in_block) {
            // Outside a block, the only line allowed in @main is exactly "button {".
            ASSERT_EQ(line, "button {") << "only button blocks belong in @main";
            in_block = true;
            buttons++;
            continue;
        }
        // Any line starting with '}' closes the block.
        if (line[0] == '}') {
            in_block = false;
            continue;
        }
        // Split at the first '=' with nothing trimmed, so "text = x" gives the key "text " and
        // fails as unknown.
        size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        ASSERT_FALSE(value.empty()) << line;
        EXPECT_LE(key.size(), CONF_FIELD_MAX);
        EXPECT_LE(value.size(), CONF_FIELD_MAX);
        if (key == "anchor" || key == "screen_anchor") {
            int code = -1; // the reader leaves it alone for a word it does not know
            conf_get_anchor(&code, value.c_str());
            EXPECT_GE(code, 0) << line;
        } else if (numbers.count(key) != 0) {
            std::array<float, 3> v{};
            // n counts parsed numbers: a scale written "1 2 3" gives 3 and fails its expected 2.
            int n = std::sscanf(value.c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
            EXPECT_EQ(n, numbers.at(key)) << line;
            if (key == "color") {
                for (float c : v) {
                    EXPECT_TRUE(c >= 0.0f && c <= 1.0f) << line;
                }
            }
            if (key == "scale") {
                // Both scale factors must be positive.
                EXPECT_TRUE(v[0] > 0.0f && v[1] > 0.0f) << line;
            }
        } else {
            EXPECT_TRUE(key == "text" || key == "value") << "unknown key: " << line;
        }
    }
    EXPECT_FALSE(in_block) << "the last block is not closed";
    EXPECT_GE(buttons, 1);
    // PANEL_CAPACITY bounds how many buttons @main may hold.
    EXPECT_LE(buttons, PANEL_CAPACITY) << "a panel holds " << PANEL_CAPACITY << " buttons";
}
