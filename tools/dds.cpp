/*
 * Encodes a square RGBA image into DDS bytes: a 128-byte header, then every mipmap level from full
 * size down to 1 x 1. Each level is cut into 4 x 4 blocks in row order; a DXT5 block is an alpha
 * block followed by a colour block, DXT1 has the colour block only. dds_encode checks the side and
 * texel count, writes the header and level 0, then halves the image by 2 x 2 averaging until it is
 * 1 x 1. All multi-byte fields are written little-endian by the put helpers. dds_write adds the
 * error message and the file write.
 */
#include "dds.h"

#include "output_dir.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Header flags: caps, height, width, pixel format, mipmap count and linear size are valid.
constexpr uint32_t DDS_HEADER_BODY_SIZE = 124;
constexpr uint32_t DDSD_FLAGS = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000;
constexpr uint32_t DDS_PIXELFORMAT_SIZE = 32;
constexpr uint32_t DDPF_FOURCC = 0x4;
// Caps: complex surface, texture, mipmaps.
constexpr uint32_t DDSCAPS_FLAGS = 0x8 | 0x1000 | 0x400000;

// Texel i of a block sits at x = i % 4, y = i / 4 within it.
constexpr int BLOCK_TEXELS = 16;

using block = std::array<dds_rgba, BLOCK_TEXELS>;

void put8(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xff));
}

// Four ASCII characters, as the signature and the compression code are stored.
void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; i++) {
        put8(out, static_cast<uint8_t>(tag[i]));
    }
}

// Low byte first: put32 of 0x12345678 emits 78 56 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    put8(out, v);
    put8(out, v >> 8);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v);
    put16(out, v >> 16);
}

bool side_is_valid(int side) {
    // side & (side - 1) is zero only for powers of two (zero itself is below the minimum): 8 & 7
    // is 0, 12 & 11 is 8.
    return side >= DDS_MIN_SIDE && side <= DDS_MAX_SIDE && (side & (side - 1)) == 0;
}

// Counts levels down to 1 x 1 inclusive: side 8 gives 8, 4, 2, 1, so 4.
int mip_count(int side) {
    int count = 1;
    while (side > 1) {
        side /= 2;
        count++;
    }
    return count;
}

// Rounded up, so levels of side 2 and 1 still take one whole block.
int blocks_across(int side) {
    return (side + 3) / 4;
}

int level_size(int side, dds_format format) {
    // 8 bytes per DXT1 block and 16 per DXT5 block (alpha then colour): side 8 in DXT5 is 2 * 2 *
    // 16 = 64 bytes.
    return blocks_across(side) * blocks_across(side) * (format == DDS_FORMAT_DXT1 ? 8 : 16);
}

void put_header(std::vector<uint8_t>& out, int side, dds_format format) {
    // The tag plus a 124-byte body: seven fields (28), eleven reserved words (44), the 32-byte
    // pixel format and five caps words (20).
    put_tag(out, "DDS ");
    put32(out, DDS_HEADER_BODY_SIZE);
    put32(out, DDSD_FLAGS);
    put32(out, static_cast<uint32_t>(side)); // height
    put32(out, static_cast<uint32_t>(side)); // width
    put32(out, static_cast<uint32_t>(level_size(side, format)));
    put32(out, 0); // depth
    put32(out, static_cast<uint32_t>(mip_count(side)));
    for (int i = 0; i < 11; i++) {
        put32(out, 0);
    }
    put32(out, DDS_PIXELFORMAT_SIZE);
    put32(out, DDPF_FOURCC);
    put_tag(out, format == DDS_FORMAT_DXT1 ? "DXT1" : "DXT5");
    for (int i = 0; i < 5; i++) {
        put32(out, 0); // bit count and masks
    }
    put32(out, DDSCAPS_FLAGS);
    for (int i = 0; i < 4; i++) {
        put32(out, 0); // caps 2 to 4, reserved
    }
}

// The next mipmap level: each texel is the rounded mean of a 2 x 2 square.
dds_image downsample(const dds_image& img) {
    // Only called while the side exceeds 1, so half.side is at least 1. The + 2 rounds to nearest:
    // samples 1, 2, 2, 2 sum to 7 and give 2; the most a sum can be is 1020, giving 255, so the
    // cast never truncates.
    dds_image half = dds_image_new(img.side / 2);
    for (int y = 0; y < half.side; y++) {
        for (int x = 0; x < half.side; x++) {
            std::array<int, 4> sum{};
            for (int k = 0; k < 4; k++) {
                dds_rgba t = dds_image_get(img, 2 * x + (k & 1), 2 * y + (k >> 1));
                sum[0] += t.r;
                sum[1] += t.g;
                sum[2] += t.b;
                sum[3] += t.a;
            }
            dds_image_set(half, x, y,
                          dds_rgba{static_cast<uint8_t>((sum[0] + 2) / 4),
                                   static_cast<uint8_t>((sum[1] + 2) / 4),
                                   static_cast<uint8_t>((sum[2] + 2) / 4),
                                   static_cast<uint8_t>((sum[3] + 2) / 4)});
        }
    }
    return half;
}

// Levels smaller than a block repeat their edge texels to fill it.
block fetch_block(const dds_image& img, int bx, int by) {
    block b{};
    for (int i = 0; i < BLOCK_TEXELS; i++) {
        // Clamping repeats the last row and column: at side 2 the columns read are 0, 1, 1, 1.
        int x = std::min(bx * 4 + i % 4, img.side - 1);
        int y = std::min(by * 4 + i / 4, img.side - 1);
        b[i] = dds_image_get(img, x, y);
    }
    return b;
}

std::array<int, 3> channels(dds_rgba t) {
    return {t.r, t.g, t.b};
}

uint32_t pack565(const std::array<int, 3>& c) {
    // Rounds each channel to the nearest of 32 or 64 steps: red 255 becomes 31, red 128 becomes
    // (3968 + 127) / 255 = 16.
    uint32_t r = static_cast<uint32_t>((c[0] * 31 + 127) / 255);
    uint32_t g = static_cast<uint32_t>((c[1] * 63 + 127) / 255);
    uint32_t b = static_cast<uint32_t>((c[2] * 31 + 127) / 255);
    return (r << 11) | (g << 5) | b;
}

std::array<int, 3> unpack565(uint32_t c) {
    int r = static_cast<int>(c >> 11);
    int g = static_cast<int>((c >> 5) & 63);
    int b = static_cast<int>(c & 31);
    // Copies the top bits into the low ones so the extremes map back exactly: 31 gives 255, 63
    // gives 255, 16 gives 132.
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

int distance2(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    int dr = a[0] - b[0];
    int dg = a[1] - b[1];
    int db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// Picks the two ends of the block's colour line: the corners of the colour bounds, pulled in
// by a sixteenth of the range (the palette's inner entries cover the middle), on the diagonal
// that follows the widest channel.
void colour_ends(const block& b, std::array<int, 3>& first, std::array<int, 3>& second) {
    std::array<int, 3> lo{255, 255, 255};
    std::array<int, 3> hi{0, 0, 0};
    for (const dds_rgba& t : b) {
        std::array<int, 3> c = channels(t);
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    int lead = 0;
    for (int k = 0; k < 3; k++) {
        // Range 0 to 255 gives an inset of 15, so the ends become 15 and 240; the widest channel
        // is chosen after the inset, ties keeping the earlier channel.
        int inset = (hi[k] - lo[k]) >> 4;
        lo[k] += inset;
        hi[k] -= inset;
        if (hi[k] - lo[k] > hi[lead] - lo[lead]) {
            lead = k;
        }
    }
    // A channel that falls while the widest one rises gets its ends swapped.
    for (int k = 0; k < 3; k++) {
        if (k == lead) {
            continue;
        }
        long covariance = 0;
        for (const dds_rgba& t : b) {
            std::array<int, 3> c = channels(t);
            // Each factor is twice the texel's offset from the channel's midpoint, so the sum's
            // sign tells whether the channel rises or falls with the widest one.
            covariance += static_cast<long>(2 * c[lead] - lo[lead] - hi[lead]) *
                          static_cast<long>(2 * c[k] - lo[k] - hi[k]);
        }
        if (covariance < 0) {
            std::swap(lo[k], hi[k]);
        }
    }
    first = hi;
    second = lo;
}

// Colour block: two RGB565 ends with the first greater (four-colour mode in every format),
// then 2-bit palette indices, texel 0 in the lowest bits.
void put_colour_block(std::vector<uint8_t>& out, const block& b) {
    std::array<int, 3> first{};
    std::array<int, 3> second{};
    colour_ends(b, first, second);
    uint32_t c0 = pack565(first);
    uint32_t c1 = pack565(second);
    // A larger first end selects four-colour mode; the swap comes before the palette and indices
    // are built, so they match the order written.
    if (c0 < c1) {
        std::swap(c0, c1);
    }
    uint32_t indices = 0;
    if (c0 != c1) {
        std::array<std::array<int, 3>, 4> palette{};
        palette[0] = unpack565(c0);
        palette[1] = unpack565(c1);
        for (int k = 0; k < 3; k++) {
            // Integer thirds between the ends: ends 255 and 0 give 170 and 85.
            palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
            palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
        }
        for (int i = 0; i < BLOCK_TEXELS; i++) {
            std::array<int, 3> c = channels(b[i]);
            uint32_t best = 0;
            for (uint32_t j = 1; j < 4; j++) {
                // The strict comparison keeps the lower index on a tie.
                if (distance2(c, palette[j]) < distance2(c, palette[best])) {
                    best = j;
                }
            }
            indices |= best << (2 * i);
        }
    }
    // Equal ends: every index 0 reads the first end in either mode.
    put16(out, c0);
    put16(out, c1);
    put32(out, indices);
}

std::array<int, 8> alpha_palette(int a0, int a1) {
    std::array<int, 8> p{a0, a1, 0, 0, 0, 0, 0, 255};
    if (a0 > a1) {
        for (int i = 2; i < 8; i++) {
            // Seven even steps from a0 to a1: a0 = 255 and a1 = 0 give 218 for entry 2, and entry
            // 7 is overwritten with a1 itself.
            p[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        }
    } else {
        for (int i = 2; i < 6; i++) {
            // Five steps, then exact 0 and 255: a0 = 64 and a1 = 192 give (4 * 64 + 192) / 5 = 89
            // for entry 2.
            p[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        }
        p[6] = 0;
    }
    return p;
}

struct alpha_choice {
    int a0;
    int a1;
    uint64_t indices;
    long error;
};

alpha_choice fit_alpha(const block& b, int a0, int a1) {
    std::array<int, 8> p = alpha_palette(a0, a1);
    alpha_choice choice{a0, a1, 0, 0};
    for (int i = 0; i < BLOCK_TEXELS; i++) {
        int best = 0;
        for (int j = 1; j < 8; j++) {
            if (std::abs(b[i].a - p[j]) < std::abs(b[i].a - p[best])) {
                best = j;
            }
        }
        long d = b[i].a - p[best];
        choice.error += d * d;
        choice.indices |= static_cast<uint64_t>(best) << (3 * i);
    }
    return choice;
}

// Alpha block: two 8-bit ends and 3-bit indices. Eight interpolated levels between the
// extremes, or six between the partial values plus exact 0 and 255, whichever fits better:
// glyph coverage is mostly 0 and 255 with a few edge values.
void put_alpha_block(std::vector<uint8_t>& out, const block& b) {
    int lo = 255;
    int hi = 0;
    int partial_lo = 255;
    int partial_hi = 0;
    for (const dds_rgba& t : b) {
        lo = std::min<int>(lo, t.a);
        hi = std::max<int>(hi, t.a);
        if (t.a != 0 && t.a != 255) {
            partial_lo = std::min<int>(partial_lo, t.a);
            partial_hi = std::max<int>(partial_hi, t.a);
        }
    }
    // A block with only 0 and 255 has no partial values; 0 and 255 as ends still yield the
    // six-level palette with exact extremes.
    if (partial_lo > partial_hi) {
        partial_lo = 0;
        partial_hi = 255;
    }
    // hi first makes a0 greater than a1 for the eight-level palette; when every alpha is equal the
    // call falls into the six-level branch, whose first entry still matches exactly.
    alpha_choice eight = fit_alpha(b, hi, lo);
    alpha_choice six = fit_alpha(b, partial_lo, partial_hi);
    // On equal error the eight-level choice is kept.
    const alpha_choice& best = six.error < eight.error ? six : eight;
    put8(out, static_cast<uint32_t>(best.a0));
    put8(out, static_cast<uint32_t>(best.a1));
    // The 16 three-bit indices fill 48 bits, written as six bytes, lowest first.
    for (int i = 0; i < 6; i++) {
        put8(out, static_cast<uint32_t>(best.indices >> (8 * i)));
    }
}

void put_level(std::vector<uint8_t>& out, const dds_image& img, dds_format format) {
    for (int by = 0; by < blocks_across(img.side); by++) {
        for (int bx = 0; bx < blocks_across(img.side); bx++) {
            block b = fetch_block(img, bx, by);
            if (format == DDS_FORMAT_DXT5) {
                put_alpha_block(out, b);
            }
            put_colour_block(out, b);
        }
    }
}

} // namespace

dds_image dds_image_new(int side) {
    dds_image img{side, {}};
    img.texels.assign(static_cast<size_t>(side) * static_cast<size_t>(side),
                      dds_rgba{0, 0, 0, 255});
    return img;
}

dds_rgba dds_image_get(const dds_image& img, int x, int y) {
    // No range check here: fetch_block clamps its coordinates and downsample reads only within
    // twice the smaller side.
    return img
        .texels[static_cast<size_t>(y) * static_cast<size_t>(img.side) + static_cast<size_t>(x)];
}

void dds_image_set(dds_image& img, int x, int y, dds_rgba c) {
    if (x < 0 || y < 0 || x >= img.side || y >= img.side) {
        return;
    }
    img.texels[static_cast<size_t>(y) * static_cast<size_t>(img.side) + static_cast<size_t>(x)] = c;
}

std::vector<uint8_t> dds_encode(const dds_image& img, dds_format format) {
    std::vector<uint8_t> out;
    // A texel vector of the wrong length also yields empty output.
    if (!side_is_valid(img.side) ||
        img.texels.size() != static_cast<size_t>(img.side) * static_cast<size_t>(img.side)) {
        return out;
    }
    put_header(out, img.side, format);
    put_level(out, img, format);
    // A copy, so the caller's image stays untouched; the loop writes exactly mip_count(side) - 1
    // more levels, matching the header's count.
    dds_image level = img;
    while (level.side > 1) {
        level = downsample(level);
        put_level(out, level, format);
    }
    return out;
}

int dds_write(std::string_view path, const dds_image& img, dds_format format) {
    std::vector<uint8_t> bytes = dds_encode(img, format);
    std::string name(path);
    if (bytes.empty()) {
        std::fprintf(stderr, "Error: %s: the image side %d is not a power of two from %d to %d\n",
                     name.c_str(), img.side, DDS_MIN_SIDE, DDS_MAX_SIDE);
        return -1;
    }
    if (!tool_write_bytes(name, bytes)) {
        return -1;
    }
    std::printf("wrote %s (%d x %d, %zu bytes)\n", name.c_str(), img.side, img.side, bytes.size());
    return 0;
}
