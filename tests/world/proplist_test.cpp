/*
 * Tests the fixed-capacity prop list: additions fill the lowest empty slot first, lookups by slot,
 * prop name or shader program name return the lowest matching slot, and initialisation empties
 * every slot and forgets the skybox and player pointers. Props come from prop_pool, which
 * allocates and names them and frees them when the fixture is destroyed, after TearDown has
 * emptied the list.
 */
#include "world/proplist.h"

#include "resources/shprogram.h"
#include "world/prop.h"
#include "world/world_assets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using world_test::captured_output;

// Props for list tests: allocated and named, never loaded.
struct prop_pool {
    std::vector<prop*> props;
    ~prop_pool() {
        for (prop* p : props) {
            prop_deallocate(p);
        }
    }
    prop* make(const char* name) {
        prop* p = nullptr;
        prop_allocate(&p);
        prop_set_name(p, name);
        props.push_back(p);
        return p;
    }
};

class ProplistTest : public ::testing::Test {
  protected:
    // Asserting here stops every test whose list could not be initialised.
    void SetUp() override { ASSERT_EQ(proplist_initialize(), 0); }
    void TearDown() override { proplist_initialize(); }
    prop_pool pool;
};

TEST_F(ProplistTest, AddFillsTheLowestEmptySlotFirst) {
    prop* a = pool.make("A");
    prop* b = pool.make("B");
    prop* c = pool.make("C");
    EXPECT_EQ(proplist_add(a), 0);
    EXPECT_EQ(proplist_add(b), 1);
    EXPECT_EQ(proplist_add(c), 2);
    // Adding does not set the prop's own index; the loader does.
    EXPECT_EQ(a->index, -1);

    // After slots 2 and 0 are removed, D takes 0 and E takes 2, the lowest empty slots in turn,
    // while B stays in 1.
    proplist_remove(2);
    proplist_remove(0);
    EXPECT_EQ(proplist_get_by_index(0), nullptr);
    prop* d = pool.make("D");
    prop* e = pool.make("E");
    EXPECT_EQ(proplist_add(d), 0);
    EXPECT_EQ(proplist_add(e), 2);
    EXPECT_EQ(proplist_get_by_index(0), d);
    EXPECT_EQ(proplist_get_by_index(1), b);
    EXPECT_EQ(proplist_get_by_index(2), e);
    // Removal empties the slot only; the prop itself is unchanged.
    EXPECT_STREQ(a->name.data(), "A");
}

TEST_F(ProplistTest, TheAdditionPastCapacityIsRefusedWithAMessage) {
    for (int i = 0; i < PROPLIST_CAPACITY; i++) {
        // Every slot is filled, each addition taking the next index from 0.
        ASSERT_EQ(proplist_add(pool.make("FILL")), i);
    }
    prop* extra = pool.make("EXTRA");
    captured_output output;
    int index = proplist_add(extra);
    output.finish();
    EXPECT_EQ(index, -1);
    EXPECT_EQ(output.err, "Error: the props index is full\n");
    EXPECT_EQ(output.out, "");
    // The refused prop cannot be found by name.
    EXPECT_EQ(proplist_get_prop("EXTRA"), nullptr);

    // A freed slot takes the next addition again.
    proplist_remove(640);
    // Slot 640 was filled by the loop, so this relies on the capacity being above 640.
    EXPECT_EQ(proplist_add(extra), 640);
}

TEST_F(ProplistTest, LookupsOutsideTheSlotsFindNothing) {
    proplist_add(pool.make("A"));
    EXPECT_EQ(proplist_get_by_index(-1), nullptr);
    EXPECT_EQ(proplist_get_by_index(PROPLIST_CAPACITY), nullptr);
    // Slot 1 is in range but empty.
    EXPECT_EQ(proplist_get_by_index(1), nullptr);
    EXPECT_NE(proplist_get_by_index(0), nullptr);
    // Removing outside the slots changes nothing.
    proplist_remove(-1);
    proplist_remove(PROPLIST_CAPACITY);
    EXPECT_NE(proplist_get_by_index(0), nullptr);
}

TEST_F(ProplistTest, NameLookupReturnsTheLowestSlotAndSaysSo) {
    std::vector<prop*> slots;
    for (int i = 0; i < 8; i++) {
        // TWIN sits in slots 3 and 7, OTHER everywhere else.
        slots.push_back(pool.make(i == 3 || i == 7 ? "TWIN" : "OTHER"));
        proplist_add(slots.back());
    }
    {
        captured_output output;
        EXPECT_EQ(proplist_get_prop("TWIN"), slots[3]);
        output.finish();
        // A hit prints this message with the name looked up.
        EXPECT_EQ(output.out, "prop TWIN is already here!\n");
    }
    proplist_remove(3);
    // With slot 3 emptied, the next match, slot 7, is returned.
    EXPECT_EQ(proplist_get_prop("TWIN"), slots[7]);
    {
        // A name is matched whole, and a miss prints nothing.
        captured_output output;
        EXPECT_EQ(proplist_get_prop("TWI"), nullptr);
        EXPECT_EQ(proplist_get_prop("TWINS"), nullptr);
        output.finish();
        EXPECT_EQ(output.out, "");
    }
}

TEST_F(ProplistTest, ProgramLookupSkipsPropsWithoutAProgram) {
    auto first = std::make_unique<shprogram>();
    auto second = std::make_unique<shprogram>();
    std::snprintf(first->name.data(), first->name.size(), "SHP_A");
    std::snprintf(second->name.data(), second->name.size(), "SHP_A");
    prop* bare = pool.make("BARE");
    prop* low = pool.make("LOW");
    prop* high = pool.make("HIGH");
    low->shprogram = first.get();
    high->shprogram = second.get();
    proplist_add(bare);
    proplist_add(low);
    proplist_add(high);

    captured_output output;
    // BARE in slot 0 has no program and is passed over; both programs are named SHP_A, so LOW's in
    // slot 1 wins until slot 1 is removed. Each hit prints the same message as a prop hit, and the
    // miss prints nothing.
    EXPECT_EQ(proplist_get_shp("SHP_A"), first.get());
    EXPECT_EQ(proplist_get_shp("SHP_B"), nullptr);
    proplist_remove(1);
    EXPECT_EQ(proplist_get_shp("SHP_A"), second.get());
    output.finish();
    EXPECT_EQ(output.out, "prop SHP_A is already here!\nprop SHP_A is already here!\n");
}

TEST_F(ProplistTest, InitializeForgetsTheSkyboxAndThePlayer) {
    prop* sky = pool.make("SKY");
    prop* body = pool.make("BODY");
    EXPECT_EQ(proplist_get_skybox(), nullptr);
    EXPECT_EQ(proplist_get_player(), nullptr);
    proplist_set_skybox(sky);
    // The player is set but never added, yet is still returned, so these pointers are kept apart
    // from the slots.
    proplist_set_player(body);
    proplist_add(sky);
    EXPECT_EQ(proplist_get_skybox(), sky);
    EXPECT_EQ(proplist_get_player(), body);
    proplist_initialize();
    EXPECT_EQ(proplist_get_skybox(), nullptr);
    EXPECT_EQ(proplist_get_player(), nullptr);
    EXPECT_EQ(proplist_get_by_index(0), nullptr);
}

} // namespace
