// travik_texgen: paints the procedural textures of the asset pack and writes them as DXT1
// files with full mipmap chains. Usage: travik_texgen [asset directory], default "assets";
// the files go to <asset directory>/textures/. Run from the repository root.
//
// Every texture tiles: noise is drawn on lattices whose period divides the image, so the
// props can repeat them across their faces. Rows run from the top of the image down, and the
// game samples row 0 at v = 0.

#include "dds.h"

#include "output_dir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct colour {
    float r;
    float g;
    float b;
};

struct texture_def {
    const char* file;
    int side;
    void (*paint)(dds_image&);
};

// --- noise ----------------------------------------------------------------------------------

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    // The x, y and seed inputs are each multiplied by their own odd constant and XORed together.
    // The shift-multiply rounds that follow spread every input bit across the result.
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    h *= 0xc2b2ae35u;
    h ^= h >> 15;
    return h;
}

// 0 to 1.
float hash_unit(uint32_t x, uint32_t y, uint32_t seed) {
    // Only the low 24 bits are used, because a float holds every 24-bit integer exactly. Dividing
    // by 2^24 - 1 gives values from 0 to 1 inclusive.
    return static_cast<float>(hash(x, y, seed) & 0xffffffu) / 16777215.0f;
}

float smooth(float t) {
    // This smoothstep curve has zero slope at 0 and 1, so the noise has no creases at lattice
    // lines.
    return t * t * (3.0f - 2.0f * t);
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Value noise (0 to 1) at image coordinates u, v in [0, 1), on a lattice of period_u by
// period_v cells that wraps around the image.
float value_noise(float u, float v, int period_u, int period_v, uint32_t seed) {
    float x = u * static_cast<float>(period_u);
    float y = v * static_cast<float>(period_v);
    int ix = static_cast<int>(std::floor(x));
    int iy = static_cast<int>(std::floor(y));
    float fx = smooth(x - static_cast<float>(ix));
    float fy = smooth(y - static_cast<float>(iy));
    auto corner = [&](int cx, int cy) {
        // The double modulo maps any cell index, even a negative one, into 0 to period - 1. With
        // period 4 and u = 0.9, x is 3.6, and the right corner index 4 wraps to 0. This makes the
        // noise tile.
        uint32_t wx = static_cast<uint32_t>(((cx % period_u) + period_u) % period_u);
        uint32_t wy = static_cast<uint32_t>(((cy % period_v) + period_v) % period_v);
        return hash_unit(wx, wy, seed);
    };
    float top = lerp(corner(ix, iy), corner(ix + 1, iy), fx);
    float bottom = lerp(corner(ix, iy + 1), corner(ix + 1, iy + 1), fx);
    return lerp(top, bottom, fy);
}

// Sum of octaves, each of twice the frequency and half the weight; 0 to 1.
float fractal(float u, float v, int period_u, int period_v, int octaves, uint32_t seed) {
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int i = 0; i < octaves; i++) {
        // Doubling the period keeps every octave a whole number of cells across the image, so the
        // sum still tiles. Each octave also gets its own seed so the layers don't repeat each
        // other.
        sum += weight *
               value_noise(u, v, period_u << i, period_v << i, seed + static_cast<uint32_t>(i));
        total += weight;
        weight *= 0.5f;
    }
    // The weights 0.5, 0.25 and so on do not sum to 1. Dividing by their total keeps the result
    // between 0 and 1 for any octave count.
    return sum / total;
}

// --- colours --------------------------------------------------------------------------------

uint8_t to_byte(float v) {
    // Rounding comes before clamping, so colours pushed out of range by shade saturate. For
    // example, 250 + 30 gives 255.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void put(dds_image& img, int x, int y, colour c) {
    dds_image_set(img, x, y, dds_rgba{to_byte(c.r), to_byte(c.g), to_byte(c.b), 255});
}

colour shade(colour c, float amount) {
    return colour{c.r + amount, c.g + amount, c.b + amount};
}

colour scale(colour c, float f) {
    return colour{c.r * f, c.g * f, c.b * f};
}

colour mix(colour a, colour b, float t) {
    return colour{lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

// This samples the texel centre. With side 256, texel 0 maps to 0.5 / 256 and the last texel stays
// below 1, as value_noise expects.
float coord(int texel, int side) {
    return (static_cast<float>(texel) + 0.5f) / static_cast<float>(side);
}

// --- textures -------------------------------------------------------------------------------

// Square floor tiles of a quarter of the image, with grout lines and per-tile shading.
void paint_floor(dds_image& img) {
    // TILE 64 on the 256-texel side gives four tiles a row, so the tile edges line up when the
    // image repeats.
    constexpr int TILE = 64;
    const colour tile{146.0f, 144.0f, 139.0f};
    const colour grout{78.0f, 76.0f, 73.0f};
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float v = coord(y, img.side);
            int tx = x % TILE;
            int ty = y % TILE;
            // grain is centred on zero, so the shade offsets below brighten and darken the base
            // colour evenly. The lattice period of 8 divides the image, which keeps the noise
            // seamless.
            float grain = fractal(u, v, 8, 8, 4, 11) - 0.5f;
            float speck = hash_unit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 12) - 0.5f;
            // Grout takes tile columns and rows 0, 1 and 63. With the next tile's first two, each
            // seam is three texels wide.
            if (tx < 2 || tx > TILE - 2 || ty < 2 || ty > TILE - 2) {
                put(img, x, y, shade(grout, grain * 16.0f + speck * 6.0f));
                continue;
            }
            // own is hashed from the tile index, not the texel, so every texel of one tile gets
            // the same offset, up to ±12.
            float own =
                hash_unit(static_cast<uint32_t>(x / TILE), static_cast<uint32_t>(y / TILE), 13);
            // The first texel inside the grout is lit (+10) on the top and left. Texel 62 is
            // darkened (-10) on the bottom and right, giving a raised edge.
            float bevel = (tx == 2 || ty == 2)                 ? 10.0f
                          : (tx == TILE - 2 || ty == TILE - 2) ? -10.0f
                                                               : 0.0f;
            put(img, x, y,
                shade(tile, (own - 0.5f) * 24.0f + grain * 28.0f + speck * 8.0f + bevel));
        }
    }
}

// Plain poured concrete: layered noise with a few darker stains.
void paint_concrete(dds_image& img) {
    const colour base{128.0f, 127.0f, 123.0f};
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float v = coord(y, img.side);
            float grain = fractal(u, v, 4, 4, 5, 21) - 0.5f;
            // The coarse stain field only darkens where it passes 0.6. For example, stain 0.7
            // gives (0.7 - 0.6) * 60 = 6 levels darker. Most of the slab stays unstained.
            float stain = fractal(u, v, 2, 2, 3, 22);
            float speck = hash_unit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 23) - 0.5f;
            float dark = stain > 0.6f ? (stain - 0.6f) * 60.0f : 0.0f;
            put(img, x, y, shade(base, grain * 44.0f + speck * 10.0f - dark));
        }
    }
}

// Running-bond bricks: rows of an eighth of the image, four bricks a row, every other row
// shifted by half a brick.
void paint_bricks(dds_image& img) {
    constexpr int ROW = 32;
    constexpr int BRICK = 64;
    constexpr int MORTAR = 3;
    const colour mortar{176.0f, 170.0f, 160.0f};
    for (int y = 0; y < img.side; y++) {
        int row = y / ROW;
        // Odd rows are shifted by 32 texels, half of BRICK. The modulo on the next line wraps the
        // shift around the image edge, so the bricks still tile.
        int shift = (row % 2) * BRICK / 2;
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float v = coord(y, img.side);
            int bx = (x + shift) % img.side;
            int in_x = bx % BRICK;
            int in_y = y % ROW;
            float grain = fractal(u, v, 16, 16, 3, 31) - 0.5f;
            // The mortar is the first three columns and rows of each brick cell. There is none on
            // the far sides, so each joint is three texels wide.
            if (in_x < MORTAR || in_y < MORTAR) {
                put(img, x, y, shade(mortar, grain * 16.0f));
                continue;
            }
            // The brick index comes from the shifted x, so a brick split by the wrap keeps one
            // colour. Each channel is hashed with its own seed, which lets red, green and blue
            // vary on their own.
            uint32_t id = static_cast<uint32_t>(bx / BRICK);
            uint32_t r = static_cast<uint32_t>(row);
            colour brick{148.0f + (hash_unit(id, r, 32) - 0.5f) * 34.0f,
                         68.0f + (hash_unit(id, r, 33) - 0.5f) * 18.0f,
                         52.0f + (hash_unit(id, r, 34) - 0.5f) * 14.0f};
            // edge is the distance in texels to the brick's nearest side inside the mortar. rim
            // darkens edge 0 by 14 and edge 1 by 7, and leaves the rest alone.
            int edge = std::min({in_x - MORTAR, in_y - MORTAR, BRICK - 1 - in_x, ROW - 1 - in_y});
            float rim = edge < 2 ? -14.0f + 7.0f * static_cast<float>(edge) : 0.0f;
            put(img, x, y, shade(brick, grain * 30.0f + rim));
        }
    }
}

// A crate side: a dark frame, horizontal planks with grain, a diagonal brace and nails.
void paint_crate(dds_image& img) {
    constexpr int FRAME = 22;
    constexpr int PLANKS = 4;
    constexpr int BRACE = 16;
    const colour plank{172.0f, 122.0f, 70.0f};
    const colour frame{124.0f, 84.0f, 46.0f};
    const colour gap{58.0f, 38.0f, 20.0f};
    const colour nail{74.0f, 74.0f, 78.0f};
    // inner is the plank area between the frames: 256 - 44 = 212 rows on the 256 side.
    const int inner = img.side - 2 * FRAME;
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float v = coord(y, img.side);
            // The two noise fields are stretched in opposite directions, 2 by 32 and 32 by 2, to
            // give wood grain that runs along x or along y. The frame picks one to match its
            // direction.
            float along_x = fractal(u, v, 2, 32, 3, 41);
            float along_y = fractal(u, v, 32, 2, 3, 42);
            bool in_frame =
                x < FRAME || y < FRAME || x >= img.side - FRAME || y >= img.side - FRAME;
            // The brace runs along the anti-diagonal x + y = side - 1, from bottom-left to
            // top-right. It is 31 texels across.
            bool on_brace = std::abs(x + y - (img.side - 1)) < BRACE;
            colour c{};
            // The outermost two texels are always the dark gap colour. This rule is checked first,
            // so it wins over the frame and the brace.
            if (x < 2 || y < 2 || x >= img.side - 2 || y >= img.side - 2) {
                c = gap;
            } else if (in_frame) {
                bool vertical =
                    (x < FRAME || x >= img.side - FRAME) && y >= FRAME && y < img.side - FRAME;
                c = scale(frame, 0.82f + 0.36f * (vertical ? along_y : along_x));
            } else if (on_brace) {
                // The brace grain is sampled along x + y, so it runs along the diagonal. Its outer
                // two texels on each side become gap lines.
                float diagonal = fractal(coord((x + y) % img.side, img.side), 0.5f, 32, 2, 3, 43);
                c = std::abs(x + y - (img.side - 1)) >= BRACE - 2
                        ? gap
                        : scale(frame, 0.9f + 0.3f * diagonal);
            } else {
                // Scaling by PLANKS before the modulo gives planks of 212 / 4 = 53 rows. For
                // example, y = 75 gives (53 * 4) % 212 = 0. That falls below 8, so rows 75 and 76
                // are a gap.
                int in_y = (y - FRAME) * PLANKS % inner;
                c = in_y < 2 * PLANKS ? gap : scale(plank, 0.78f + 0.4f * along_x);
            }
            // The nails are checked last, so they draw over anything else. Their centres sit in
            // the middle of the frame, 11 texels from each edge, with a radius of 3.
            for (int corner = 0; corner < 4; corner++) {
                int cx = corner % 2 == 0 ? FRAME / 2 : img.side - 1 - FRAME / 2;
                int cy = corner / 2 == 0 ? FRAME / 2 : img.side - 1 - FRAME / 2;
                int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 <= 9) {
                    // The upper-left half of each nail head, where dx + dy < 0, is lightened by 30
                    // as a highlight.
                    c = shade(nail, (x - cx) + (y - cy) < 0 ? 30.0f : 0.0f);
                }
            }
            put(img, x, y, c);
        }
    }
}

// Brushed steel panels with vertical seams and rivets along them.
void paint_metal(dds_image& img) {
    constexpr int PANEL = 128;
    constexpr int RIVET_STEP = 32;
    const colour steel{150.0f, 154.0f, 160.0f};
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float v = coord(y, img.side);
            // The lattice is 2 cells across and 128 down, so the noise changes row by row but
            // barely along a row. This gives horizontal brushing. streak adds its own offset for
            // each row.
            float brush = value_noise(u, v, 2, 128, 51) - 0.5f;
            float streak = hash_unit(0, static_cast<uint32_t>(y), 52) - 0.5f;
            float speck = hash_unit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 53) - 0.5f;
            int in_x = x % PANEL;
            colour c = shade(steel, brush * 22.0f + streak * 10.0f + speck * 6.0f);
            // Panel seams are a dark pair of columns followed by one bright column. This repeats
            // every 128 texels, so there are two panels across the 256 side.
            if (in_x < 2) {
                c = shade(steel, -58.0f);
            } else if (in_x == 2) {
                c = shade(steel, 18.0f);
            }
            for (int side = 0; side < 2; side++) {
                // Rivets sit 9 and 120 texels into each panel, one every 32 rows, centred at row
                // 16 of each step. The radius is about 3.5 (d² ≤ 12).
                int cx = (x / PANEL) * PANEL + (side == 0 ? 9 : PANEL - 8);
                int cy = (y / RIVET_STEP) * RIVET_STEP + RIVET_STEP / 2;
                int dx = x - cx;
                int dy = y - cy;
                if (dx * dx + dy * dy <= 12) {
                    c = shade(steel, dx + dy < 0 ? 40.0f : -30.0f);
                }
            }
            put(img, x, y, c);
        }
    }
}

// Diamond (tread) plate: raised lenses on a staggered lattice, alternating in direction.
void paint_plate(dds_image& img) {
    constexpr int CELL = 32;
    const colour steel{118.0f, 122.0f, 128.0f};
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float v = coord(y, img.side);
            float grain = fractal(u, v, 8, 8, 3, 61) - 0.5f;
            int row = y / CELL;
            // Odd rows of cells shift by half a cell, with the same wrap as the bricks. This gives
            // the staggered lattice.
            int sx = (x + (row % 2) * CELL / 2) % img.side;
            int col = sx / CELL;
            // cx and cy are offsets from the cell centre, from -15.5 to 15.5. Adding 0.5 keeps the
            // texel centres symmetric about zero.
            float cx = static_cast<float>(sx % CELL) - CELL / 2.0f + 0.5f;
            float cy = static_cast<float>(y % CELL) - CELL / 2.0f + 0.5f;
            bool flip = (row + col) % 2 == 1;
            // Multiplying by 0.7071 rotates the offsets by 45 degrees. flip swaps the axes, so
            // neighbouring cells point their lenses along opposite diagonals.
            float along = flip ? (cx - cy) * 0.7071f : (cx + cy) * 0.7071f;
            float across = flip ? (cx + cy) * 0.7071f : (cx - cy) * 0.7071f;
            // This is an ellipse test with a half-length of 11 texels along the lens and 3 across.
            // Values from 1 to 1.35 form the darker outline ring drawn below.
            float lens = (along / 11.0f) * (along / 11.0f) + (across / 3.0f) * (across / 3.0f);
            colour c = shade(steel, grain * 20.0f);
            if (lens < 1.0f) {
                // Lit from the upper left: the side of the lens facing up and left is bright.
                float facing = -(across * (flip ? 1.0f : -1.0f)) - along * 0.2f;
                c = shade(steel, 16.0f + facing * 9.0f + grain * 12.0f);
            } else if (lens < 1.35f) {
                c = shade(steel, -12.0f + grain * 12.0f);
            }
            put(img, x, y, c);
        }
    }
}

// Sky around the player: deep blue at the zenith (top row), pale at the horizon (middle
// row), hazy grey below it, with soft clouds above the horizon.
void paint_sky(dds_image& img) {
    const colour zenith{42.0f, 92.0f, 178.0f};
    const colour horizon{198.0f, 221.0f, 238.0f};
    const colour ground{118.0f, 130.0f, 144.0f};
    const colour cloud{246.0f, 247.0f, 250.0f};
    for (int y = 0; y < img.side; y++) {
        float v = coord(y, img.side);
        colour air{};
        if (v < 0.5f) {
            // Above the horizon the blend uses t², so the colour stays deep blue longer. For
            // example, v = 0.25 gives t² = 0.25, and red = 42 + 0.25 * 156 = 81.
            float t = v / 0.5f;
            air = mix(zenith, horizon, t * t);
        } else {
            float t = (v - 0.5f) / 0.5f;
            // Below the horizon sqrt(t) turns grey quickly, leaving only a thin pale band at v =
            // 0.5.
            air = mix(horizon, ground, std::sqrt(t));
        }
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float n = fractal(u, v, 8, 4, 4, 71);
            // Clouds live only between v 0.18 and 0.49. They fade in over 0.1 from the top edge
            // and fade out over about 0.08 toward the horizon.
            float band = v > 0.18f && v < 0.49f
                             ? std::min({1.0f, (v - 0.18f) * 10.0f, (0.49f - v) * 12.0f})
                             : 0.0f;
            // Noise below 0.52 gives clear sky. Coverage reaches full at 0.72 and is capped at 75%
            // cloud colour, so the sky always shows through a little.
            float amount = std::clamp((n - 0.52f) / 0.2f, 0.0f, 1.0f) * band * 0.75f;
            put(img, x, y, mix(air, cloud, amount));
        }
    }
}

// The look of a missing model: a magenta and black checker framed by hazard stripes.
void paint_error(dds_image& img) {
    constexpr int CHECK = 16;
    constexpr int BORDER = 16;
    constexpr int STRIPE = 8;
    const colour magenta{255.0f, 0.0f, 255.0f};
    const colour black{0.0f, 0.0f, 0.0f};
    const colour yellow{250.0f, 210.0f, 0.0f};
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            bool border =
                x < BORDER || y < BORDER || x >= img.side - BORDER || y >= img.side - BORDER;
            if (border) {
                // Hazard stripes run diagonally along x + y, each 8 texels wide.
                put(img, x, y, ((x + y) / STRIPE) % 2 == 0 ? yellow : black);
            } else {
                put(img, x, y, ((x / CHECK) + (y / CHECK)) % 2 == 0 ? magenta : black);
            }
        }
    }
}

void paint_white(dds_image& img) {
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            put(img, x, y, colour{255.0f, 255.0f, 255.0f});
        }
    }
}

// The remote player's suit: near-white panels (the team colour tints them) with seams, and
// a dark visor in the top-right quarter-square of the image (u 0.75 to 1, v 0 to 0.25).
void paint_player(dds_image& img) {
    // The visor and the seam spacing both scale with the side, so at 128 texels they are 32.
    const int visor = img.side / 4;
    const int seam = img.side / 4;
    const colour suit{236.0f, 236.0f, 232.0f};
    const colour glass{28.0f, 33.0f, 42.0f};
    for (int y = 0; y < img.side; y++) {
        for (int x = 0; x < img.side; x++) {
            float u = coord(x, img.side);
            float v = coord(y, img.side);
            float grain = fractal(u, v, 8, 8, 3, 81) - 0.5f;
            if (x >= img.side - visor && y < visor) {
                // d is the texel's diagonal offset inside the visor square. d from 5 to 8 forms a
                // thin bright streak parallel to the visor's main diagonal.
                int d = (x - (img.side - visor)) - y;
                bool glint = d > 4 && d < 9;
                put(img, x, y, shade(glass, glint ? 70.0f : grain * 10.0f));
                continue;
            }
            // The seams fall on multiples of the side / 4. With the wrap, this gives a grid of
            // equal panels.
            bool line = x % seam == 0 || y % seam == 0;
            put(img, x, y, shade(suit, line ? -56.0f : grain * 12.0f));
        }
    }
}

// Textures that use fixed texel sizes are painted at 256, which those sizes divide evenly. The sky
// gets 512 for a smoother gradient, and white needs only 16.
constexpr std::array<texture_def, 10> TEXTURES{{
    {"floor.dds", 256, paint_floor},
    {"concrete.dds", 256, paint_concrete},
    {"bricks.dds", 256, paint_bricks},
    {"crate.dds", 256, paint_crate},
    {"metal.dds", 256, paint_metal},
    {"plate.dds", 256, paint_plate},
    {"sky.dds", 512, paint_sky},
    {"error.dds", 128, paint_error},
    {"white.dds", 16, paint_white},
    {"player.dds", 128, paint_player},
}};

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path root = argc > 1 ? argv[1] : "assets";
    std::filesystem::path dir;
    // If the output directory cannot be prepared, the tool exits with status 1 before painting
    // anything.
    if (!tool_output_dir(root, "textures", &dir)) {
        return 1;
    }
    int failures = 0;
    // Each texture is painted into a new image and written on its own. A failed write is counted
    // but does not stop the rest.
    for (const texture_def& def : TEXTURES) {
        dds_image img = dds_image_new(def.side);
        def.paint(img);
        if (dds_write((dir / def.file).string(), img, DDS_FORMAT_DXT1) != 0) {
            failures++;
        }
    }
    // The exit status is 1 if any texture failed to write.
    return failures == 0 ? 0 : 1;
}
