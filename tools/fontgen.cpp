// travik_fontgen: rasterises printable ASCII (32 to 126) of a monospace TrueType font into
// the glyph atlas of the text system, a DXT5 file of white texels whose alpha is the glyph
// coverage, and writes the font description that gives each character's texture corners.
// Usage: travik_fontgen [asset directory] [font file]; defaults "assets" and DejaVu Sans Mono
// of Debian's fonts-dejavu-core. Writes <asset directory>/textures/font.dds and
// <asset directory>/fonts/default.txt. Run from the repository root.
//
// The game draws each glyph on a quad 0.005 wide and 0.01 tall, so the cells are 1:2. The
// atlas's top row is sampled at v = 0, so a cell's top edge has the smaller v.

#include "dds.h"
#include "output_dir.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr const char* DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int ATLAS_SIDE = 512;
constexpr int CELL_W = 32;
constexpr int CELL_H = 64;
constexpr int COLUMNS = ATLAS_SIDE / CELL_W;
constexpr int FIRST_CHAR = 32;
constexpr int LAST_CHAR = 126;
constexpr int EM_PIXELS = 48;
// Undescribed characters are drawn with the first glyph line's quad. Console lines end in a
// line feed, which a description line cannot name, so the blank space comes first and such
// characters draw as nothing.
constexpr int FALLBACK_CHAR = ' ';

static_assert((LAST_CHAR - FIRST_CHAR + 1 + COLUMNS - 1) / COLUMNS * CELL_H <= ATLAS_SIDE,
              "every printable character needs a cell");

struct library_closer {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct face_closer {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using library_handle = std::unique_ptr<FT_LibraryRec_, library_closer>;
using face_handle = std::unique_ptr<FT_FaceRec_, face_closer>;
using file_handle = std::unique_ptr<FILE, file_closer>;

struct cell {
    int x;
    int y;
};

cell cell_of(int c) {
    int n = c - FIRST_CHAR;
    return cell{(n % COLUMNS) * CELL_W, (n / COLUMNS) * CELL_H};
}

// Copies the rendered glyph into its cell, centred on the advance, baseline at baseline
// texels below the cell's top; whatever falls outside the cell is cut.
void blit_glyph(dds_image& atlas, const FT_GlyphSlot slot, cell where, int baseline) {
    const FT_Bitmap& bitmap = slot->bitmap;
    int advance = static_cast<int>(slot->advance.x >> 6);
    int left = (CELL_W - advance) / 2 + slot->bitmap_left;
    int top = baseline - slot->bitmap_top;
    for (int row = 0; row < static_cast<int>(bitmap.rows); row++) {
        for (int col = 0; col < static_cast<int>(bitmap.width); col++) {
            int x = left + col;
            int y = top + row;
            if (x < 0 || y < 0 || x >= CELL_W || y >= CELL_H) {
                continue;
            }
            uint8_t coverage = bitmap.buffer[row * bitmap.pitch + col];
            dds_image_set(atlas, where.x + x, where.y + y, dds_rgba{255, 255, 255, coverage});
        }
    }
}

int render_atlas(FT_Face face, dds_image& atlas) {
    for (dds_rgba& t : atlas.texels) {
        t = dds_rgba{255, 255, 255, 0};
    }
    int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    int baseline = (CELL_H - ascender - descender) / 2 + ascender;
    for (int c = FIRST_CHAR; c <= LAST_CHAR; c++) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) {
            std::fprintf(stderr, "Error: could not render the character %d\n", c);
            return -1;
        }
        blit_glyph(atlas, face->glyph, cell_of(c), baseline);
    }
    return 0;
}

// One glyph line: the key (with '=', '#' and the backslash escaped), then the texture
// coordinates of the top-left, top-right, bottom-left and bottom-right corners of the cell.
void write_glyph_line(FILE* f, int c) {
    cell where = cell_of(c);
    double u1 = static_cast<double>(where.x) / ATLAS_SIDE;
    double u2 = static_cast<double>(where.x + CELL_W) / ATLAS_SIDE;
    double v1 = static_cast<double>(where.y) / ATLAS_SIDE;
    double v2 = static_cast<double>(where.y + CELL_H) / ATLAS_SIDE;
    if (c == '=' || c == '#' || c == '\\') {
        std::fputc('\\', f);
    }
    std::fprintf(f, "%c=%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", c, u1, v1, u2, v1, u1, v2, u2,
                 v2);
}

int write_description(const std::string& path) {
    file_handle f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        std::fprintf(stderr, "Error: could not open %s for writing\n", path.c_str());
        return -1;
    }
    std::fputs(
        "# travik bitmap font: DejaVu Sans Mono, printable ASCII in cells of 32 x 64 texels\n",
        f.get());
    std::fputs("# of textures/font.dds. Written by travik_fontgen; edit the tool, not this file.\n",
               f.get());
    std::fputs("# Each line: character=u v of the top-left, top-right, bottom-left, bottom-right\n",
               f.get());
    std::fputs("# corners. The space comes first: characters not described here get its quad.\n",
               f.get());
    write_glyph_line(f.get(), FALLBACK_CHAR);
    for (int c = FIRST_CHAR; c <= LAST_CHAR; c++) {
        if (c != FALLBACK_CHAR) {
            write_glyph_line(f.get(), c);
        }
    }
    if (std::fflush(f.get()) != 0 || std::ferror(f.get())) {
        std::fprintf(stderr, "Error: could not write %s\n", path.c_str());
        return -1;
    }
    std::printf("wrote %s (%d glyphs)\n", path.c_str(), LAST_CHAR - FIRST_CHAR + 1);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path root = argc > 1 ? argv[1] : "assets";
    std::string font_path = argc > 2 ? argv[2] : DEFAULT_FONT;
    std::filesystem::path textures_dir;
    std::filesystem::path fonts_dir;
    if (!tool_output_dir(root, "textures", &textures_dir) ||
        !tool_output_dir(root, "fonts", &fonts_dir)) {
        return 1;
    }

    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) {
        std::fprintf(stderr, "Error: could not start FreeType\n");
        return 1;
    }
    library_handle library(raw_library);
    FT_Face raw_face = nullptr;
    if (FT_New_Face(library.get(), font_path.c_str(), 0, &raw_face) != 0) {
        std::fprintf(stderr, "Error: could not open the font %s\n", font_path.c_str());
        return 1;
    }
    face_handle face(raw_face);
    if (FT_Set_Pixel_Sizes(face.get(), 0, EM_PIXELS) != 0) {
        std::fprintf(stderr, "Error: could not size the font %s\n", font_path.c_str());
        return 1;
    }

    dds_image atlas = dds_image_new(ATLAS_SIDE);
    if (render_atlas(face.get(), atlas) != 0) {
        return 1;
    }
    if (dds_write((textures_dir / "font.dds").string(), atlas, DDS_FORMAT_DXT5) != 0) {
        return 1;
    }
    return write_description((fonts_dir / "default.txt").string()) == 0 ? 0 : 1;
}
