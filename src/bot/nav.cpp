/*
 * Builds the bots' navigation from the world's solids and searches it. nav_build samples the
 * world's bounding box on a grid of columns and casts straight down each column to find floors
 * with headroom and side room. It stores those floors as nodes grouped by column through
 * column_start, then links each node to floors in the two rings of columns around it using
 * link_move's segment tests. nav_nearest maps a position to a node, nav_find runs A* over the
 * links with one set of tables kept in this file, and nav_off_map and nav_move_between read the
 * built mesh, so a mesh must be built before they are used.
 */
#include "bot/nav.h"

#include "core/io.h"
#include "rules/collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The body: a sphere of this radius whose centre stands this far above the floor.
constexpr float BODY_RADIUS = COLLISION_RADIUS.x;
// A floor needs this much room above it, and the body this much around its centre.
constexpr float HEADROOM = 2.0f * BODY_RADIUS + 0.3f;
// Side rays stop 0.1 short of the radius, so a column centre exactly one radius from a wall still
// counts as having room.
constexpr float SIDE_ROOM = BODY_RADIUS - 0.1f;
// Floors closer than this in one column are one floor.
constexpr float SAME_FLOOR = 0.5f;
// Two neighbouring floors this close in height are walked between when nothing stands between
// them (a ramp between two columns of a diagonal).
constexpr float WALK_RISE = 2.2f;
// Added to a jump's or drop's distance in A*, so a walk of equal length is preferred: a 2.5 jump
// costs 5.5 and a 2.5 drop costs 3.5.
constexpr float JUMP_COST = 3.0f;
constexpr float DROP_COST = 1.0f;

// Filled by floors_at from the top down; only the first count entries hold floors.
struct column_floors {
    std::array<float, NAV_FLOORS_PER_COLUMN> heights; // of the floor, highest first
    int count;
};

bool clear(const rules_world& w, vec3 from, vec3 to) {
    return !rules_world_segment(w, from, to).hit;
}

vec3 up(vec3 p, float dy) {
    return vec3{p.x, p.y + dy, p.z};
}

// Whether what a side ray met at point is the face of a step that a jump climbs (its top a
// floor at most NAV_JUMP_UP above floor_y), not a wall.
bool step_at(const rules_world& w, vec3 point, vec3 direction, float floor_y) {
    // Steps 0.05 past the hit into the obstacle and casts down from jump height to the floor
    // there. For example, with floor_y at 0 a crate top at 3 is hit at 3, which is above 0.5 and
    // faces up, so it is a step.
    const vec3 beyond = vec3_add(point, vec3_multiply_float(direction, 0.05f));
    const rules_hit top = rules_world_segment(w, vec3{beyond.x, floor_y + NAV_JUMP_UP, beyond.z},
                                              vec3{beyond.x, floor_y, beyond.z});
    return top.hit && top.point.y > floor_y + SAME_FLOOR &&
           std::fabs(top.normal.y) >= NAV_WALKABLE_NORMAL_Y;
}

// Whether a body centred at centre touches no wall on any side (a step it can climb beside it
// is no wall).
bool has_side_room(const rules_world& w, vec3 centre) {
    constexpr int DIRECTIONS = 8;
    const float floor_y = centre.y - BODY_RADIUS;
    // Tests two heights, the centre and just below the sphere's top, in eight directions each; any
    // hit that is not a climbable step face fails the room test.
    for (const float height : {0.0f, BODY_RADIUS - 0.5f}) {
        const vec3 from = up(centre, height);
        for (int i = 0; i < DIRECTIONS; ++i) {
            const float angle = static_cast<float>(i) * 2.0f * 3.14159265f / DIRECTIONS;
            const vec3 direction{std::cos(angle), 0.0f, std::sin(angle)};
            const rules_hit hit = rules_world_segment(
                w, from, vec3_add(from, vec3_multiply_float(direction, SIDE_ROOM)));
            if (hit.hit && !step_at(w, hit.point, direction, floor_y)) {
                return false;
            }
        }
    }
    return true;
}

// The floors of the column through (x, z), from top to bottom: the surfaces a segment cast
// straight down crosses that face up enough and have room for a body above them.
column_floors floors_at(const rules_world& w, float x, float z, float top, float bottom) {
    column_floors out{};
    vec3 from{x, top, z};
    const vec3 to{x, bottom, z};
    // Each crossing is left a little below; a column has few surfaces, so the casts are few.
    for (int casts = 0; casts < 4 * NAV_FLOORS_PER_COLUMN && from.y > bottom; ++casts) {
        const rules_hit hit = rules_world_segment(w, from, to);
        if (!hit.hit) {
            break;
        }
        const float y = hit.point.y;
        // The next cast starts just below this hit, so it finds the next surface beneath rather
        // than the same one.
        from = vec3{x, y - 0.02f, z};
        // Steep faces are never kept as floors, but they still move the cast down.
        if (std::fabs(hit.normal.y) < NAV_WALKABLE_NORMAL_Y) {
            continue;
        }
        // A surface less than SAME_FLOOR below the last kept floor (say 0.3 below it) is taken as
        // that same floor and dropped.
        if (out.count > 0 &&
            out.heights[static_cast<std::size_t>(out.count - 1)] - y < SAME_FLOOR) {
            continue;
        }
        // Tests from 0.05 above the surface so the segment does not start on it; a floor needs a
        // clear vertical HEADROOM and side room at body-centre height, or it is skipped.
        const vec3 floor{x, y + 0.05f, z};
        if (!clear(w, floor, up(floor, HEADROOM)) ||
            !has_side_room(w, vec3{x, y + BODY_RADIUS, z})) {
            continue;
        }
        out.heights[static_cast<std::size_t>(out.count++)] = y;
        if (out.count == NAV_FLOORS_PER_COLUMN) {
            break;
        }
    }
    return out;
}

// Columns are laid out x-major; link_neighbours turns an index back into coordinates with / and %.
int column_index(const nav_mesh& m, int ix, int iz) {
    return ix * m.columns_z + iz;
}

bool column_of(const nav_mesh& m, vec3 p, int* ix, int* iz) {
    // False for a non-finite position; otherwise the result is clamped to at most one column
    // outside the grid on each side, so neighbour scans still reach the edge columns.
    const float fx = std::floor((p.x - m.origin.x) / m.spacing);
    const float fz = std::floor((p.z - m.origin.z) / m.spacing);
    if (!std::isfinite(fx) || !std::isfinite(fz)) {
        return false;
    }
    *ix = static_cast<int>(std::clamp(fx, -1.0f, static_cast<float>(m.columns_x)));
    *iz = static_cast<int>(std::clamp(fz, -1.0f, static_cast<float>(m.columns_z)));
    return true;
}

// How a body at a gets to b of a neighbouring column, or false when it cannot.
bool link_move(const rules_world& w, vec3 a, vec3 b, nav_move* move) {
    // A walk needs the segment between the centres clear and a parallel one 2 higher clear as
    // well, so a low bar between the two blocks walking.
    const float rise = b.y - a.y;
    if (std::fabs(rise) <= WALK_RISE && clear(w, a, b) && clear(w, up(a, 2.0f), up(b, 2.0f))) {
        *move = nav_move::walk;
        return true;
    }
    if (rise > 0.0f && rise <= NAV_JUMP_UP) {
        // Up first, then across above the edge.
        const vec3 top = up(a, rise + 0.5f);
        if (clear(w, a, top) && clear(w, top, up(b, 0.5f))) {
            *move = nav_move::jump;
            return true;
        }
        // A rise above NAV_JUMP_UP gets no link, while the higher node's link back may still be a
        // drop, which makes the pair one-way.
        return false;
    }
    // Any descent that cannot be walked is tried as a drop, however deep it is.
    if (rise < 0.0f) {
        // Across at the height it leaves from, then down.
        const vec3 over{b.x, a.y, b.z};
        if (clear(w, a, over) && clear(w, over, b)) {
            *move = nav_move::drop;
            return true;
        }
    }
    return false;
}

// Links past NAV_MAX_LINKS are not stored; ring 1 is visited first, so nearer neighbours take the
// first slots.
void add_link(nav_node* n, int to, nav_move move) {
    if (n->link_count < NAV_MAX_LINKS) {
        n->links[n->link_count] = to;
        n->moves[n->link_count] = move;
        ++n->link_count;
    }
}

// Links the node to the floors of the columns around it: the next ring by any move, the ring
// beyond it by a jump only (across the gap between a step and a higher floor whose edge falls
// between two columns).
void link_neighbours(const rules_world& w, nav_mesh* m, int node) {
    nav_node& n = m->nodes[static_cast<std::size_t>(node)];
    const int ix = n.column / m->columns_z;
    const int iz = n.column % m->columns_z;
    for (int ring = 1; ring <= 2; ++ring) {
        for (int dx = -ring; dx <= ring; ++dx) {
            for (int dz = -ring; dz <= ring; ++dz) {
                const int jx = ix + dx;
                const int jz = iz + dz;
                // Keeps only the cells on this ring's border: 8 cells for ring 1 and 16 for ring
                // 2, leaving out the inner 3×3.
                if (std::max(std::abs(dx), std::abs(dz)) != ring || jx < 0 || jz < 0 ||
                    jx >= m->columns_x || jz >= m->columns_z) {
                    continue;
                }
                const int c = column_index(*m, jx, jz);
                for (int other = m->column_start[static_cast<std::size_t>(c)];
                     other < m->column_start[static_cast<std::size_t>(c + 1)]; ++other) {
                    const vec3 to = m->nodes[static_cast<std::size_t>(other)].position;
                    nav_move move{};
                    // Ring-2 links are made only to floors more than SAME_FLOOR higher, and they
                    // are recorded as jumps even when link_move found a walk.
                    const bool up_step = to.y - n.position.y > SAME_FLOOR;
                    if ((ring == 1 || up_step) && link_move(w, n.position, to, &move)) {
                        add_link(&n, other, ring == 1 ? move : nav_move::jump);
                    }
                }
            }
        }
    }
}

bool world_bounds(const rules_world& w, vec3* lo, vec3* hi) {
    // The count is clamped to the array's capacity, so a negative or oversized count reads nothing
    // outside the array.
    const int count = std::clamp(w.count, 0, RULES_WORLD_CAPACITY);
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const rules_solid& s = w.solids[static_cast<std::size_t>(i)];
        // A solid with any non-finite corner is left out of the box, since the sum is non-finite
        // whenever any term is.
        if (!std::isfinite(s.lo.x + s.lo.y + s.lo.z + s.hi.x + s.hi.y + s.hi.z)) {
            continue;
        }
        if (!any) {
            *lo = s.lo;
            *hi = s.hi;
            any = true;
            continue;
        }
        *lo = vec3{std::min(lo->x, s.lo.x), std::min(lo->y, s.lo.y), std::min(lo->z, s.lo.z)};
        *hi = vec3{std::max(hi->x, s.hi.x), std::max(hi->y, s.hi.y), std::max(hi->z, s.hi.z)};
    }
    // False when no solid is finite; lo and hi are then left as they were.
    return any;
}

// A* over the links; its tables live here, stamped by search so that none is cleared.
struct search_entry {
    float f;
    int32_t node;
};
// A node's g and came_from hold only when seen equals the current search, and the node is closed
// when done does. The heap is twice the node count so that it can hold duplicate entries.
struct search_tables {
    std::array<float, NAV_MAX_NODES> g;
    std::array<int32_t, NAV_MAX_NODES> came_from;
    std::array<uint32_t, NAV_MAX_NODES> seen; // the search that reached the node
    std::array<uint32_t, NAV_MAX_NODES> done;
    std::array<search_entry, NAV_MAX_NODES * 2> heap;
    std::array<int32_t, NAV_MAX_NODES> reversed;
    uint32_t search;
};
// One shared set of tables, so calls to nav_find must not overlap.
search_tables tables{};

// Reversed so that std::push_heap and pop_heap, which build a max-heap, keep the smallest f on
// top.
bool heap_less(const search_entry& a, const search_entry& b) {
    return a.f > b.f;
}

// The cost is never below the straight distance, so nav_find's distance estimate never
// overestimates.
float link_cost(const nav_mesh& m, int a, int b, nav_move move) {
    const float d = vec3_distance(m.nodes[static_cast<std::size_t>(a)].position,
                                  m.nodes[static_cast<std::size_t>(b)].position);
    return d + (move == nav_move::jump ? JUMP_COST : move == nav_move::drop ? DROP_COST : 0.0f);
}

// Follows came_from back from to until it reaches from, collecting nodes goal-first, then reverses
// them, leaving from out. Past NAV_ROUTE_MAX it keeps the first steps from the start. Example:
// from→A→B→to collects [to,B,A] and writes [A,B,to].
void write_route(int from, int to, nav_route* out) {
    int n = 0;
    for (int at = to; at != from && n < NAV_MAX_NODES;
         at = tables.came_from[static_cast<std::size_t>(at)]) {
        tables.reversed[static_cast<std::size_t>(n++)] = at;
    }
    out->count = std::min(n, NAV_ROUTE_MAX);
    for (int i = 0; i < out->count; ++i) {
        out->nodes[static_cast<std::size_t>(i)] =
            tables.reversed[static_cast<std::size_t>(n - 1 - i)];
    }
}

} // namespace

// Folds the count and each solid's six corner floats, read as raw bits through memcpy, into a
// 64-bit hash with an xor then a multiply per float.
int64_t nav_fingerprint(const rules_world& w) {
    const int count = std::clamp(w.count, 0, RULES_WORLD_CAPACITY);
    uint64_t h = 1469598103934665603ULL ^ static_cast<uint64_t>(count);
    for (int i = 0; i < count; ++i) {
        const rules_solid& s = w.solids[static_cast<std::size_t>(i)];
        const float corners[6] = {s.lo.x, s.lo.y, s.lo.z, s.hi.x, s.hi.y, s.hi.z};
        for (const float f : corners) {
            uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            h = (h ^ bits) * 1099511628211ULL;
        }
    }
    // Shifted right by one so the value is never negative as an int64.
    return static_cast<int64_t>(h >> 1);
}

int nav_build(const rules_world& w, nav_mesh* out) {
    // The mesh is reset first, so a world without finite solids leaves an empty mesh that still
    // has a current fingerprint.
    out->count = 0;
    out->columns_x = 0;
    out->columns_z = 0;
    out->column_start.fill(0);
    out->fingerprint = nav_fingerprint(w);
    vec3 lo{};
    vec3 hi{};
    if (!world_bounds(w, &lo, &hi)) {
        return 0;
    }
    out->spacing = NAV_SPACING;
    const float width = hi.x - lo.x;
    const float depth = hi.z - lo.z;
    auto columns = [&](float side) {
        return std::max(1, static_cast<int>(side / out->spacing) + 1);
    };
    // Widens the spacing by 1.25 until the grid fits NAV_MAX_COLUMNS. Example: a square map 1000
    // wide needs 401² columns at 2.5, then 321², then 257² (66049, still too many), and fits at
    // about 4.88 with 205² = 42025.
    while (static_cast<int64_t>(columns(width)) * columns(depth) > NAV_MAX_COLUMNS) {
        out->spacing *= 1.25f;
    }
    out->columns_x = columns(width);
    out->columns_z = columns(depth);
    out->origin = lo;
    bool full = false;
    for (int ix = 0; ix < out->columns_x; ++ix) {
        for (int iz = 0; iz < out->columns_z; ++iz) {
            const int c = column_index(*out, ix, iz);
            // Columns are visited in index order, so each column's nodes are contiguous and
            // column_start never decreases.
            out->column_start[static_cast<std::size_t>(c)] = out->count;
            const float x = lo.x + (static_cast<float>(ix) + 0.5f) * out->spacing;
            const float z = lo.z + (static_cast<float>(iz) + 0.5f) * out->spacing;
            // Casts from HEADROOM above the world's top down to 1 below its bottom, through the
            // centre of the cell.
            const column_floors f = floors_at(w, x, z, hi.y + HEADROOM, lo.y - 1.0f);
            for (int i = 0; i < f.count; ++i) {
                // Once the node array is full, later columns still record their start and so get
                // empty ranges.
                if (out->count >= NAV_MAX_NODES) {
                    full = true;
                    break;
                }
                nav_node& n = out->nodes[static_cast<std::size_t>(out->count++)];
                n = nav_node{};
                n.position = vec3{x, f.heights[static_cast<std::size_t>(i)] + BODY_RADIUS, z};
                n.column = c;
            }
        }
    }
    const int last = out->columns_x * out->columns_z;
    // The sentinel entry closes the last column's range.
    out->column_start[static_cast<std::size_t>(last)] = out->count;
    if (full) {
        io_err("Error: the map has more places to stand than %d; the bots know part of it\n",
               NAV_MAX_NODES);
    }
    // Linking waits until every node exists, since a link can point into any column; the node box
    // used by nav_off_map is gathered in the same pass.
    for (int i = 0; i < out->count; ++i) {
        link_neighbours(w, out, i);
        const vec3 p = out->nodes[static_cast<std::size_t>(i)].position;
        out->lo = i == 0 ? p
                         : vec3{std::min(out->lo.x, p.x), std::min(out->lo.y, p.y),
                                std::min(out->lo.z, p.z)};
        out->hi = i == 0 ? p
                         : vec3{std::max(out->hi.x, p.x), std::max(out->hi.y, p.y),
                                std::max(out->hi.z, p.z)};
    }
    return out->count;
}

int nav_nearest(const nav_mesh& m, const rules_world& w, vec3 position) {
    int ix = 0;
    int iz = 0;
    // -1 for an empty mesh or a non-finite position.
    if (m.count == 0 || !column_of(m, position, &ix, &iz)) {
        return -1;
    }
    int best = -1;
    float best_d = 0.0f;
    int fallback = -1;
    float fallback_d = 0.0f;
    // Scans the 5×5 block of columns around the position, clipped to the grid.
    for (int jx = std::max(0, ix - 2); jx <= std::min(m.columns_x - 1, ix + 2); ++jx) {
        for (int jz = std::max(0, iz - 2); jz <= std::min(m.columns_z - 1, iz + 2); ++jz) {
            const int c = column_index(m, jx, jz);
            for (int n = m.column_start[static_cast<std::size_t>(c)];
                 n < m.column_start[static_cast<std::size_t>(c + 1)]; ++n) {
                const vec3 p = m.nodes[static_cast<std::size_t>(n)].position;
                // Height counts double: a floor above or below is farther than it looks.
                const vec3 d{p.x - position.x, 2.0f * (p.y - position.y), p.z - position.z};
                const float dist = vec3_length(d);
                // Tracks the nearest node regardless of walls, returned only when no node has a
                // clear segment. Example: a node 1 straight above scores 2, while one 1.5 to the
                // side scores 1.5.
                if (fallback < 0 || dist < fallback_d) {
                    fallback = n;
                    fallback_d = dist;
                }
                if ((best < 0 || dist < best_d) && clear(w, position, p)) {
                    best = n;
                    best_d = dist;
                }
            }
        }
    }
    return best >= 0 ? best : fallback;
}

bool nav_find(const nav_mesh& m, int from, int to, nav_route* out) {
    out->count = 0;
    if (from < 0 || to < 0 || from >= m.count || to >= m.count) {
        return false;
    }
    // The same node succeeds with an empty route.
    if (from == to) {
        return true;
    }
    // A new stamp makes all earlier search data stale without clearing the tables.
    const uint32_t search = ++tables.search;
    const vec3 goal = m.nodes[static_cast<std::size_t>(to)].position;
    int heap_size = 0;
    // A push is dropped when the heap is full.
    auto push = [&](int node, float g) {
        if (heap_size >= static_cast<int>(tables.heap.size())) {
            return;
        }
        const float h = vec3_distance(m.nodes[static_cast<std::size_t>(node)].position, goal);
        tables.heap[static_cast<std::size_t>(heap_size++)] = search_entry{g + h, node};
        std::push_heap(tables.heap.begin(), tables.heap.begin() + heap_size, heap_less);
    };
    tables.g[static_cast<std::size_t>(from)] = 0.0f;
    tables.seen[static_cast<std::size_t>(from)] = search;
    push(from, 0.0f);
    while (heap_size > 0) {
        std::pop_heap(tables.heap.begin(), tables.heap.begin() + heap_size, heap_less);
        const int node = tables.heap[static_cast<std::size_t>(--heap_size)].node;
        // Skips stale duplicate entries of a node that is already closed.
        if (tables.done[static_cast<std::size_t>(node)] == search) {
            continue;
        }
        tables.done[static_cast<std::size_t>(node)] = search;
        // The goal is finished when it is popped, not when first reached, so its g is the lowest.
        if (node == to) {
            write_route(from, to, out);
            return true;
        }
        const nav_node& n = m.nodes[static_cast<std::size_t>(node)];
        for (int i = 0; i < n.link_count; ++i) {
            const int next = n.links[static_cast<std::size_t>(i)];
            const float g = tables.g[static_cast<std::size_t>(node)] +
                            link_cost(m, node, next, n.moves[static_cast<std::size_t>(i)]);
            const std::size_t k = static_cast<std::size_t>(next);
            // Updates next only if it is still open and the new g beats the one stored in this
            // search.
            if (tables.done[k] == search || (tables.seen[k] == search && tables.g[k] <= g)) {
                continue;
            }
            tables.seen[k] = search;
            tables.g[k] = g;
            tables.came_from[k] = node;
            push(next, g);
        }
    }
    return false;
}

bool nav_off_map(const nav_mesh& m, vec3 position) {
    constexpr float MARGIN = 2.0f * BODY_RADIUS;
    constexpr float FALL = 10.0f;
    // A mesh without nodes never reports a body as off the map.
    if (m.count == 0) {
        return false;
    }
    const vec3 p = position;
    // There is no upper bound: a body is off only when it is beyond MARGIN sideways or more than
    // FALL below the lowest node. With the lowest node at y 2, a body at y -9 is off the map.
    return !(p.x >= m.lo.x - MARGIN && p.x <= m.hi.x + MARGIN && p.z >= m.lo.z - MARGIN &&
             p.z <= m.hi.z + MARGIN && p.y >= m.lo.y - FALL);
}

nav_move nav_move_between(const nav_mesh& m, int a, int b) {
    // Both an invalid a and a missing link to b give walk; b is only compared, so it needs no
    // range check.
    if (a < 0 || a >= m.count) {
        return nav_move::walk;
    }
    const nav_node& n = m.nodes[static_cast<std::size_t>(a)];
    for (int i = 0; i < n.link_count; ++i) {
        if (n.links[static_cast<std::size_t>(i)] == b) {
            return n.moves[static_cast<std::size_t>(i)];
        }
    }
    return nav_move::walk;
}
