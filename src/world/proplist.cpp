/*
 * Props are held in one file-scope table of PROPLIST_CAPACITY slots, with separate pointers for
 * the skybox and the player. Adding takes the lowest empty slot, and removing leaves a hole that
 * the next add reuses. Name lookups scan in slot order and return the first match. Setting the
 * skybox or player does not put it in a slot.
 */
#include "world/proplist.h"

#include "core/io.h"
#include "resources/shprogram.h"
#include "world/prop.h"

#include <cstdio>
#include <cstring>

namespace {

struct proplist_state {
    prop_table props_index{};
    prop* skybox = nullptr;
    prop* player = nullptr;
};

// This is the only instance; every function here reads or writes it.
proplist_state PROPLIST;

bool in_range(int index) {
    return index >= 0 && index < PROPLIST_CAPACITY;
}

} // namespace

int proplist_initialize() {
    PROPLIST.props_index.fill(nullptr);
    PROPLIST.skybox = nullptr;
    PROPLIST.player = nullptr;
    return 0;
}

// This does not write p->index. Adding the same pointer twice fills two slots.
int proplist_add(prop* p) {
    for (int i = 0; i < PROPLIST_CAPACITY; i++) {
        if (PROPLIST.props_index[i] == nullptr) {
            PROPLIST.props_index[i] = p;
            return i;
        }
    }
    io_err("Error: the props index is full\n");
    return -1;
}

bool proplist_has_room() {
    for (const prop* p : PROPLIST.props_index) {
        if (p == nullptr) {
            return true;
        }
    }
    return false;
}

// The prop is not freed, and an out-of-range index is ignored.
void proplist_remove(int index) {
    if (in_range(index)) {
        PROPLIST.props_index[index] = nullptr;
    }
}

prop* proplist_get_by_index(int index) {
    return in_range(index) ? PROPLIST.props_index[index] : nullptr;
}

prop_table* proplist_get_pointer() {
    return &PROPLIST.props_index;
}

prop* proplist_get_prop(const char* name) {
    for (prop* p : PROPLIST.props_index) {
        if (p != nullptr && std::strcmp(p->name.data(), name) == 0) {
            // Each match is reported on the console before it is returned.
            io_out_whole("prop %s is already here!\n", name);
            return p;
        }
    }
    return nullptr;
}

shprogram* proplist_get_shp(const char* name) {
    for (prop* p : PROPLIST.props_index) {
        if (p != nullptr && p->shprogram != nullptr &&
            std::strcmp(p->shprogram->name.data(), name) == 0) {
            io_out_whole("prop %s is already here!\n", name);
            return p->shprogram;
        }
    }
    return nullptr;
}

void proplist_set_skybox(prop* p) {
    PROPLIST.skybox = p;
}

prop* proplist_get_skybox() {
    return PROPLIST.skybox;
}

void proplist_set_player(prop* p) {
    PROPLIST.player = p;
}

prop* proplist_get_player() {
    return PROPLIST.player;
}
