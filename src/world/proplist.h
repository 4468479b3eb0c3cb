#pragma once

#include <array>

struct prop;
struct shprogram;

constexpr int PROPLIST_CAPACITY = 1280;
using prop_table = std::array<prop*, PROPLIST_CAPACITY>;

// Empties every slot and forgets the skybox and player. 0, or -1 on failure.
int proplist_initialize();
// Stores p in the lowest empty slot; its index, or -1 when full (reported).
int proplist_add(prop* p);
void proplist_remove(int index);
// true while a slot is empty.
bool proplist_has_room();
// The prop in the slot, or null (empty or out of range).
prop* proplist_get_by_index(int index);
prop_table* proplist_get_pointer();
// The prop of that name in the lowest slot, or null.
prop* proplist_get_prop(const char* name);
// The program of that name used by the prop in the lowest slot, or null.
shprogram* proplist_get_shp(const char* name);
void proplist_set_skybox(prop* p);
prop* proplist_get_skybox();
void proplist_set_player(prop* p);
prop* proplist_get_player();
