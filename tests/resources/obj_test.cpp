/*
 * Tests for the OBJ reader: `obj_load_text` parses text held in memory, and `obj_load` reads a
 * named file, announces it, and then parses it in the same way. The `read_obj` helper runs the
 * text loader and captures its stdout and stderr. Each test then checks the expanded per-corner
 * arrays in `model_vertices` against the element counts in `attribute_triple`. The expected values
 * pin down the reader's behaviour: the limit on face corners, line classification, index handling,
 * cutting long lines into 127-character pieces, and float conversion identical to `sscanf`.
 */
#include "resources/obj.h"

#include "support/capture.h"
#include "support/fixture_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One loader run: the return code, the filled vertex arrays, the counts the loader reports, and
// all text it printed.
struct obj_result {
    int rc = 0;
    model_vertices v;
    attribute_triple c{0, 0, 0};
    std::string out;
    std::string err;
};

obj_result read_obj(const std::string& text) {
    obj_result r;
    // Capture starts before the call and is finished before the text is read, so `out` and `err`
    // hold exactly what this one load printed.
    fixture::captured_output output;
    r.rc = obj_load_text(text.data(), text.size(), &r.v, &r.c);
    output.finish();
    r.out = output.out;
    r.err = output.err;
    return r;
}

// Exactly one position, one texture coordinate and one normal, so every "1/1/1" corner resolves,
// and a face's success depends only on the corner limit.
constexpr const char* ONE_OF_EACH = "v 1 2 3\nvt 0.5 0.25\nvn 0 1 0\n";

// Each line is a 20-character triangle of three identical corners; count triangles therefore give
// 3 × count corners.
std::string faces(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "f 1/1/1 1/1/1 1/1/1\n";
    }
    return text;
}

const char* TOO_MANY =
    "Error: the model contains too many vertices and couldn't be loaded entirely\n";

// Per corner: 3 floats for positions and normals, 2 for texture coordinates. Each reported count
// must equal its vector size; e.g. 6 corners give 18, 18 and 12.
void expect_counts(const obj_result& r, uint32_t corners) {
    EXPECT_EQ(r.c.positions, 3 * corners);
    EXPECT_EQ(r.c.normals, 3 * corners);
    EXPECT_EQ(r.c.texcoords, 2 * corners);
    EXPECT_EQ(r.v.positions.size(), 3u * corners);
    EXPECT_EQ(r.v.normals.size(), 3u * corners);
    EXPECT_EQ(r.v.texcoords.size(), 2u * corners);
}

// Copies n floats starting at index first, e.g. (0, 3) gives the first corner's position.
std::vector<float> floats_of(const std::vector<float>& v, std::size_t first, std::size_t n) {
    return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(first),
                              v.begin() + static_cast<std::ptrdiff_t>(first + n));
}

// The face-corner limit is checked before every line, so what follows the last face matters.
TEST(ObjReader, FaceCornerLimitIsCheckedBeforeEachLine) {
    // With 7999 triangles (23997 corners) every further line fails the check, even an empty one,
    // but reaching the end of the text does not. 8000 triangles fail because of the 8000th face
    // line itself.
    struct {
        const char* what;
        int triangles;
        std::string tail;
        bool last_line_end; // the last face line ends with a line feed
        int rc;
    } const cases[] = {
        {"7998 triangles", 7998, "", true, 0},
        {"7998 triangles and more lines", 7998, "# done\n\n", true, 0},
        {"7999 triangles, last face last", 7999, "", true, 0},
        {"7999 triangles, no final line end", 7999, "", false, 0},
        {"7999 triangles and an empty line", 7999, "\n", true, -1},
        {"7999 triangles and a comment", 7999, "# end\n", true, -1},
        {"8000 triangles", 8000, "", true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = std::string(ONE_OF_EACH) + faces(c.triangles);
        // Drops the final line feed so that the text ends inside the last face line.
        if (!c.last_line_end) {
            text.pop_back();
        }
        text += c.tail;
        const obj_result r = read_obj(text);
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == 0) {
            // The printed "float count" equals the number of corners, e.g. 23994 for 7998
            // triangles, not the number of floats.
            expect_counts(r, static_cast<uint32_t>(3 * c.triangles));
            EXPECT_EQ(r.out, "float count: " + std::to_string(3 * c.triangles) + "\n");
            EXPECT_EQ(r.err, "");
        } else {
            // On failure every count is zero and no storage is kept: capacity, not just size, is
            // zero.
            expect_counts(r, 0);
            EXPECT_EQ(r.v.positions.capacity(), 0u);
            EXPECT_EQ(r.err, TOO_MANY);
            EXPECT_EQ(r.out, "");
        }
    }
}

// Corners are stored in the order the face lines list them: face 1 uses vertices 1, 2, 3 and face
// 2 uses 4, 1, 3. The "#", "o", "s" and "usemtl" lines contribute nothing.
TEST(ObjReader, ExpandsFacesInOrderWithValuesAsWritten) {
    const obj_result r = read_obj("# two triangles\n"
                                  "o thing\n"
                                  "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 -2.5\n"
                                  "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                  "vn 0 0 2\nvn 0 3 0\n"
                                  "s off\nusemtl none\n"
                                  "f 1/1/1 2/2/1 3/3/2\n"
                                  "f 4/4/2 1/1/1 3/3/1\n");
    ASSERT_EQ(r.rc, 0);
    expect_counts(r, 6);
    EXPECT_EQ(r.v.positions,
              (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, -2.5f, 0, 0, 0, 1, 1, 0}));
    // Texture coordinates are not flipped, normals not normalised.
    EXPECT_EQ(r.v.texcoords, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1}));
    EXPECT_EQ(r.v.normals,
              (std::vector<float>{0, 0, 2, 0, 0, 2, 0, 3, 0, 0, 3, 0, 0, 0, 2, 0, 0, 2}));
    // Six corners from two triangles are printed as 6.
    EXPECT_EQ(r.out, "float count: 6\n");
}

// The face comes first yet resolves, so indices are looked up only after every v, vt and vn line
// has been read. "3/2/1" takes texture coordinate 2 (0.3, 0.4).
TEST(ObjReader, FacesMayReferToLinesFurtherDown) {
    const obj_result r = read_obj("f 3/2/1 1/1/1 2/2/1\n"
                                  "v 1 1 1\nv 2 2 2\nv 3 3 3\n"
                                  "vt 0.1 0.2\nvt 0.3 0.4\n"
                                  "vn 1 0 0\n");
    ASSERT_EQ(r.rc, 0);
    expect_counts(r, 3);
    EXPECT_EQ(r.v.positions, (std::vector<float>{3, 3, 3, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(r.v.texcoords, (std::vector<float>{0.3f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f}));
}

// Only the first three corners are kept; vertex 4 never appears in the output.
TEST(ObjReader, FourCornerFaceGivesItsFirstThreeCorners) {
    const obj_result r = read_obj("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                                  "f 1/1/1 2/1/1 3/1/1 4/1/1\n");
    ASSERT_EQ(r.rc, 0);
    expect_counts(r, 3);
    EXPECT_EQ(r.v.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
}

// Without any face line nothing is stored, the result is still 0, and an empty text behaves the
// same way.
TEST(ObjReader, FileWithoutFacesGivesNoVertices) {
    const obj_result r = read_obj("v 1 2 3\nvt 0 0\nvn 0 1 0\n# nothing else\n");
    EXPECT_EQ(r.rc, 0);
    expect_counts(r, 0);
    EXPECT_EQ(r.out, "float count: 0\n");
    const obj_result empty = read_obj("");
    EXPECT_EQ(empty.rc, 0);
    expect_counts(empty, 0);
}

// Only lines beginning "v ", "vt", "vn" and "f " are read; the first word is skipped whatever
// it is.
TEST(ObjReader, LinesAreClassifiedByTheirFirstTwoCharacters) {
    // The face refers to vertex 2, which exists only if the appended line is read as a position.
    // An empty expectation therefore means the whole face disappears.
    struct {
        const char* line;
        std::vector<float> position; // the position of vertex 2, or empty when not read
    } const cases[] = {
        {"v 4 5 6\n", {4, 5, 6}},
        {"v   4   5   6  \n", {4, 5, 6}},
        {"v 4 5 6\r\n", {4, 5, 6}},
        {"v\t4 5 6\n", {}},
        {" v 4 5 6\n", {}},
        {"V 4 5 6\n", {}},
        {"vp 4 5 6\n", {}},
        {"v\n", {}},
        {"v", {}},
        {"v 4 5\n", {4, 5, 0}},
        {"v 4 x 6\n", {4, 0, 0}},
        {"v \n", {0, 0, 0}},
        {"v 4 5 6 7\n", {4, 5, 6}},
    };
    // Values that fail to convert, or are missing, become 0: "v 4 x 6" stops converting at "x" and
    // gives 4, 0, 0. Values past the third are ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const obj_result r =
            read_obj(std::string("v 1 1 1\nvt 0 0\nvn 0 0 1\n") + "f 2/1/1 2/1/1 1/1/1\n" + c.line);
        ASSERT_EQ(r.rc, 0);
        if (c.position.empty()) {
            expect_counts(r, 0); // vertex 2 does not exist, so the face is left out
        } else {
            expect_counts(r, 3);
            EXPECT_EQ(floats_of(r.v.positions, 0, 3), c.position);
        }
    }
}

// "vtx" and "vnormal" count as vt and vn lines because only the first two characters are tested.
// "vt 0.25" gives (0.25, 0) and "vn 1 2" gives (1, 2, 0). The face picks t1, t2, t2 and n1, n2,
// n1.
TEST(ObjReader, TextureAndNormalLinesKeepWhatConverts) {
    const obj_result r = read_obj("v 1 2 3\nvtx 0.5 0.75\nvt 0.25\nvn 1 2\nvnormal 7 8 9\n"
                                  "f 1/1/1 1/2/2 1/2/1\n");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.v.texcoords, (std::vector<float>{0.5f, 0.75f, 0.25f, 0, 0.25f, 0}));
    EXPECT_EQ(r.v.normals, (std::vector<float>{1, 2, 0, 7, 8, 9, 1, 2, 0}));
}

// A face with an index that names no entry is left out; the other faces stay and the model
// stays usable. Every face line still counts three corners.
TEST(ObjReader, FacesWithUnusableIndicesAreLeftOut) {
    using namespace std::string_literals;
    // Each line fails differently: an index of 0, negative, huge or past its table; a missing or
    // empty component; only two corners; a space inside a corner; a zero byte; or no corners at
    // all.
    const std::string bad_faces[] = {
        "f 0/1/1 1/1/1 2/1/1\n"s,
        "f 1/0/1 1/1/1 2/1/1\n"s,
        "f 1/1/0 1/1/1 2/1/1\n"s,
        "f 3/1/1 1/1/1 2/1/1\n"s,
        "f 1/1/1 1/2/1 2/1/1\n"s,
        "f 1/1/1 1/1/1 2/1/2\n"s,
        "f -1/1/1 1/1/1 2/1/1\n"s,
        "f 1/1/1 99999999999/1/1 2/1/1\n"s,
        "f 1//1 2//1 1//1\n"s,
        "f 1/1/1 2/1/1\n"s,
        "f 1 2 1\n"s,
        "f 1/1 2/1 1/1\n"s,
        "f 1/1/1 2/1/1 1/1/\n"s,
        "f 1/1/1 2 /1/1 1/1/1\n"s,
        "f 1/1/1\0 2/1/1 1/1/1\n"s,
        "f \n"s,
    };
    for (const std::string& face : bad_faces) {
        SCOPED_TRACE(face);
        // The good face starts with vertex 2, so a first position of (2, 2, 2) shows that the bad
        // face stored nothing ahead of it. The printed count of 6 still includes the three corners
        // of the dropped face.
        const obj_result r =
            read_obj("v 1 1 1\nv 2 2 2\nvt 0 0\nvn 0 0 1\n" + face + "f 2/1/1 1/1/1 2/1/1\n");
        ASSERT_EQ(r.rc, 0);
        expect_counts(r, 3);
        EXPECT_EQ(floats_of(r.v.positions, 0, 3), (std::vector<float>{2, 2, 2}));
        EXPECT_EQ(r.out, "float count: 6\n");
    }
}

// Writes one more position line than `OBJ_MAX_VERTICES`, with x equal to the line's number. The
// face naming 24000 is kept and the one naming 24001 is left out, leaving three corners in total.
TEST(ObjReader, EntriesBeyondTheTablesAreIgnored) {
    std::string text;
    for (int i = 1; i <= OBJ_MAX_VERTICES + 1; ++i) {
        text += "v " + std::to_string(i) + " 0 0\n";
    }
    text += "vt 0 0\nvn 0 0 1\n";
    text += "f 24000/1/1 1/1/1 2/1/1\n";
    text += "f 24001/1/1 1/1/1 2/1/1\n";
    const obj_result r = read_obj(text);
    ASSERT_EQ(r.rc, 0);
    expect_counts(r, 3);
    EXPECT_EQ(r.v.positions[0], 24000.0f);
}

// Lines are handled in pieces of at most 127 characters, each piece as a line of its own.
TEST(ObjReader, LongLinesAreReadInPiecesOf127Characters) {
    const std::string vertices = "v 1 1 1\nvt 0 0\nvn 0 0 1\n";
    const std::string face = "f 2/1/1 2/1/1 2/1/1\n";
    {
        // 127 characters of comment fill one piece, so the "v 7 8 9" glued onto its end is read as
        // vertex 2, which the face uses.
        SCOPED_TRACE("a comment whose second piece is a position line");
        const std::string comment = "#" + std::string(126, 'x');
        const obj_result r = read_obj(vertices + comment + "v 7 8 9\n" + face);
        ASSERT_EQ(r.rc, 0);
        expect_counts(r, 3);
        EXPECT_EQ(floats_of(r.v.positions, 0, 3), (std::vector<float>{7, 8, 9}));
    }
    {
        // The first piece ends after "34", so z converts as 34. The remaining "5\n" piece has an
        // unknown start and is ignored.
        SCOPED_TRACE("a number cut by the end of the piece");
        std::string line = "v 1 2";
        line += std::string(125 - line.size(), ' ');
        line += "345\n"; // '3' and '4' are characters 126 and 127
        const obj_result r = read_obj(vertices + line + face);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(floats_of(r.v.positions, 0, 3), (std::vector<float>{1, 2, 34}));
    }
    {
        // Filling a whole piece with the 7999th face pushes its line feed into a piece of its own.
        // That piece counts as a further line and trips the corner limit unless the text ends
        // right there.
        SCOPED_TRACE("a line of exactly 127 characters leaves its line end as a piece");
        std::string last = "f 1/1/1 1/1/1 1/1/1";
        last += std::string(127 - last.size(), ' ');
        std::string text = std::string(ONE_OF_EACH) + faces(7998) + last + "\n";
        EXPECT_EQ(read_obj(text).rc, -1);
        text.pop_back();
        EXPECT_EQ(read_obj(text).rc, 0);
        last.pop_back(); // 126 characters and the line end fit in one piece
        EXPECT_EQ(read_obj(std::string(ONE_OF_EACH) + faces(7998) + last + "\n").rc, 0);
    }
}

// The " 3" after the zero byte is ignored, yet the next line is still read; the face's corners 1,
// 2, 1 give (1, 2, 0), (4, 5, 6), (1, 2, 0).
TEST(ObjReader, ZeroByteEndsTheTextOfALine) {
    using namespace std::string_literals;
    const std::string text = "v 1 2\0 3\nv 4 5 6\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 1/1/1\n"s;
    const obj_result r = read_obj(text);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.v.positions, (std::vector<float>{1, 2, 0, 4, 5, 6, 1, 2, 0}));
}

// The first read stores 12 corners; the second, with one triangle, must leave 9 floats rather than
// 45.
TEST(ObjReader, ReadingAgainReplacesTheVertices) {
    obj_result r = read_obj(std::string(ONE_OF_EACH) + faces(4));
    ASSERT_EQ(r.rc, 0);
    // The counts are zeroed so that the expected 9 can only come from the second read.
    r.c = attribute_triple{0, 0, 0};
    fixture::captured_output output;
    const std::string text = std::string(ONE_OF_EACH) + faces(1);
    EXPECT_EQ(obj_load_text(text.data(), text.size(), &r.v, &r.c), 0);
    output.finish();
    EXPECT_EQ(r.c.positions, 9u);
    EXPECT_EQ(r.v.positions.size(), 9u);
}

// Each "v" line is read as "%*s %f %f %f" would read it: the same floats, bit for bit, for
// plain decimals, rounding edge cases and the forms the library alone knows.
TEST(ObjReader, PositionsMatchTheLibraryConversion) {
    std::vector<std::string> numbers = {"0",
                                        "-0",
                                        "+1",
                                        "1.",
                                        ".5",
                                        "-.5",
                                        "0.1",
                                        "0.3",
                                        "3.4028235e38",
                                        "3.5e38",
                                        "1e39",
                                        "1e-45",
                                        "1e-46",
                                        "1.17549435e-38",
                                        "16777217",
                                        "16777219",
                                        "1.6777217e7",
                                        "16777217.000000001",
                                        "0.5000000298023224",
                                        "0.5000002086162567",
                                        "0.5000002682209015",
                                        "1677721700000001e-8",
                                        "9007199254740993",
                                        "123456789012345678901",
                                        "0.000000000000000000000000000001",
                                        "00000000000000000000000000012.5",
                                        "1e",
                                        "1e+",
                                        "1e-x",
                                        "1.5.5",
                                        "1,5",
                                        "12abc",
                                        "1e5x",
                                        "0x1p3",
                                        "0X1.8P1",
                                        "inf",
                                        "-Infinity",
                                        "nan",
                                        "NaN(123)",
                                        ".",
                                        "-",
                                        "+",
                                        "+.",
                                        "e5",
                                        "1e0000000000000000005",
                                        "1e-400",
                                        "7e22",
                                        "7e23",
                                        "2.5e-22",
                                        "2.5e-23",
                                        "0.1e1",
                                        "4.2-1",
                                        "4.2+1",
                                        "4.2_1",
                                        "-1.000000e+00",
                                        "1E+2"};
    // A fixed seed makes the 3000 random numbers identical on every run.
    std::mt19937 random(1234);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += static_cast<char>('0' + random() % 10);
        }
        return s;
    };
    // Random shape: an optional minus, 1–10 integer digits, a 3-in-4 chance of a fraction with
    // 0–11 digits (so "7." can occur), and a 1-in-5 chance of an exponent from 0 to 39, possibly
    // negative.
    for (int i = 0; i < 3000; ++i) {
        std::string s = random() % 2 ? "-" : "";
        s += digits(1 + static_cast<int>(random() % 10));
        if (random() % 4 != 0) {
            s += "." + digits(static_cast<int>(random() % 12));
        }
        if (random() % 5 == 0) {
            s += (random() % 2 ? "e-" : "e") + std::to_string(random() % 40);
        }
        numbers.push_back(s);
    }
    // 56 listed numbers plus 3000 random ones make 3056; one "1" is added so that every line gets
    // three, giving 1019 lines. Each line stays well under 127 characters, so no line is cut into
    // pieces.
    while (numbers.size() % 3 != 0) {
        numbers.push_back("1");
    }
    std::string text = "vt 0 0\nvn 0 0 1\n";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < numbers.size(); i += 3) {
        lines.push_back("v " + numbers[i] + " " + numbers[i + 1] + " " + numbers[i + 2] + "\n");
        text += lines.back();
        const std::string n = std::to_string(lines.size());
        text += "f " + n + "/1/1 " + n + "/1/1 " + n + "/1/1\n";
    }
    const obj_result r = read_obj(text);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.v.positions.size(), lines.size() * 9);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Starts at zero so that a value `sscanf` fails to convert compares as 0, like the
        // loader's default.
        float expected[3] = {0, 0, 0};
        std::sscanf(lines[i].c_str(), "%*s %f %f %f", &expected[0], &expected[1], &expected[2]);
        // `memcmp` compares bits, so -0 must stay -0 and NaN payloads must match, which float
        // equality would not check.
        EXPECT_EQ(std::memcmp(expected, &r.v.positions[i * 9], sizeof expected), 0)
            << lines[i] << " read as " << r.v.positions[i * 9] << " " << r.v.positions[i * 9 + 1]
            << " " << r.v.positions[i * 9 + 2];
    }
}

// The relative path is opened in the fixture's working directory. The announcement is printed
// before the count.
TEST(ObjReader, FileReaderAnnouncesAndReadsTheFile) {
    fixture::dir dir;
    dir.write("cube.obj", "v 1 2 3\nvt 0 1\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n");
    model_vertices v;
    attribute_triple c{0, 0, 0};
    fixture::captured_output output;
    EXPECT_EQ(obj_load("cube.obj", &v, &c), 0);
    output.finish();
    EXPECT_EQ(output.out, "loading the obj file...\nfloat count: 3\n");
    EXPECT_EQ(c.positions, 9u);
    EXPECT_EQ(v.positions, (std::vector<float>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(ObjReader, MissingFileFailsWithEmptyArrays) {
    fixture::dir dir;
    model_vertices v;
    // Filled in advance so that the test can show a failed load empties the array instead of
    // leaving the old contents.
    v.positions = {1, 2, 3};
    attribute_triple c{0, 0, 0};
    fixture::captured_output output;
    EXPECT_EQ(obj_load("missing.obj", &v, &c), -1);
    output.finish();
    EXPECT_EQ(output.out, "loading the obj file...\n");
    // The text after the colon is the system's message for a missing file.
    EXPECT_EQ(
        output.err,
        "Error: the model's obj file could not be found or loaded: No such file or directory\n");
    EXPECT_TRUE(v.positions.empty());
    EXPECT_EQ(c.positions, 0u);
}

} // namespace
