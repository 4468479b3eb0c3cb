#include "world/level.h"

#include "resources/bbox.h"
#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/vec3_assert.h"
#include "world/loader.h"
#include "world/map2.h"
#include "world/prop.h"
#include "world/proplist.h"
#include "world/world_assets.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::captured_output;

// What the index reader says of a name it does not hold, before its caller does.
constexpr const char* NO_ROW = "Error: no match was found\n";

// ---- levels as the tests hold them ----------------------------------------------------------

// On the heap (the world is large), with what loading printed.
struct loaded_level {
    std::unique_ptr<level> l = std::make_unique<level>();
    int result = 0;
    std::string out;
    std::string err;
};

loaded_level load_level(const char* name) {
    loaded_level r;
    captured_output output;
    r.result = level_load(name, r.l.get());
    output.finish();
    r.out = output.out;
    r.err = output.err;
    return r;
}

const rules_solid& solid_at(const level& l, int i) {
    return l.world.solids[static_cast<std::size_t>(i)];
}

// ---- the solids the level fixture's models make -------------------------------------------

struct expected_solid {
    vec3 lo;
    vec3 hi;
    std::vector<vec3> corners; // of the triangles, in world space
};

// The corners of the faces as the fixture's OBJ files list them.
const std::vector<vec3> WEDGE_CORNERS{{0, 0, 0}, {2, 0, 0}, {2, 2, 2},
                                      {0, 0, 0}, {2, 2, 2}, {0, 2, 2}};
const std::vector<vec3> FLAT_CORNERS{{0, 0, 0}, {0, 0, 4}, {3, 0, 0}};
const std::vector<vec3> ERROR_CORNERS{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};

vec3 plus(vec3 a, vec3 b) {
    return vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

std::vector<vec3> placed_at(const std::vector<vec3>& corners, vec3 at) {
    std::vector<vec3> placed;
    for (vec3 c : corners) {
        placed.push_back(plus(c, at));
    }
    return placed;
}

// Every fixture model has its smallest corner at its origin, where a box built from a model
// leaves it; the largest x, y and z lie on the axes, so they move BBOX_MARGIN along them (a
// largest value of 0 stays).
expected_solid wedge_at(vec3 at) {
    constexpr float far = 2.0f + BBOX_MARGIN;
    return {at, plus(vec3{far, far, far}, at), placed_at(WEDGE_CORNERS, at)};
}

expected_solid flat_at(vec3 at) {
    return {at, plus(vec3{3.0f + BBOX_MARGIN, 0.0f, 4.0f + BBOX_MARGIN}, at),
            placed_at(FLAT_CORNERS, at)};
}

expected_solid error_model_at(vec3 at) {
    return {at, plus(vec3{0.0f, 1.0f + BBOX_MARGIN, 1.0f + BBOX_MARGIN}, at),
            placed_at(ERROR_CORNERS, at)};
}

// A model without triangles: a box of no size where it is placed.
expected_solid box_alone_at(vec3 at) {
    return {at, at, {}};
}

void expect_solid(const rules_solid& s, const expected_solid& e) {
    EXPECT_VEC3_FLOAT_EQ(s.lo, e.lo);
    EXPECT_VEC3_FLOAT_EQ(s.hi, e.hi);
    ASSERT_EQ(s.float_count, e.corners.size() * 3);
    EXPECT_EQ(s.triangles == nullptr, e.corners.empty());
    for (std::size_t i = 0; i < e.corners.size(); ++i) {
        SCOPED_TRACE("corner " + std::to_string(i));
        const float* p = s.triangles + 3 * i;
        EXPECT_VEC3_NEAR((vec3{p[0], p[1], p[2]}), e.corners[i], 0);
    }
}

void expect_world(const level& l, const std::vector<expected_solid>& expected) {
    ASSERT_EQ(l.world.count, static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("solid " + std::to_string(i));
        expect_solid(solid_at(l, static_cast<int>(i)), expected[i]);
    }
}

std::size_t floats_of(const std::vector<expected_solid>& solids) {
    std::size_t floats = 0;
    for (const expected_solid& s : solids) {
        floats += s.corners.size() * 3;
    }
    return floats;
}

// ---- the level fixture: no shader, texture, font or sound index at all ----------------------

struct LevelTest : testing::Test {
    fixture::dir dir{"level"};
};

TEST_F(LevelTest, TheSolidPropsOfAMapBecomeItsSolidsInOrder) {
    const loaded_level r = load_level("MAP_YARD");
    ASSERT_EQ(r.result, 0);
    // Reading an index the tree lacks would have been reported.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("---loading MAP_YARD---\n"), std::string::npos) << r.out;
    const std::vector<expected_solid> expected{wedge_at({10, 0, 0}), flat_at({10, 0, 0}),
                                               wedge_at({-4, 2, 1})};
    ASSERT_NO_FATAL_FAILURE(expect_world(*r.l, expected));
    // The triangles are the level's own, solid after solid.
    EXPECT_EQ(r.l->triangles.size(), floats_of(expected));
    EXPECT_EQ(solid_at(*r.l, 0).triangles, r.l->triangles.data());
    EXPECT_EQ(solid_at(*r.l, 2).triangles,
              r.l->triangles.data() + WEDGE_CORNERS.size() * 3 + FLAT_CORNERS.size() * 3);
    EXPECT_EQ(level_bytes(r.l.get()), sizeof(level) + floats_of(expected) * sizeof(float));
}

TEST_F(LevelTest, NamesAndModelsTheIndexCannotGiveAreReadAsTheGameReadsThem) {
    struct {
        const char* title;
        const char* map;
        std::vector<expected_solid> solids;
        std::string error;
    } const cases[] = {
        {"a name the models index lacks takes the default model",
         "prop GHOST pos 5 0 0;",
         {error_model_at({5, 0, 0})},
         std::string(NO_ROW) +
             "Error: could not find the model \"GHOST\", loading default model\n"},
        {"a model whose OBJ file is missing is a box alone",
         "prop NO_OBJ pos 5 0 0;",
         {box_alone_at({5, 0, 0})},
         "Error: the model's obj file could not be found or loaded: No such file or "
         "directory\n"},
        {"faces naming vertices the file lacks are left out",
         "prop GARBLED pos 5 0 0;",
         {box_alone_at({5, 0, 0})},
         ""},
        {"rejected statements place nothing, and their position still carries",
         "prop WEDGE pos 1 1 1;\nlamp X pos 4 4 4;\nprop FLAT;\nprop FLAT pos 1 2;",
         {wedge_at({1, 1, 1}), flat_at({4, 4, 4})},
         "Error: could not parse data around line 1: lamp X pos 4 4 4\n"
         "Error: could not parse data around line 3: prop FLAT pos 1 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        dir.write("assets/maps/test.map", c.map);
        const loaded_level r = load_level("MAP_TEST");
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.err, c.error);
        expect_world(*r.l, c.solids);
    }
}

TEST_F(LevelTest, AMapThatCannotBeFoundOrOpenedLeavesTheLevelEmpty) {
    struct {
        const char* name;
        std::string error;
    } const cases[] = {
        {"NOPE", std::string(NO_ROW) + "Error: could not find info on the map NOPE\n"},
        {"MAP_NO_FILE", "Error: could not open the map file: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loaded_level r = load_level("MAP_YARD");
        ASSERT_EQ(r.l->world.count, 3);
        captured_output output;
        EXPECT_EQ(level_load(c.name, r.l.get()), -1);
        output.finish();
        EXPECT_EQ(output.err, c.error);
        EXPECT_EQ(r.l->world.count, 0);
        EXPECT_EQ(level_bytes(r.l.get()), sizeof(level));
    }
}

TEST_F(LevelTest, LoadingAgainReplacesTheLevelAndFreeingEmptiesIt) {
    loaded_level r = load_level("MAP_YARD");
    dir.write("assets/maps/test.map", "prop FLAT pos 1 2 3;");
    {
        captured_output quiet;
        ASSERT_EQ(level_load("MAP_TEST", r.l.get()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(expect_world(*r.l, {flat_at({1, 2, 3})}));
    EXPECT_EQ(level_bytes(r.l.get()), sizeof(level) + FLAT_CORNERS.size() * 3 * sizeof(float));
    level_free(r.l.get());
    EXPECT_EQ(r.l->world.count, 0);
    EXPECT_EQ(level_bytes(r.l.get()), sizeof(level));
}

TEST_F(LevelTest, AMapWithMoreSolidsThanTheWorldHoldsIsCutAndSaysSoOnce) {
    constexpr int EXTRA = 25;
    std::string map = "player ENT_PLAYER pos 0 10 0;\n";
    for (int i = 0; i < RULES_WORLD_CAPACITY + EXTRA; ++i) {
        map += "prop FLAT pos " + std::to_string(i) + " 0 0;\n";
    }
    map += "skybox ENV_SKYBOX;\n";
    dir.write("assets/maps/test.map", map);
    const loaded_level r = load_level("MAP_TEST");
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.l->world.count, RULES_WORLD_CAPACITY);
    // The first ones are kept, in the map's order.
    for (int i : {0, 1, RULES_WORLD_CAPACITY - 1}) {
        SCOPED_TRACE(i);
        expect_solid(solid_at(*r.l, i), flat_at({static_cast<float>(i), 0, 0}));
    }
    EXPECT_EQ(r.err, "Error: a level holds at most " + std::to_string(RULES_WORLD_CAPACITY) +
                         " solids; " + std::to_string(EXTRA) +
                         " props of the map MAP_TEST were left out\n");
    EXPECT_EQ(level_bytes(r.l.get()),
              sizeof(level) + RULES_WORLD_CAPACITY * FLAT_CORNERS.size() * 3 * sizeof(float));
    // A name's model is read once, however many props it has.
    EXPECT_EQ(world_test::count_of(r.out, "searching for information on model FLAT"), 1);
}

// ---- the level against the game's prop list -------------------------------------------------

std::array<uint32_t, 3> bits_of(vec3 v) {
    return {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y),
            std::bit_cast<uint32_t>(v.z)};
}

std::vector<uint32_t> triangle_bits(const rules_solid& s) {
    std::vector<uint32_t> bits;
    rules_solid_for_each_triangle(s, [&bits](vec3 a, vec3 b, vec3 c) {
        for (vec3 corner : {a, b, c}) {
            for (uint32_t word : bits_of(corner)) {
                bits.push_back(word);
            }
        }
    });
    return bits;
}

// Solid by solid, boxes and triangles bit for bit.
void expect_same_world(const rules_world& from_level, const rules_world& from_game) {
    ASSERT_EQ(from_level.count, from_game.count);
    for (int i = 0; i < from_game.count; ++i) {
        SCOPED_TRACE("solid " + std::to_string(i));
        const rules_solid& a = from_level.solids[static_cast<std::size_t>(i)];
        const rules_solid& b = from_game.solids[static_cast<std::size_t>(i)];
        EXPECT_EQ(bits_of(a.lo), bits_of(b.lo));
        EXPECT_EQ(bits_of(a.hi), bits_of(b.hi));
        EXPECT_EQ(a.float_count, b.float_count);
        EXPECT_EQ(triangle_bits(a), triangle_bits(b));
    }
}

void unload_props() {
    for (prop* p : world_test::props_in_list()) {
        loader_unload(p);
    }
    proplist_initialize();
}

// Loads the map into the game's prop list as the game does, and into a level; the two worlds
// must be the same, with count solids.
void expect_level_is_the_games(const char* name, int count) {
    auto game = std::make_unique<rules_world>();
    {
        captured_output quiet;
        ASSERT_EQ(map2_load(name), 0);
    }
    prop_list_solids(game.get());
    const loaded_level r = load_level(name);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.l->world.count, count);
    expect_same_world(r.l->world, *game);
}

// The game's prop list is emptied after each test, props freed.
class GameProps : public testing::Test {
  protected:
    void SetUp() override { proplist_initialize(); }
    void TearDown() override { unload_props(); }
};

// Over the world tests' assets, which hold the shaders the game's loader needs, and two models
// without triangles.
class LevelMatchesTheGame : public GameProps {
  protected:
    void SetUp() override {
        GameProps::SetUp();
        const std::string index = world_test::read_file("assets/models_index.csv");
        world_test::write_file("assets/models_index.csv",
                               index + "NO_OBJ;20;assets/models/nowhere.obj;none;SHP_PLAIN;0 0 0;"
                                       " none\n"
                                       "GARBLED;21;assets/models/garbled.obj;none;SHP_PLAIN;0 0 "
                                       "0; none\n");
        world_test::write_file("assets/models/garbled.obj",
                               "v 1 1 1\nvt 0 0\nvn 0 1 0\nf 1/1/1 2/1/1 3/1/1\nnot a model\n");
    }
    world_test::asset_tree assets;
};

TEST_F(LevelMatchesTheGame, OnMapsOfEveryKindOfStatement) {
    REQUIRE_LOADER_GL();
    struct {
        const char* title;
        const char* map;
        int solids;
    } const cases[] = {
        {"props, repeated names and a shared position",
         "prop BOX pos 1 2 3; prop CRATE; prop BOX pos -5 0 2.5; prop ROCK pos 0.5 0.25 -7;"
         "prop ROCK;",
         5},
        {"the player and the sky are no solids",
         "player ENT_PLAYER pos 0 10 0; light sun pos 1 1 1; prop BOX pos 1 1 1;"
         "skybox ENV_SKYBOX pos 9 9 9;",
         1},
        // A name's first statement makes the first prop: a sky does not collide, a player
        // does but has no triangles; later props of the name follow it, a later "player" with
        // a box of its own.
        {"the first statement of a name decides whether its props collide",
         "skybox CRATE pos 1 1 1; prop CRATE pos 2 2 2; player ROCK pos 3 3 3;"
         "prop ROCK pos 4 4 4; player ROCK pos 5 5 5; prop BOX pos 6 6 6;"
         "skybox BOX pos 7 7 7; player BOX pos 8 8 8;",
         5},
        {"props named as the player or the sky are no solids",
         "prop ENV_SKYBOX pos 1 1 1; prop ENT_PLAYER pos 2 2 2; prop BOX pos 3 3 3;", 1},
        {"names and files that cannot be found",
         "prop GHOST pos 3 3 3; prop LOST_TEXTURE pos 4 4 4; prop NO_OBJ pos 5 5 5;"
         "prop GARBLED pos 6 6 6; prop NO_OBJ pos 7 7 7;",
         5},
        {"rejected statements",
         "prop BOX pos 1 1 1; lamp X pos 4 4 4; prop CRATE; prop ROCK pos 1 2; prop ROCK;", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        world_test::write_file("assets/maps/test.map", c.map);
        expect_level_is_the_games("MAP_TEST", c.solids);
        unload_props();
    }
}

using LevelOfTheShippedMap = GameProps;

// As the game loads it at start-up (app/op.cpp), after the props that draw rockets and blasts.
TEST_F(LevelOfTheShippedMap, IsTheGamesWorld) {
    REQUIRE_LOADER_GL();
    {
        captured_output quiet;
        ASSERT_GE(loader_load_asset_new("ENT_DEF_PROJ", vec3{0, 0, 0}, PROP_TYPE_PROJ_DEF), 0);
        ASSERT_GE(loader_load_asset_new("ENT_DEF_EXPLOSION", vec3{0, 0, 0}, PROP_TYPE_PROJ_DEF), 0);
    }
    auto game = std::make_unique<rules_world>();
    {
        captured_output quiet;
        ASSERT_EQ(map2_load("MAP_REL"), 0);
    }
    prop_list_solids(game.get());
    ASSERT_GT(game->count, 0);
    // The level of the map a server referees on is the map the game loads at start-up.
    const loaded_level r = load_level(LEVEL_STARTUP_MAP);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.err, "");
    expect_same_world(r.l->world, *game);
}

// ---- the probe: the GL-free libraries alone ---------------------------------------------------

std::string run_command(const std::string& command) {
    std::string result;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return result;
    }
    std::array<char, 512> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        result.append(buffer.data(), n);
    }
    return result;
}

std::string probe_command(const char* map_name) {
    return std::string("cd '") + TRAVIK_SOURCE_DIR + "' && '" + TRAVIK_LEVEL_PROBE_BINARY + "' " +
           map_name;
}

TEST(LevelProbe, LinksNoGlWindowXOrAudioLibrary) {
    const std::string libraries =
        run_command(std::string("ldd '") + TRAVIK_LEVEL_PROBE_BINARY + "' 2>&1");
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* banned :
         {"libGL", "libGLEW", "libglut", "libX11", "libxcb", "libEGL", "libGLX", "libOpenGL",
          "libopenal", "libsndfile", "libasound", "libpulse"}) {
        EXPECT_EQ(libraries.find(banned), std::string::npos) << banned << "\n" << libraries;
    }
}

TEST(LevelProbe, PrintsTheShippedMapsSolidsAndBytes) {
    const loaded_level r = load_level("MAP_REL");
    ASSERT_EQ(r.result, 0);
    int triangles = 0;
    for (int i = 0; i < r.l->world.count; ++i) {
        triangles += static_cast<int>(solid_at(*r.l, i).float_count / 9);
    }
    const std::string line = "level MAP_REL: " + std::to_string(r.l->world.count) + " solids, " +
                             std::to_string(triangles) + " triangles, " +
                             std::to_string(level_bytes(r.l.get())) + " bytes\n";
    const std::string out = run_command(probe_command("MAP_REL") + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(out.find(line + "exit 0\n"), std::string::npos) << line << out;

    const std::string missing = run_command(probe_command("NOPE") + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(missing.find("Error: could not find info on the map NOPE\n"), std::string::npos)
        << missing;
    EXPECT_NE(missing.find("exit 1\n"), std::string::npos) << missing;
}

} // namespace
