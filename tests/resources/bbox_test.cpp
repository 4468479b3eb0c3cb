/*
 * Tests the bounding box module. It builds a centred box or one around a model's positions, moves
 * boxes, tests box-to-box and point overlap, and uploads the box's 108 triangle floats. A bbox
 * holds eight numbered corners and a triangle list. Collision and moving use the corners, while
 * the triangle list keeps the bounds as built. The geometry tests run without GL; only the upload
 * test needs a context and a bound vertex array.
 */
#include "resources/bbox.h"
#include "resources/model.h"
#include "resources/vao.h"

#include "support/capture.h"
#include "support/gl_context.h"
#include "support/vec3_assert.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Only the positions and their float count are filled; the rest of the model stays zeroed.
model model_with_positions(const std::vector<float>& positions) {
    model m{};
    m.vertices.positions = positions;
    m.float_counts.positions = static_cast<uint32_t>(positions.size());
    return m;
}

// The span of the triangle list along one axis.
std::array<float, 2> triangle_span(const bbox& b, int axis) {
    // Starts from the first vertex's coordinate on that axis, so min and max need no sentinel
    // value.
    float lo = b.vertices[static_cast<std::size_t>(axis)];
    float hi = lo;
    // Floats are x, y, z triples, so stepping by 3 from the axis visits that coordinate of every
    // vertex.
    for (std::size_t i = static_cast<std::size_t>(axis); i < b.vertices.size(); i += 3) {
        lo = std::min(lo, b.vertices[i]);
        hi = std::max(hi, b.vertices[i]);
    }
    return {lo, hi};
}

TEST(BboxGeometry, CentredBoxHasTheCornersAndTrianglesOfTheNumbering) {
    bbox b{};
    // Width 5, height 8, depth 5, so the half sizes around the origin are 2.5, 4 and 2.5.
    bbox_build_centred(&b, 5.0f, 8.0f, 5.0f);
    // Corner i: bit 0 max x, bit 1 max z, bit 2 max y.
    const std::array<vec3, 8> corners{{{-2.5f, -4, -2.5f},
                                       {2.5f, -4, -2.5f},
                                       {-2.5f, -4, 2.5f},
                                       {2.5f, -4, 2.5f},
                                       {-2.5f, 4, -2.5f},
                                       {2.5f, 4, -2.5f},
                                       {-2.5f, 4, 2.5f},
                                       {2.5f, 4, 2.5f}}};
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_VEC3_NEAR(b.corners[i], corners[i], 0);
    }
    // Twelve triangles, two per face, given as corner indices; each triangle takes 9 floats, so
    // corner k of triangle t starts at float 9t + 3k.
    const int triangles[12][3] = {{0, 2, 4}, {4, 2, 6}, {1, 5, 3}, {3, 5, 7}, {0, 1, 2}, {2, 1, 3},
                                  {4, 6, 5}, {5, 6, 7}, {0, 4, 1}, {1, 4, 5}, {2, 3, 6}, {6, 3, 7}};
    for (int t = 0; t < 12; ++t) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("triangle " + std::to_string(t + 1) + " corner " + std::to_string(k));
            const float* v = &b.vertices[static_cast<std::size_t>(9 * t + 3 * k)];
            EXPECT_VEC3_NEAR((vec3{v[0], v[1], v[2]}), corners[triangles[t][k]], 0);
        }
    }
    // 12 triangles × 3 vertices × 3 floats = 108.
    EXPECT_EQ(b.vertex_float_count, 108u);
    EXPECT_VEC3_NEAR(b.color, vec3{0, 0, 1}, 0);
}

// Corners move radially by 0.1 from the model's origin; the triangles keep the model's bounds.
TEST(BboxGeometry, ModelBoxIsEnlargedAwayFromTheOrigin) {
    const model m = model_with_positions({1, -1, 0.5f, -1, 1, -1, 0, 0, 1, 0.25f, 0.5f, 0});
    bbox b{};
    bbox_build_from_model(&b, &m);
    // Corner (1, 1, 1) has length √3; moving it 0.1 along its direction scales each coordinate by
    // (√3 + 0.1)/√3 = 1 + 0.1/√3.
    const float grown = 1.0f + 0.1f / std::sqrt(3.0f);
    EXPECT_VEC3_NEAR(b.corners[7], vec3{grown, grown, grown}, 1e-5f);
    EXPECT_VEC3_NEAR(b.corners[0], vec3{-grown, -grown, -grown}, 1e-5f);
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        // The positions span -1 to 1 on every axis, and the triangles keep exactly that span.
        EXPECT_EQ(triangle_span(b, axis), (std::array<float, 2>{-1, 1}));
    }
}

TEST(BboxGeometry, OffOriginModelGrowsAlongEachCornersDirection) {
    const model m = model_with_positions({10, 0, 0, 12, 2, 2, 11, 1, 1});
    bbox b{};
    bbox_build_from_model(&b, &m);
    // Corner 0 is (10, 0, 0), length 10 along x, so growing away from the origin raises x to 10.1.
    EXPECT_VEC3_NEAR(b.corners[0], vec3{10.1f, 0, 0}, 1e-5f); // min x moves inwards
    EXPECT_VEC3_NEAR(b.corners[1], vec3{12.1f, 0, 0}, 1e-5f);
    // Corner 7 is (12, 2, 2), of length √152, so growing it by 0.1 scales it by (√152 + 0.1)/√152.
    const float corner7 = std::sqrt(12.0f * 12 + 4 + 4);
    const float scale = (corner7 + 0.1f) / corner7;
    EXPECT_VEC3_NEAR(b.corners[7], vec3{12 * scale, 2 * scale, 2 * scale}, 1e-5f);
    EXPECT_EQ(triangle_span(b, 0), (std::array<float, 2>{10, 12}));
}

// A corner at the origin has no direction to grow in: it stays, with no undefined value.
TEST(BboxGeometry, CornerAtTheOriginStaysThere) {
    const model m = model_with_positions({0, 0, 0, 1, 1, 1});
    bbox b{};
    bbox_build_from_model(&b, &m);
    EXPECT_VEC3_NEAR(b.corners[0], vec3{0, 0, 0}, 0);
    EXPECT_VEC3_NEAR(b.corners[1], vec3{1.1f, 0, 0}, 1e-6f);
    // Point tests include the boundary, so the origin, which is corner 0 itself, collides.
    EXPECT_EQ(bbox_point_collide(&b, vec3{0, 0, 0}), 1);
}

TEST(BboxGeometry, ModelWithoutVerticesGetsAZeroBoxAtItsOrigin) {
    const model m{};
    bbox b{};
    // The corners are preset to 7 so the test shows the build overwrites them.
    b.corners.fill(vec3{7, 7, 7});
    bbox_build_from_model(&b, &m);
    for (const vec3& corner : b.corners) {
        EXPECT_VEC3_NEAR(corner, vec3{0, 0, 0}, 0);
    }
    for (float v : b.vertices) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(b.vertex_float_count, 108u);
}

// Builds a box from its min and max corners: sizes hi - lo, moved to the midpoint, so 0..2 gives
// size 2 centred at 1.
bbox box_at(vec3 lo, vec3 hi) {
    bbox b{};
    bbox_build_centred(&b, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    bbox_move(&b, vec3{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2});
    return b;
}

TEST(BboxCollide, OverlapIncludesTouchingFaces) {
    const bbox a = box_at(vec3{0, 0, 0}, vec3{2, 2, 2});
    struct {
        const char* what;
        vec3 lo, hi, offset;
        int expected;
    } const cases[] = {
        {"same box", {0, 0, 0}, {2, 2, 2}, {0, 0, 0}, 1},
        {"inside", {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {0, 0, 0}, 1},
        {"touching on +x", {2, 0, 0}, {4, 2, 2}, {0, 0, 0}, 1},
        {"touching on -x", {-2, 0, 0}, {0, 2, 2}, {0, 0, 0}, 1},
        {"touching on +y", {0, 2, 0}, {2, 4, 2}, {0, 0, 0}, 1},
        {"touching on -z", {0, 0, -2}, {2, 2, 0}, {0, 0, 0}, 1},
        {"touching at a corner", {2, 2, 2}, {3, 3, 3}, {0, 0, 0}, 1},
        {"gap on +x", {2.001f, 0, 0}, {4, 2, 2}, {0, 0, 0}, 0},
        {"gap on -y", {0, -2, 0}, {2, -0.001f, 2}, {0, 0, 0}, 0},
        {"gap on +z", {0, 0, 2.5f}, {2, 2, 4}, {0, 0, 0}, 0},
        {"offset reaches", {3, 0, 0}, {4, 2, 2}, {1, 0, 0}, 1},
        {"offset falls short", {3, 0, 0}, {4, 2, 2}, {0.999f, 0, 0}, 0},
        {"offset carries past", {3, 0, 0}, {4, 2, 2}, {4.5f, 0, 0}, 0},
        {"offset backwards on z", {0, 0, -3}, {2, 2, -1}, {0, 0, -1}, 1},
        {"NaN offset", {0, 0, 0}, {2, 2, 2}, {0, NAN_F, 0}, 0},
    };
    // The offset moves the first box. An offset of 1 turns its x range 0..2 into 1..3, touching b
    // at 3; 0.999 stops short, and 4.5 gives 4.5..6.5, past b's 3..4. A NaN offset makes every
    // comparison false, which gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bbox b = box_at(c.lo, c.hi);
        EXPECT_EQ(bbox_collide(&a, &b, c.offset), c.expected);
    }
}

TEST(BboxCollide, PointInsideIncludesFacesEdgesAndCorners) {
    // The box spans x -1..1, y 0..3 and z 2..4; points on its boundary count as inside and NaN
    // does not.
    const bbox b = box_at(vec3{-1, 0, 2}, vec3{1, 3, 4});
    struct {
        const char* what;
        vec3 point;
        int expected;
    } const cases[] = {
        {"centre", {0, 1.5f, 3}, 1},         {"on the max x face", {1, 1, 3}, 1},
        {"on the min y face", {0, 0, 3}, 1}, {"on an edge", {-1, 3, 3}, 1},
        {"at corner 0", {-1, 0, 2}, 1},      {"at corner 7", {1, 3, 4}, 1},
        {"past max x", {1.001f, 1, 3}, 0},   {"below min y", {0, -0.001f, 3}, 0},
        {"past max z", {0, 1, 4.001f}, 0},   {"before min z", {0, 1, 1.999f}, 0},
        {"NaN", {NAN_F, 1, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bbox_point_collide(&b, c.point), c.expected);
    }
}

TEST(BboxCollide, MoveShiftsTheCornersButNotTheTriangles) {
    bbox b{};
    bbox_build_centred(&b, 2, 2, 2);
    // Copied before the move to show that the triangle list stays as built.
    const std::array<float, BBOX_FLOAT_COUNT> triangles = b.vertices;
    EXPECT_EQ(bbox_point_collide(&b, vec3{10, 0, 0}), 0);
    bbox_move(&b, vec3{10, 0, 0});
    EXPECT_EQ(b.vertices, triangles);
    EXPECT_VEC3_NEAR(b.corners[0], vec3{9, -1, -1}, 0);
    EXPECT_VEC3_NEAR(b.corners[7], vec3{11, 1, 1}, 0);
    EXPECT_EQ(bbox_point_collide(&b, vec3{10, 0, 0}), 1);
    bbox other{};
    bbox_build_centred(&other, 2, 2, 2);
    EXPECT_EQ(bbox_collide(&other, &b, vec3{0, 0, 0}), 0);
    // other spans -1..1 on x and b spans 9..11; an offset of 8 moves other to 7..9, touching b.
    EXPECT_EQ(bbox_collide(&other, &b, vec3{8, 0, 0}), 1);
}

// The uploading forms write the box's 108 floats into a new buffer of its vertex array.
TEST(BboxUpload, BoxesAreUploadedAsPositions) {
    REQUIRE_GL();
    const model m = model_with_positions({-1, -1, -1, 1, 1, 1});
    struct {
        const char* what;
        bool from_model;
        const char* announce;
    } const cases[] = {
        {"from a model", true, "generating the bounding box...\n"},
        {"of a given size", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bbox* b = nullptr;
        // bbox_allocate stores the new box through its argument and also returns it.
        EXPECT_EQ(bbox_allocate(&b), b);
        ASSERT_NE(b, nullptr);
        // The vertex array is created and bound first, since the fill writes a buffer into the
        // bound array.
        vao_create(&b->vao);
        vao_bind(b->vao);
        fixture::captured_output output;
        // Only the model form announces itself; the sized form, 5×8×5, prints just the fill line.
        EXPECT_EQ(c.from_model ? bbox_get(&m, b) : bbox_generate(b, 5, 8, 5), 0);
        output.finish();
        const std::string out = output.out;
        vao_unbind();
        EXPECT_EQ(out, std::string(c.announce) + "filling vbo " + std::to_string(b->vbo) +
                           " of 108 vertices of type 0\n");
        std::array<float, BBOX_FLOAT_COUNT> uploaded{};
        glBindBuffer(GL_ARRAY_BUFFER, b->vbo);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof uploaded, uploaded.data());
        GLint size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // 108 floats × 4 bytes = 432.
        EXPECT_EQ(size, 432);
        EXPECT_EQ(uploaded, b->vertices);
        delete b;
    }
}

} // namespace
