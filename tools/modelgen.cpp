// travik_modelgen: builds the OBJ models of the asset pack. Usage: travik_modelgen [asset
// directory], default "assets"; the files go to <asset directory>/models/. Run from the
// repository root.
//
// The files keep to the subset the game reads: "v x y z", "vt u v", "vn x y z" and triangle
// faces "f p/t/n p/t/n p/t/n" with 1-based indices, lines far below 127 characters and at
// most 7,998 triangles. Numbers are printed with four decimals, so the output is the same
// on every run. Units are world units, y is up. The same file serves for drawing and for
// collision, so the map props stay low-poly.
//
// Map props stand on their origin: centred in x and z, base at y = 0 (the floor's top is at
// y = 0). Entities are centred on their origin, the remote player on the centre of the
// player's sphere (radius 2.5, eye 3 above the centre), facing +z.

#include "output_dir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int MAX_TRIANGLES = 7998;
constexpr int MAX_LINE = 127;
constexpr double PI = 3.14159265358979323846;

struct v3 {
    double x;
    double y;
    double z;
};

struct v2 {
    double u;
    double v;
};

struct corner {
    v3 p;
    v2 t;
    v3 n;
};

// Formatted lines with their 1-based indices; equal lines share one index.
struct line_table {
    std::vector<std::string> lines;
    std::map<std::string, int> ids;
};

struct mesh {
    line_table positions;
    line_table texcoords;
    line_table normals;
    std::vector<std::array<int, 9>> faces;
};

// How a box face gets its texture coordinates: tiled in world units (one repeat of the image
// every `repeat` units, image top towards +y on the walls), or stretched over a rectangle of
// the image.
struct uv_map {
    bool tiled;
    double repeat;
    double u1;
    double v1;
    double u2;
    double v2;
};

struct model_def {
    const char* file;
    const char* about;
    void (*build)(mesh&);
};

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

// --- vectors --------------------------------------------------------------------------------

v3 add(v3 a, v3 b) {
    return v3{a.x + b.x, a.y + b.y, a.z + b.z};
}

v3 sub(v3 a, v3 b) {
    return v3{a.x - b.x, a.y - b.y, a.z - b.z};
}

v3 mul(v3 a, double f) {
    return v3{a.x * f, a.y * f, a.z * f};
}

double dot(v3 a, v3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

v3 cross(v3 a, v3 b) {
    return v3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

v3 unit(v3 a) {
    double len = std::sqrt(dot(a, a));
    return len > 0.0 ? mul(a, 1.0 / len) : a;
}

// --- mesh -----------------------------------------------------------------------------------

// Four decimals; values that round to zero print as 0.0000, never -0.0000.
std::string number(double v) {
    if (std::fabs(v) < 0.00005) {
        v = 0.0;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.4f", v);
    return text.data();
}

int table_add(line_table& table, const std::string& line) {
    auto found = table.ids.find(line);
    if (found != table.ids.end()) {
        return found->second;
    }
    table.lines.push_back(line);
    int id = static_cast<int>(table.lines.size());
    table.ids.emplace(line, id);
    return id;
}

// A triangle with its corners in the given order.
void mesh_triangle_as_is(mesh& m, const corner& a, const corner& b, const corner& c) {
    std::array<int, 9> face{};
    const std::array<const corner*, 3> corners{&a, &b, &c};
    for (int i = 0; i < 3; i++) {
        const corner& k = *corners[i];
        face[i * 3] = table_add(m.positions,
                                "v " + number(k.p.x) + " " + number(k.p.y) + " " + number(k.p.z));
        face[i * 3 + 1] = table_add(m.texcoords, "vt " + number(k.t.u) + " " + number(k.t.v));
        face[i * 3 + 2] =
            table_add(m.normals, "vn " + number(k.n.x) + " " + number(k.n.y) + " " + number(k.n.z));
    }
    m.faces.push_back(face);
}

// A triangle wound counter-clockwise when seen from the side its normals point to.
void mesh_triangle(mesh& m, const corner& a, const corner& b, const corner& c) {
    v3 facing = add(add(a.n, b.n), c.n);
    if (dot(cross(sub(b.p, a.p), sub(c.p, a.p)), facing) < 0.0) {
        mesh_triangle_as_is(m, a, c, b);
    } else {
        mesh_triangle_as_is(m, a, b, c);
    }
}

// A quad given as a loop of corners, split along its first diagonal.
void mesh_quad(mesh& m, const corner& a, const corner& b, const corner& c, const corner& d) {
    mesh_triangle(m, a, b, c);
    mesh_triangle(m, a, c, d);
}

// A flat triangle whose normal is the face's own, turned away from `inside`.
void mesh_facet(mesh& m, v3 a, v3 b, v3 c, v2 ta, v2 tb, v2 tc, v3 inside) {
    v3 n = unit(cross(sub(b, a), sub(c, a)));
    v3 centre = mul(add(add(a, b), c), 1.0 / 3.0);
    if (dot(n, sub(centre, inside)) < 0.0) {
        n = mul(n, -1.0);
    }
    mesh_triangle(m, corner{a, ta, n}, corner{b, tb, n}, corner{c, tc, n});
}

// --- primitives -----------------------------------------------------------------------------

// Texture coordinates of a point on a flat face with normal n.
v2 face_uv(const uv_map& map, v3 p, v3 n, v3 lo, v3 hi) {
    double s = 0.0;
    double t = 0.0;
    double s_lo = 0.0;
    double s_hi = 1.0;
    double t_lo = 0.0;
    double t_hi = 1.0;
    if (std::fabs(n.y) > 0.5) {
        s = p.x;
        t = p.z;
        s_lo = lo.x;
        s_hi = hi.x;
        t_lo = lo.z;
        t_hi = hi.z;
    } else if (std::fabs(n.x) > 0.5) {
        s = n.x > 0.0 ? -p.z : p.z;
        t = -p.y;
        s_lo = n.x > 0.0 ? -hi.z : lo.z;
        s_hi = n.x > 0.0 ? -lo.z : hi.z;
        t_lo = -hi.y;
        t_hi = -lo.y;
    } else {
        s = n.z > 0.0 ? p.x : -p.x;
        t = -p.y;
        s_lo = n.z > 0.0 ? lo.x : -hi.x;
        s_hi = n.z > 0.0 ? hi.x : -lo.x;
        t_lo = -hi.y;
        t_hi = -lo.y;
    }
    if (map.tiled) {
        return v2{s / map.repeat, t / map.repeat};
    }
    double fs = s_hi > s_lo ? (s - s_lo) / (s_hi - s_lo) : 0.0;
    double ft = t_hi > t_lo ? (t - t_lo) / (t_hi - t_lo) : 0.0;
    return v2{map.u1 + (map.u2 - map.u1) * fs, map.v1 + (map.v2 - map.v1) * ft};
}

// An axis-aligned box of 12 triangles.
void box(mesh& m, v3 lo, v3 hi, const uv_map& map) {
    for (int axis = 0; axis < 3; axis++) {
        for (int side = 0; side < 2; side++) {
            v3 n{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
            if (side == 0) {
                n = mul(n, -1.0);
            }
            std::array<corner, 4> loop{};
            for (int k = 0; k < 4; k++) {
                // Walk the face's four corners around its rim.
                int a = k == 1 || k == 2;
                int b = k >= 2;
                std::array<double, 3> c{};
                const std::array<double, 3> los{lo.x, lo.y, lo.z};
                const std::array<double, 3> his{hi.x, hi.y, hi.z};
                int first = (axis + 1) % 3;
                int second = (axis + 2) % 3;
                c[axis] = side == 0 ? los[axis] : his[axis];
                c[first] = a ? his[first] : los[first];
                c[second] = b ? his[second] : los[second];
                v3 p{c[0], c[1], c[2]};
                loop[k] = corner{p, face_uv(map, p, n, lo, hi), n};
            }
            mesh_quad(m, loop[0], loop[1], loop[2], loop[3]);
        }
    }
}

uv_map tiled(double repeat) {
    return uv_map{true, repeat, 0.0, 0.0, 1.0, 1.0};
}

uv_map stretched(double u1, double v1, double u2, double v2) {
    return uv_map{false, 1.0, u1, v1, u2, v2};
}

// A wedge rising along `forward` from height 0 to `height` over `run`, `width` wide across
// `side`, centred on the origin in plan, base at y = 0: 8 triangles.
void wedge(mesh& m, v3 forward, v3 side, double run, double width, double height, double repeat) {
    const v3 up{0.0, 1.0, 0.0};
    auto at = [&](double f, double s, double h) {
        return add(add(mul(forward, f), mul(side, s)), mul(up, h));
    };
    double f0 = -run / 2.0;
    double f1 = run / 2.0;
    double s0 = -width / 2.0;
    double s1 = width / 2.0;
    double slope = std::sqrt(run * run + height * height);
    v3 slope_n = unit(sub(mul(up, run), mul(forward, height)));
    const v3 down{0.0, -1.0, 0.0};
    // Bottom.
    mesh_quad(m, corner{at(f0, s0, 0), {s0 / repeat, f0 / repeat}, down},
              corner{at(f1, s0, 0), {s0 / repeat, f1 / repeat}, down},
              corner{at(f1, s1, 0), {s1 / repeat, f1 / repeat}, down},
              corner{at(f0, s1, 0), {s1 / repeat, f0 / repeat}, down});
    // Slope, textured along its own length.
    mesh_quad(m, corner{at(f0, s0, 0), {s0 / repeat, 0.0}, slope_n},
              corner{at(f1, s0, height), {s0 / repeat, -slope / repeat}, slope_n},
              corner{at(f1, s1, height), {s1 / repeat, -slope / repeat}, slope_n},
              corner{at(f0, s1, 0), {s1 / repeat, 0.0}, slope_n});
    // Back wall at the high end.
    mesh_quad(m, corner{at(f1, s0, 0), {s0 / repeat, 0.0}, forward},
              corner{at(f1, s0, height), {s0 / repeat, -height / repeat}, forward},
              corner{at(f1, s1, height), {s1 / repeat, -height / repeat}, forward},
              corner{at(f1, s1, 0), {s1 / repeat, 0.0}, forward});
    // The two triangular sides.
    for (double s : {s0, s1}) {
        v3 n = s < 0.0 ? mul(side, -1.0) : side;
        mesh_triangle(m, corner{at(f0, s, 0), {f0 / repeat, 0.0}, n},
                      corner{at(f1, s, 0), {f1 / repeat, 0.0}, n},
                      corner{at(f1, s, height), {f1 / repeat, -height / repeat}, n});
    }
}

// An orthonormal frame: `axis` along the length of a tube, `b` and `c` across it.
struct frame {
    v3 axis;
    v3 b;
    v3 c;
};

frame frame_along(int axis) {
    const std::array<v3, 3> e{v3{1, 0, 0}, v3{0, 1, 0}, v3{0, 0, 1}};
    return frame{e[axis], e[(axis + 1) % 3], e[(axis + 2) % 3]};
}

v3 ring_dir(const frame& f, double angle) {
    return add(mul(f.b, std::cos(angle)), mul(f.c, std::sin(angle)));
}

// A cone or cylinder around f.axis from `from` to `to`, radii r0 and r1, with `sides` flat
// sides (smooth normals) and a closed cap at each end whose radius is not zero. The texture
// repeats u_span times around and v_span times along it.
void tube(mesh& m, const frame& f, double from, double to, double r0, double r1, int sides,
          double u_span, double v_span) {
    double slant = (r0 - r1) / (to - from);
    for (int i = 0; i < sides; i++) {
        double a0 = 2.0 * PI * i / sides;
        double a1 = 2.0 * PI * (i + 1) / sides;
        v3 d0 = ring_dir(f, a0);
        v3 d1 = ring_dir(f, a1);
        v3 n0 = unit(add(d0, mul(f.axis, slant)));
        v3 n1 = unit(add(d1, mul(f.axis, slant)));
        double u0 = u_span * i / sides;
        double u1 = u_span * (i + 1) / sides;
        corner a{add(mul(f.axis, from), mul(d0, r0)), {u0, v_span}, n0};
        corner b{add(mul(f.axis, from), mul(d1, r0)), {u1, v_span}, n1};
        corner c{add(mul(f.axis, to), mul(d1, r1)), {u1, 0.0}, n1};
        corner d{add(mul(f.axis, to), mul(d0, r1)), {u0, 0.0}, n0};
        if (r1 > 0.0) {
            mesh_quad(m, a, b, c, d);
        } else {
            v3 tip_n = unit(add(mul(add(d0, d1), 0.5), mul(f.axis, slant)));
            mesh_triangle(m, a, b, corner{mul(f.axis, to), {(u0 + u1) / 2.0, 0.0}, tip_n});
        }
    }
    for (int end = 0; end < 2; end++) {
        double r = end == 0 ? r0 : r1;
        double at = end == 0 ? from : to;
        if (r <= 0.0) {
            continue;
        }
        v3 n = end == 0 ? mul(f.axis, -1.0) : f.axis;
        for (int i = 1; i + 1 < sides; i++) {
            std::array<corner, 3> fan{};
            const std::array<int, 3> k{0, i, i + 1};
            for (int j = 0; j < 3; j++) {
                v3 d = ring_dir(f, 2.0 * PI * k[j] / sides);
                fan[j] = corner{add(mul(f.axis, at), mul(d, r)),
                                {0.5 + 0.5 * dot(d, f.b), 0.5 + 0.5 * dot(d, f.c)},
                                n};
            }
            mesh_triangle(m, fan[0], fan[1], fan[2]);
        }
    }
}

// Part of a torus around f.axis: the ring of radius `major` in the plane of f.b and f.c,
// from angle a0 to a1 (radians, from f.b towards f.c), a tube of radius `minor`.
void torus_arc(mesh& m, const frame& f, double major, double minor, double a0, double a1,
               int segments, int sides) {
    auto at = [&](int i, int j, v3& p, v3& n) {
        double a = a0 + (a1 - a0) * i / segments;
        double phi = 2.0 * PI * j / sides;
        v3 d = ring_dir(f, a);
        n = add(mul(d, std::cos(phi)), mul(f.axis, std::sin(phi)));
        p = add(mul(d, major), mul(n, minor));
    };
    for (int i = 0; i < segments; i++) {
        for (int j = 0; j < sides; j++) {
            std::array<corner, 4> q{};
            const std::array<std::array<int, 2>, 4> ij{
                {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (int k = 0; k < 4; k++) {
                at(ij[k][0], ij[k][1], q[k].p, q[k].n);
                q[k].t = v2{static_cast<double>(ij[k][0]) / segments,
                            static_cast<double>(ij[k][1]) / sides};
            }
            mesh_quad(m, q[0], q[1], q[2], q[3]);
        }
    }
}

// A latitude-longitude sphere of `segments` around and `rings` from top to bottom; v runs
// from 0 at the top pole to 1 at the bottom one. `radius` gives the radius of each grid
// point; normals face out, or in when `inward` is set.
template <typename radius_fn>
void sphere(mesh& m, int segments, int rings, radius_fn radius, bool inward, bool faceted) {
    auto point = [&](int i, int j) {
        double theta = PI * j / rings;
        double phi = 2.0 * PI * i / segments;
        v3 d{std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi)};
        return corner{mul(d, radius(i, j)),
                      {static_cast<double>(i) / segments, static_cast<double>(j) / rings},
                      inward ? mul(d, -1.0) : d};
    };
    const v3 centre{0.0, 0.0, 0.0};
    for (int j = 0; j < rings; j++) {
        for (int i = 0; i < segments; i++) {
            corner a = point(i, j);
            corner b = point(i, j + 1);
            corner c = point(i + 1, j + 1);
            corner d = point(i + 1, j);
            // The top row meets at the pole a = d, the bottom row at the pole b = c.
            std::vector<std::array<corner, 3>> tris;
            if (j == 0) {
                tris.push_back({a, b, c});
            } else if (j + 1 == rings) {
                tris.push_back({a, b, d});
            } else {
                tris.push_back({a, b, d});
                tris.push_back({d, b, c});
            }
            for (const auto& t : tris) {
                if (faceted) {
                    mesh_facet(m, t[0].p, t[1].p, t[2].p, t[0].t, t[1].t, t[2].t, centre);
                } else {
                    mesh_triangle(m, t[0], t[1], t[2]);
                }
            }
        }
    }
}

// --- models ---------------------------------------------------------------------------------

void build_error(mesh& m) {
    box(m, {-2, -2, -2}, {2, 2, 2}, stretched(0, 0, 1, 1));
}

// The projectile matrix carries no rotation, so the rocket is a round shell.
void build_rocket(mesh& m) {
    sphere(
        m, 10, 6, [](int, int) { return 0.6; }, false, false);
}

// A spiky burst: a ball of radius 3 with spikes to 5.5 on a staggered grid.
void build_explosion(mesh& m) {
    auto radius = [](int i, int j) { return j % 2 == 1 && (i + j / 2) % 2 == 0 ? 5.5 : 3.0; };
    sphere(m, 12, 8, radius, false, true);
}

// A suited figure around the centre of the player's sphere: feet at -2.5, visor at eye
// height (+3), facing +z.
void build_oplayer(mesh& m) {
    const uv_map suit = stretched(0.02, 0.27, 0.72, 0.98);
    box(m, {-0.95, -2.5, -0.4}, {-0.15, -0.4, 0.4}, suit);
    box(m, {0.15, -2.5, -0.4}, {0.95, -0.4, 0.4}, suit);
    box(m, {-1.1, -0.4, -0.6}, {1.1, 2.1, 0.6}, suit);
    box(m, {-1.6, -0.2, -0.35}, {-1.15, 2.0, 0.35}, suit);
    box(m, {1.15, -0.2, -0.35}, {1.6, 2.0, 0.35}, suit);
    box(m, {-0.7, 2.2, -0.7}, {0.7, 3.6, 0.7}, suit);
    box(m, {-0.55, 2.75, 0.7}, {0.55, 3.25, 0.8}, stretched(0.78, 0.03, 0.97, 0.22));
}

// The local player's own body: never drawn, so any small shape does.
void build_player(mesh& m) {
    box(m, {-1, -1, -1}, {1, 1, 1}, stretched(0, 0, 1, 1));
}

// The sky follows the player: a sphere of radius 500, inside the far plane (600) from the
// eye 3 units above its centre.
void build_skybox(mesh& m) {
    sphere(
        m, 24, 12, [](int, int) { return 500.0; }, true, false);
}

// A screen quad of 0.02 x 0.02 centred on the origin; its scale makes a button's size.
void build_ui_button(mesh& m) {
    const v3 n{0, 0, 1};
    mesh_quad(m, corner{{-0.01, 0.01, 0}, {0, 0}, n}, corner{{-0.01, -0.01, 0}, {0, 1}, n},
              corner{{0.01, -0.01, 0}, {1, 1}, n}, corner{{0.01, 0.01, 0}, {1, 0}, n});
}

// Editor handles, all around one point: arrows 10.5 long for moving along an axis, quarter
// rings of radius 6 for turning about it, a cube and a wide ring for the view.
constexpr double ARROW_START = 0.8;
constexpr double ARROW_NECK = 8.0;
constexpr double ARROW_TIP = 10.5;
constexpr double RING_RADIUS = 6.0;

void arrow(mesh& m, int axis) {
    frame f = frame_along(axis);
    tube(m, f, ARROW_START, ARROW_NECK, 0.25, 0.25, 8, 1.0, 1.0);
    tube(m, f, ARROW_NECK, ARROW_TIP, 0.8, 0.0, 8, 1.0, 1.0);
}

// The arc between the two other positive axes, short of them so that it clears the arrows.
void ring_handle(mesh& m, int axis) {
    frame f = frame_along(axis);
    torus_arc(m, f, RING_RADIUS, 0.2, 10.0 * PI / 180.0, 80.0 * PI / 180.0, 16, 6);
}

void build_view_translate(mesh& m) {
    box(m, {-0.8, -0.8, -0.8}, {0.8, 0.8, 0.8}, stretched(0, 0, 1, 1));
}

void build_view_rotate(mesh& m) {
    torus_arc(m, frame_along(1), 12.0, 0.15, 0.0, 2.0 * PI, 48, 6);
}

void build_x_translate(mesh& m) {
    arrow(m, 0);
}

void build_y_translate(mesh& m) {
    arrow(m, 1);
}

void build_z_translate(mesh& m) {
    arrow(m, 2);
}

void build_x_rotate(mesh& m) {
    ring_handle(m, 0);
}

void build_y_rotate(mesh& m) {
    ring_handle(m, 1);
}

void build_z_rotate(mesh& m) {
    ring_handle(m, 2);
}

// Map props. Collision boxes are fitted to the models, and a rocket only tests a prop whose
// box holds its next position (it moves 1.2 a frame), so nothing that stops rockets is
// thinner than 2 units.

// 200 x 200, 4 thick, top at y = 0.
void build_floor(mesh& m) {
    box(m, {-100, -4, -100}, {100, 0, 100}, tiled(16));
}

// The four walls around the floor, 20 high, 4 thick, inner faces at x, z = +-100.
void build_walls(mesh& m) {
    const uv_map bricks = tiled(8);
    box(m, {-104, 0, -104}, {104, 20, -100}, bricks);
    box(m, {-104, 0, 100}, {104, 20, 104}, bricks);
    box(m, {-104, 0, -100}, {-100, 20, 100}, bricks);
    box(m, {100, 0, -100}, {104, 20, 100}, bricks);
}

// Rises 8 over 14 towards -z (29.7 degrees, slope normal y 0.87: walkable), 12 wide.
void build_ramp_gentle(mesh& m) {
    wedge(m, {0, 0, -1}, {1, 0, 0}, 14, 12, 8, 8);
}

// Rises 16 over 9 towards +x (60.6 degrees, slope normal y 0.49: too steep to stand on),
// 10 wide.
void build_ramp_steep(mesh& m) {
    wedge(m, {1, 0, 0}, {0, 0, 1}, 9, 10, 16, 8);
}

// 3.5 on each side: a jump (about 4 units) clears it.
void build_crate(mesh& m) {
    box(m, {-1.75, 0, -1.75}, {1.75, 3.5, 1.75}, stretched(0, 0, 1, 1));
}

// A walkway block 40 x 8 x 12, reached by the gentle ramp.
void build_ledge(mesh& m) {
    box(m, {-20, 0, -6}, {20, 8, 6}, tiled(8));
}

// A slab 24 x 2 x 24; placed on the pillars its top is 16 above the floor.
void build_platform_high(mesh& m) {
    box(m, {-12, 0, -12}, {12, 2, 12}, tiled(8));
}

// An octagonal column 14 high, radius 1.2: 28 triangles.
void build_pillar(mesh& m) {
    frame f{v3{0, 1, 0}, v3{1, 0, 0}, v3{0, 0, -1}};
    tube(m, f, 0.0, 14.0, 1.2, 1.2, 8, 2.0, 4.0);
}

constexpr std::array<model_def, 23> MODELS{{
    {"error.obj", "stand-in for every missing model: a 4 x 4 x 4 box", build_error},
    {"rocket.obj", "rocket: a round shell of radius 0.6", build_rocket},
    {"explosion.obj", "explosion: a spiky burst of radius 3 to 5.5", build_explosion},
    {"oplayer.obj", "remote player: a suited figure facing +z", build_oplayer},
    {"player.obj", "local player's body (never drawn)", build_player},
    {"skybox.obj", "sky: a sphere of radius 500 seen from inside", build_skybox},
    {"ui_button.obj", "UI button: a 0.02 x 0.02 screen quad", build_ui_button},
    {"medit_view_translate.obj", "editor handle: view move cube", build_view_translate},
    {"medit_view_rotate.obj", "editor handle: view turn ring", build_view_rotate},
    {"medit_x_translate.obj", "editor handle: x arrow", build_x_translate},
    {"medit_x_rotate.obj", "editor handle: x quarter ring", build_x_rotate},
    {"medit_y_translate.obj", "editor handle: y arrow", build_y_translate},
    {"medit_y_rotate.obj", "editor handle: y quarter ring", build_y_rotate},
    {"medit_z_translate.obj", "editor handle: z arrow", build_z_translate},
    {"medit_z_rotate.obj", "editor handle: z quarter ring", build_z_rotate},
    {"floor.obj", "floor slab 200 x 4 x 200, top at y = 0", build_floor},
    {"walls.obj", "four walls 20 high around the floor", build_walls},
    {"ramp_gentle.obj", "ramp rising 8 over 14 towards -z", build_ramp_gentle},
    {"ramp_steep.obj", "ramp rising 16 over 9 towards +x", build_ramp_steep},
    {"crate.obj", "crate 3.5 x 3.5 x 3.5", build_crate},
    {"ledge.obj", "ledge 40 x 8 x 12", build_ledge},
    {"platform_high.obj", "platform slab 24 x 2 x 24", build_platform_high},
    {"pillar.obj", "octagonal pillar 14 high", build_pillar},
}};

int write_lines(FILE* f, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.size() >= MAX_LINE) {
            return -1;
        }
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
    }
    return 0;
}

int write_model(const std::filesystem::path& path, const model_def& def) {
    mesh m;
    def.build(m);
    std::string name = path.string();
    if (m.faces.empty() || m.faces.size() > MAX_TRIANGLES) {
        std::fprintf(stderr, "Error: %s has %zu triangles (1 to %d allowed)\n", name.c_str(),
                     m.faces.size(), MAX_TRIANGLES);
        return -1;
    }
    std::vector<std::string> faces;
    for (const std::array<int, 9>& face : m.faces) {
        std::array<char, 128> text{};
        std::snprintf(text.data(), text.size(), "f %d/%d/%d %d/%d/%d %d/%d/%d", face[0], face[1],
                      face[2], face[3], face[4], face[5], face[6], face[7], face[8]);
        faces.emplace_back(text.data());
    }
    file_handle f(std::fopen(name.c_str(), "wb"));
    if (!f) {
        std::fprintf(stderr, "Error: could not open %s for writing\n", name.c_str());
        return -1;
    }
    std::fprintf(f.get(), "# travik model, %s\n", def.about);
    std::fputs("# written by travik_modelgen; edit the tool, not this file\n", f.get());
    if (write_lines(f.get(), m.positions.lines) != 0 ||
        write_lines(f.get(), m.texcoords.lines) != 0 ||
        write_lines(f.get(), m.normals.lines) != 0 || write_lines(f.get(), faces) != 0) {
        std::fprintf(stderr, "Error: %s has a line of %d characters or more\n", name.c_str(),
                     MAX_LINE);
        return -1;
    }
    if (std::fflush(f.get()) != 0 || std::ferror(f.get())) {
        std::fprintf(stderr, "Error: could not write %s\n", name.c_str());
        return -1;
    }
    std::printf("wrote %s (%zu triangles)\n", name.c_str(), m.faces.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path root = argc > 1 ? argv[1] : "assets";
    std::filesystem::path dir;
    if (!tool_output_dir(root, "models", &dir)) {
        return 1;
    }
    int failures = 0;
    for (const model_def& def : MODELS) {
        if (write_model(dir / def.file, def) != 0) {
            failures++;
        }
    }
    return failures == 0 ? 0 : 1;
}
