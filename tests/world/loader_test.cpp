#include "world/loader.h"

#include "physics/player.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "resources/shprogram.h"
#include "resources/texture.h"
#include "support/projectiles.h"
#include "support/vec3_assert.h"
#include "world/prop.h"
#include "world/proplist.h"
#include "world/world_assets.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A tick of no length: the player is placed, nothing falls.
constexpr tick_time STILL_TICK{.now_ms = 0, .dt_ms = 0.0f, .number = 0};

using world_test::asset_tree;
using world_test::captured_output;
using world_test::count_of;
using world_test::props_in_list;

// The names of every live buffer and vertex array, as far as the tests ever make them.
std::vector<GLuint> live_gpu_names() {
    std::vector<GLuint> names;
    for (GLuint name = 1; name < 8192; name++) {
        if (glIsBuffer(name) == GL_TRUE || glIsVertexArray(name) == GL_TRUE) {
            names.push_back(name);
        }
    }
    return names;
}

vec3 first_vertex(const model* m) {
    const std::vector<float>& p = m->vertices.positions;
    return vec3{p[0], p[1], p[2]};
}

// Every test runs in its own copy of the fixture assets with an empty prop list.
class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override { proplist_initialize(); }
    void TearDown() override { proplist_initialize(); }
    asset_tree assets;
};

TEST_F(LoaderTest, ASecondPropOfANameSharesTheRenderComponentsOnly) {
    REQUIRE_LOADER_GL();
    ASSERT_EQ(loader_load_asset_new("BOX", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 0);
    captured_output output;
    int second = loader_load_asset_new("BOX", vec3{10, 0, 5}, PROP_TYPE_MAP_PROP);
    output.finish();
    ASSERT_EQ(second, 1);
    EXPECT_NE(output.out.find("prop BOX is already here!\n"), std::string::npos);
    EXPECT_NE(output.out.find("There is now 2 instances of this model.\n"), std::string::npos);

    prop* a = proplist_get_by_index(0);
    prop* b = proplist_get_by_index(1);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    EXPECT_STREQ(b->name.data(), "BOX");
    EXPECT_EQ(b->model, a->model);
    EXPECT_EQ(b->shprogram, a->shprogram);
    EXPECT_EQ(b->texture, a->texture);
    EXPECT_EQ(b->instance_count, a->instance_count);
    EXPECT_EQ(*a->instance_count, 2u);
    EXPECT_EQ(b->type, PROP_TYPE_MAP_PROP);

    // Box and collision model are each prop's own, in world space at its position.
    ASSERT_NE(b->bbox, nullptr);
    ASSERT_NE(b->collision_model, nullptr);
    EXPECT_NE(b->bbox, a->bbox);
    EXPECT_NE(b->collision_model, a->collision_model);
    EXPECT_NE(b->collision_model, b->model);
    EXPECT_VEC3_FLOAT_EQ(b->position, vec3{10, 0, 5});
    EXPECT_FLOAT_EQ(b->transform.e[12], 10.0f);
    EXPECT_VEC3_FLOAT_EQ(first_vertex(b->collision_model),
                         vec3_add(first_vertex(b->model), vec3{10, 0, 5}));
    EXPECT_VEC3_FLOAT_EQ(first_vertex(a->collision_model), first_vertex(a->model));
    for (int i = 0; i < 8; i++) {
        EXPECT_VEC3_FLOAT_EQ(b->bbox->corners[i], vec3_add(a->bbox->corners[i], vec3{10, 0, 5}));
    }

    captured_output third_output;
    EXPECT_EQ(loader_load_asset_new("BOX", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 2);
    third_output.finish();
    EXPECT_NE(third_output.out.find("There is now 3 instances of this model.\n"),
              std::string::npos);
    EXPECT_EQ(*a->instance_count, 3u);
}

struct type_case {
    int type;
    bool collision_model;
    int solid;
    int visible;
    bool skybox;
    bool player;
};

TEST_F(LoaderTest, AFirstInstanceGetsWhatItsTypeAsksFor) {
    REQUIRE_LOADER_GL();
    const type_case cases[] = {
        {PROP_TYPE_PLAIN, true, 1, 1, false, false},
        {PROP_TYPE_SKYBOX, false, 0, 1, true, false},
        {PROP_TYPE_PLAYER, false, 1, 0, false, true},
        {PROP_TYPE_BUTTON, true, 1, 1, false, false},
        {PROP_TYPE_OPLAYER, false, 0, 1, false, false},
        {PROP_TYPE_PROJ_DEF, false, 0, 0, false, false},
        {PROP_TYPE_MAP_PROP, true, 1, 1, false, false},
        {2, false, 1, 1, false, false},
    };
    const vec3 at{3, 4, 5};
    for (const type_case& c : cases) {
        SCOPED_TRACE(c.type);
        proplist_initialize();
        int index = loader_load_asset_new("BOX", at, c.type);
        ASSERT_EQ(index, 0);
        prop* p = proplist_get_by_index(0);
        EXPECT_EQ(p->index, 0);
        EXPECT_EQ(p->type, c.type);
        EXPECT_EQ(p->collision_model != nullptr, c.collision_model);
        EXPECT_EQ(p->solid, c.solid);
        EXPECT_EQ(p->visible, c.visible);
        EXPECT_EQ(proplist_get_skybox() == p, c.skybox);
        EXPECT_EQ(proplist_get_player() == p, c.player);
        EXPECT_EQ(*p->instance_count, 1u);
        ASSERT_NE(p->model, nullptr);
        ASSERT_NE(p->shprogram, nullptr);
        EXPECT_EQ(p->texture, nullptr);
        EXPECT_VEC3_FLOAT_EQ(p->position, at);
        EXPECT_FLOAT_EQ(p->transform.e[13], 4.0f);

        // Only props with a collision model carry their box into world space.
        vec3 corner0 = p->bbox->corners[0];
        if (c.type == PROP_TYPE_PLAYER) {
            EXPECT_VEC3_FLOAT_EQ(corner0, vec3{-2.5f, -4, -2.5f});
            EXPECT_VEC3_FLOAT_EQ(p->bbox->corners[7], vec3{2.5f, 4, 2.5f});
            // The player's next step starts it from its new body.
            player_initialize();
            player_update(player_cmd{}, props_world(), STILL_TICK);
            EXPECT_VEC3_FLOAT_EQ(player_get_position(), at);
        } else if (c.collision_model) {
            EXPECT_NEAR(corner0.x, 3 - 1.0577f, 1e-3f);
            EXPECT_NEAR(corner0.y, 4 - 1.0577f, 1e-3f);
            EXPECT_VEC3_FLOAT_EQ(first_vertex(p->collision_model), vec3{2, 3, 4});
        } else {
            EXPECT_NEAR(corner0.x, -1.0577f, 1e-3f);
            EXPECT_NEAR(corner0.z, -1.0577f, 1e-3f);
        }
    }
}

TEST_F(LoaderTest, ASecondPlayerIsAnInvisibleDuplicateThatMovesNothing) {
    REQUIRE_LOADER_GL();
    player_initialize();
    ASSERT_EQ(loader_load_asset_new("ENT_PLAYER", vec3{1, 2, 3}, PROP_TYPE_PLAYER), 0);
    prop* first = proplist_get_by_index(0);
    ASSERT_EQ(proplist_get_player(), first);
    // The player's next step starts it from the body it was given.
    player_update(player_cmd{}, props_world(), STILL_TICK);
    EXPECT_VEC3_FLOAT_EQ(player_get_position(), vec3{1, 2, 3});

    ASSERT_EQ(loader_load_asset_new("ENT_PLAYER", vec3{20, 0, 0}, PROP_TYPE_PLAYER), 1);
    prop* second = proplist_get_by_index(1);
    EXPECT_EQ(proplist_get_player(), first);
    player_update(player_cmd{}, props_world(), STILL_TICK);
    EXPECT_VEC3_FLOAT_EQ(player_get_position(), vec3{1, 2, 3});
    EXPECT_EQ(second->visible, 0);
    EXPECT_EQ(second->solid, 1);
    EXPECT_EQ(second->type, PROP_TYPE_PLAYER);
    // Its own 10 by 10 by 10 box and collision model, carried to its position.
    ASSERT_NE(second->collision_model, nullptr);
    EXPECT_VEC3_FLOAT_EQ(second->bbox->corners[0], vec3{15, -5, -5});
    EXPECT_VEC3_FLOAT_EQ(second->bbox->corners[7], vec3{25, 5, 5});
    EXPECT_VEC3_FLOAT_EQ(second->position, vec3{20, 0, 0});
}

TEST_F(LoaderTest, ADuplicateKeepsTheTypeAndFlagsOfTheFirstInstance) {
    REQUIRE_LOADER_GL();
    ASSERT_EQ(loader_load_asset_new("ENT_DEF_PROJ", vec3{0, 0, 0}, PROP_TYPE_PROJ_DEF), 0);
    ASSERT_EQ(loader_load_asset_new("ENT_DEF_PROJ", vec3{5, 5, 5}, PROP_TYPE_MAP_PROP), 1);
    prop* second = proplist_get_by_index(1);
    EXPECT_EQ(second->type, PROP_TYPE_PROJ_DEF);
    EXPECT_EQ(second->solid, 0);
    EXPECT_EQ(second->visible, 0);
    EXPECT_VEC3_FLOAT_EQ(second->position, vec3{5, 5, 5});
    // Not solid: its collision model stays where it was read.
    ASSERT_NE(second->collision_model, nullptr);
    EXPECT_VEC3_FLOAT_EQ(first_vertex(second->collision_model), vec3{2, 1, 1});
}

TEST_F(LoaderTest, LaterRemotePlayersGetTheGeneratedBox) {
    REQUIRE_LOADER_GL();
    ASSERT_EQ(loader_load_asset_new("ENT_OPLAYER", vec3{0, 0, 0}, PROP_TYPE_OPLAYER), 0);
    ASSERT_EQ(loader_load_asset_new("ENT_OPLAYER", vec3{8, 0, 0}, PROP_TYPE_OPLAYER), 1);
    const bbox* fitted = proplist_get_by_index(0)->bbox;
    const bbox* generated = proplist_get_by_index(1)->bbox;
    EXPECT_NEAR(fitted->corners[7].x, 1.0577f, 1e-3f);
    // The remote players are not solid, so the box stays around the origin.
    EXPECT_VEC3_FLOAT_EQ(generated->corners[0], vec3{-5, -5, -5});
    EXPECT_VEC3_FLOAT_EQ(generated->corners[7], vec3{5, 5, 5});
}

TEST_F(LoaderTest, NamesThatNameOneProgramShareIt) {
    REQUIRE_LOADER_GL();
    ASSERT_EQ(loader_load_asset_new("BOX", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 0);
    ASSERT_EQ(loader_load_asset_new("ROCK", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 1);
    captured_output output;
    ASSERT_EQ(loader_load_asset_new("CRATE", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 2);
    output.finish();
    EXPECT_NE(output.out.find("prop SHP_PLAIN is already here!\n"), std::string::npos);
    EXPECT_NE(output.out.find("reusing shader SHP_PLAIN, there are now 2 sorts of props using "
                              "it\n"),
              std::string::npos);
    shprogram* plain = proplist_get_by_index(0)->shprogram;
    EXPECT_EQ(proplist_get_by_index(2)->shprogram, plain);
    EXPECT_NE(proplist_get_by_index(1)->shprogram, plain);
    EXPECT_EQ(plain->users, 2);
    EXPECT_EQ(proplist_get_by_index(1)->shprogram->users, 1);

    // A further prop of a loaded name shares the program without counting as a new user.
    captured_output again;
    ASSERT_EQ(loader_load_asset_new("CRATE", vec3{1, 0, 0}, PROP_TYPE_MAP_PROP), 3);
    again.finish();
    EXPECT_EQ(again.out.find("reusing shader"), std::string::npos);
    EXPECT_EQ(plain->users, 2);

    // Once no prop of the list uses a program, it is built afresh.
    loader_unload(proplist_get_by_index(1));
    captured_output rebuilt;
    ASSERT_EQ(loader_load_asset_new("TEXTURED", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 1);
    rebuilt.finish();
    EXPECT_EQ(rebuilt.out.find("reusing shader"), std::string::npos);
    EXPECT_EQ(proplist_get_by_index(1)->shprogram->users, 1);
    // Unloading the last prop of a name that shares a program leaves it to the other name.
    loader_unload(proplist_get_by_index(2));
    EXPECT_EQ(plain->users, 2);
    loader_unload(proplist_get_by_index(3));
    EXPECT_EQ(plain->users, 1);
    EXPECT_NE(proplist_get_by_index(0), nullptr);
}

TEST_F(LoaderTest, TexturesFollowTheTextureColumn) {
    REQUIRE_LOADER_GL();
    {
        // A column beginning with a space means no texture, silently.
        captured_output output;
        ASSERT_EQ(loader_load_asset_new("BOX", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 0);
        output.finish();
        EXPECT_EQ(proplist_get_by_index(0)->texture, nullptr);
        EXPECT_EQ(output.err.find("texture"), std::string::npos);
    }
    {
        captured_output output;
        ASSERT_EQ(loader_load_asset_new("LOST_TEXTURE", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 1);
        output.finish();
        EXPECT_EQ(proplist_get_by_index(1)->texture, nullptr);
        EXPECT_EQ(count_of(output.err, "Error: could not load the texture\n"), 1);
    }
    ASSERT_EQ(loader_load_asset_new("TEXTURED", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 2);
    ASSERT_EQ(loader_load_asset_new("TEXTURED", vec3{3, 0, 0}, PROP_TYPE_MAP_PROP), 3);
    const texture* t = proplist_get_by_index(2)->texture;
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->handle, 0u);
    EXPECT_STREQ(t->name.data(), "TEX_CHECK");
    EXPECT_EQ(proplist_get_by_index(3)->texture, t);
}

TEST_F(LoaderTest, UnloadEmptiesTheSlotAndLeavesTheOtherInstances) {
    REQUIRE_LOADER_GL();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(
            loader_load_asset_new("CRATE", vec3{static_cast<float>(i), 0, 0}, PROP_TYPE_MAP_PROP),
            i);
    }
    ASSERT_EQ(loader_load_asset_new("ROCK", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 3);
    const std::vector<GLuint> names_with_rock = live_gpu_names();
    {
        captured_output output;
        loader_unload(proplist_get_by_index(1));
        output.finish();
        EXPECT_EQ(output.out, "unload: prop used multiple times\n");
    }
    EXPECT_EQ(proplist_get_by_index(1), nullptr);
    ASSERT_NE(proplist_get_by_index(0), nullptr);
    ASSERT_NE(proplist_get_by_index(2), nullptr);
    // The count is the number of props of the name in the world; the others keep the shared
    // parts, and their own boxes and collision models.
    EXPECT_EQ(*proplist_get_by_index(0)->instance_count, 2u);
    EXPECT_EQ(proplist_get_by_index(2)->model, proplist_get_by_index(0)->model);
    EXPECT_VEC3_FLOAT_EQ(first_vertex(proplist_get_by_index(2)->collision_model),
                         vec3_add(first_vertex(proplist_get_by_index(2)->model), vec3{2, 0, 0}));
    EXPECT_LT(live_gpu_names().size(), names_with_rock.size());
    {
        captured_output output;
        loader_unload(proplist_get_by_index(3));
        output.finish();
        EXPECT_EQ(output.out, "");
    }
    EXPECT_EQ(proplist_get_by_index(3), nullptr);

    // With no prop of the name left, the next one is a first instance with a new counter,
    // and the GPU objects of the name are gone with the last prop.
    const std::vector<GLuint> names_before_last = live_gpu_names();
    loader_unload(proplist_get_by_index(0));
    loader_unload(proplist_get_by_index(2));
    EXPECT_LT(live_gpu_names().size(), names_before_last.size());
    captured_output output;
    ASSERT_EQ(loader_load_asset_new("CRATE", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 0);
    output.finish();
    EXPECT_EQ(*proplist_get_by_index(0)->instance_count, 1u);
    EXPECT_EQ(output.out.find("prop CRATE is already here!"), std::string::npos);
}

TEST_F(LoaderTest, UnloadingTheRegisteredSkyboxOrPlayerForgetsIt) {
    REQUIRE_LOADER_GL();
    ASSERT_EQ(loader_load_asset_new("ENV_SKYBOX", vec3{0, 0, 0}, PROP_TYPE_SKYBOX), 0);
    ASSERT_EQ(loader_load_asset_new("ENT_PLAYER", vec3{0, 0, 0}, PROP_TYPE_PLAYER), 1);
    loader_unload(proplist_get_by_index(0));
    loader_unload(proplist_get_by_index(1));
    EXPECT_EQ(proplist_get_skybox(), nullptr);
    EXPECT_EQ(proplist_get_player(), nullptr);
    EXPECT_TRUE(props_in_list().empty());
}

// A prop the full list cannot hold is never built: the list says it is full, the loader says
// which prop was lost and why, and nothing of the prop stays behind (no registration as
// skybox or player, no extra instance of an earlier prop).
TEST_F(LoaderTest, APropTheFullListCannotHoldIsNamedAndNeverBuilt) {
    REQUIRE_LOADER_GL();
    std::vector<prop*> fillers;
    for (int i = 0; i < PROPLIST_CAPACITY - 1; i++) {
        prop* p = nullptr;
        prop_allocate(&p);
        prop_set_name(p, "FILL");
        fillers.push_back(p);
        ASSERT_EQ(proplist_add(p), i);
    }
    ASSERT_EQ(loader_load_asset_new("BOX", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP),
              PROPLIST_CAPACITY - 1);

    const std::vector<GLuint> names_before = live_gpu_names();
    captured_output output;
    EXPECT_EQ(loader_load_asset_new("BOX", vec3{1, 1, 1}, PROP_TYPE_MAP_PROP), -1);
    EXPECT_EQ(loader_load_asset_new("ENV_SKYBOX", vec3{0, 9, 0}, PROP_TYPE_SKYBOX), -1);
    EXPECT_EQ(loader_load_asset_new("ENT_PLAYER", vec3{6, 7, 8}, PROP_TYPE_PLAYER), -1);
    output.finish();
    EXPECT_EQ(count_of(output.err, "Error: the props index is full\n"), 3);
    for (const char* name : {"BOX", "ENV_SKYBOX", "ENT_PLAYER"}) {
        EXPECT_EQ(count_of(output.err, std::string("Error: the prop ") + name +
                                           " was not placed: a map holds at most 1280 props\n"),
                  1)
            << name;
    }
    EXPECT_EQ(output.out.find("searching for information on model"), std::string::npos);
    EXPECT_EQ(live_gpu_names(), names_before);

    EXPECT_EQ(proplist_get_skybox(), nullptr);
    EXPECT_EQ(proplist_get_player(), nullptr);
    EXPECT_EQ(*proplist_get_by_index(PROPLIST_CAPACITY - 1)->instance_count, 1u);

    // A freed slot takes the next prop as usual.
    proplist_remove(3);
    EXPECT_EQ(loader_load_asset_new("BOX", vec3{1, 1, 1}, PROP_TYPE_MAP_PROP), 3);
    EXPECT_EQ(*proplist_get_by_index(3)->instance_count, 2u);

    proplist_initialize();
    for (prop* p : fillers) {
        prop_deallocate(p);
    }
}

TEST_F(LoaderTest, APropWhoseProgramIsMissingNeverEntersTheWorld) {
    REQUIRE_LOADER_GL();
    const std::vector<GLuint> names_before = live_gpu_names();
    captured_output output;
    EXPECT_EQ(loader_load_asset_new("NO_PROGRAM", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), -1);
    EXPECT_EQ(loader_load_asset_new("NO_PROGRAM", vec3{0, 0, 0}, PROP_TYPE_SKYBOX), -1);
    output.finish();
    EXPECT_EQ(count_of(output.err, "Error: the prop NO_PROGRAM has no usable shader program\n"), 2);
    EXPECT_TRUE(props_in_list().empty());
    EXPECT_EQ(proplist_get_skybox(), nullptr);
    // The name is no duplicate of anything the failed loads left behind.
    EXPECT_EQ(output.out.find("prop NO_PROGRAM is already here!"), std::string::npos);
    // Its models and box were uploaded, then deleted with the records that held them.
    EXPECT_EQ(live_gpu_names(), names_before);

    ASSERT_EQ(loader_load_asset_new("BOX", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 0);
    EXPECT_NE(proplist_get_by_index(0)->shprogram, nullptr);
}

TEST_F(LoaderTest, ComponentsOfAButtonLoadOutsideTheList) {
    REQUIRE_LOADER_GL();
    prop* button = nullptr;
    prop_allocate(&button);
    prop_set_name(button, "CRATE");
    EXPECT_EQ(loader_load_components(button, PROP_TYPE_BUTTON), 0);
    EXPECT_NE(button->model, nullptr);
    EXPECT_NE(button->collision_model, nullptr);
    EXPECT_NE(button->bbox, nullptr);
    EXPECT_NE(button->shprogram, nullptr);
    EXPECT_EQ(button->type, PROP_TYPE_NONE);
    EXPECT_TRUE(props_in_list().empty());
    // Its program is not in the list, so a map prop of that program builds its own.
    ASSERT_EQ(loader_load_asset_new("BOX", vec3{0, 0, 0}, PROP_TYPE_MAP_PROP), 0);
    EXPECT_NE(proplist_get_by_index(0)->shprogram, button->shprogram);
}

} // namespace
