#include "data/csv.h"

#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string FIXTURES = std::string(TRAVIK_SOURCE_DIR) + "/tests/fixtures/data/";

const char* const NO_FILE =
    "Error: the csv file doesn't exist or could not be opened: No such file or directory\n";
const char* const NO_COLUMN = "Error: the column name doesn't exist\n";
const char* const NO_MATCH = "Error: no match was found\n";

struct Lookup {
    const char* result; // null when the lookup fails
    std::string errors; // what the lookup wrote to standard error
};

Lookup lookup(const std::string& path, const std::string& column, const std::string& value) {
    fixture::captured_output output;
    const char* row = csv_parse(path.c_str(), column.c_str(), value.c_str());
    output.finish();
    return Lookup{row, output.err};
}

// A fresh directory for index files written by a test.
class CsvGenerated : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "travik_csv_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path dir_;
};

} // namespace

TEST(Csv, Lookups) {
    struct Case {
        const char* file;
        const char* column;
        const char* value;
        const char* expected_row; // null: no row
        const char* expected_error;
    };
    const std::vector<Case> cases = {
        {"index.csv", "name", "beta", "beta;b.obj;2;solid\n", ""},
        {"index.csv", "size", "2", "beta;b.obj;2;solid\n", ""},
        // The first of two rows with the same key wins.
        {"index.csv", "name", "alpha", "alpha;a.obj;1;plain\n", ""},
        {"index.csv", "kind", "plain", "alpha;a.obj;1;plain\n", ""},
        {"index.csv", "file", "duplicate.obj", "alpha;duplicate.obj;3;plain\n", ""},
        // A key with one extra character matches; one shorter or two longer does not.
        {"index.csv", "name", "delta", "deltax;d.obj;4;plain\n", ""},
        {"index.csv", "name", "deltaxy", nullptr, NO_MATCH},
        {"index.csv", "name", "delt", nullptr, NO_MATCH},
        {"index.csv", "name", "Alpha", nullptr, NO_MATCH},
        // Every field before the key column must hold a character.
        {"index.csv", "size", "7", nullptr, NO_MATCH},
        {"index.csv", "kind", "hollow", nullptr, NO_MATCH},
        {"index.csv", "file", "f.obj", nullptr, NO_MATCH},
        // A row with fewer fields than the key column needs matches nothing.
        {"index.csv", "kind", "e.obj", nullptr, NO_MATCH},
        // The last line has no line end.
        {"index.csv", "kind", "last", "zeta;z.obj;6;last", ""},
        {"index.csv", "name", "zeta", "zeta;z.obj;6;last", ""},
        {"index.csv", "nosuch", "alpha", nullptr, NO_COLUMN},
        // Carriage returns are dropped before the comparison and kept in the row.
        {"index_crlf.csv", "kind", "solid", "beta;b.obj;solid\r\n", ""},
        {"index_crlf.csv", "name", "beta", "beta;b.obj;solid\r\n", ""},
        {"index_crlf.csv", "file", "a.obj", "alpha;a.obj;plain\r\n", ""},
        // The first place where the column name occurs selects the column.
        {"columns.csv", "name", "tex_b", "tex_b;short_b;b.dds\n", ""},
        {"columns.csv", "name", "short_b", nullptr, NO_MATCH},
        {"columns.csv", "file", "a.dds", "tex_a;short_a;a.dds\n", ""},
        {"header_only.csv", "name", "alpha", nullptr, NO_MATCH},
        {"empty.csv", "name", "alpha", nullptr, NO_COLUMN},
        {"missing.csv", "name", "alpha", nullptr, NO_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.column << "=" << c.value);
        const Lookup got = lookup(FIXTURES + c.file, c.column, c.value);
        if (c.expected_row == nullptr) {
            EXPECT_EQ(got.result, nullptr);
        } else {
            ASSERT_NE(got.result, nullptr);
            EXPECT_STREQ(got.result, c.expected_row);
        }
        EXPECT_EQ(got.errors, c.expected_error);
    }
}

TEST(Csv, RowLivesInASharedBufferOverwrittenByTheNextLookup) {
    const char* first = csv_parse((FIXTURES + "index.csv").c_str(), "name", "alpha");
    ASSERT_NE(first, nullptr);
    const char* second = csv_parse((FIXTURES + "index.csv").c_str(), "name", "beta");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "beta;b.obj;2;solid\n");
}

TEST_F(CsvGenerated, OverlongLineIsSkippedWholeAndItsTailIsNoRow) {
    // The first 511 characters are "pad;yyyy...", after them comes a text that would read as
    // a row of its own if the line were cut there.
    const std::string overlong = "pad;" + std::string(507, 'y') + "target;tail.obj\n";
    ASSERT_EQ(overlong.find("target"), 511u);
    const std::string header = "name;file\n";

    const std::string alone = write("alone.csv", header + overlong);
    Lookup got = lookup(alone, "name", "target");
    EXPECT_EQ(got.result, nullptr);
    EXPECT_EQ(got.errors, NO_MATCH);

    const std::string followed = write("followed.csv", header + overlong + "target;real.obj\n");
    got = lookup(followed, "name", "target");
    ASSERT_NE(got.result, nullptr);
    EXPECT_STREQ(got.result, "target;real.obj\n");
    EXPECT_EQ(got.errors, "");
}

TEST_F(CsvGenerated, LineLengthLimit) {
    // 510 characters and a line feed fit the 512-byte buffer; one more does not.
    const std::string fits = "fits;" + std::string(505, 'f') + "\n";
    const std::string too_long = "long;" + std::string(506, 'f') + "\n";
    ASSERT_EQ(fits.size(), 511u);
    const std::string path = write("lengths.csv", "name;file\n" + fits + too_long + "after;x\n");

    Lookup got = lookup(path, "name", "fits");
    ASSERT_NE(got.result, nullptr);
    EXPECT_EQ(std::string(got.result), fits);

    got = lookup(path, "name", "long");
    EXPECT_EQ(got.result, nullptr);
    EXPECT_EQ(got.errors, NO_MATCH);

    got = lookup(path, "name", "after");
    ASSERT_NE(got.result, nullptr);
    EXPECT_STREQ(got.result, "after;x\n");
}

TEST_F(CsvGenerated, KeyFieldLimit) {
    const std::string key127(127, 'k');
    const std::string key128(128, 'm');
    const std::string crlf127(127, 'c');
    const std::string path =
        write("keys.csv", "name;file\n" + key127 + ";a\n" + key128 + ";b\n" + crlf127 + "\r\n");
    struct Case {
        std::string value;
        const char* expected_row_end; // null: no row
    };
    const std::vector<Case> cases = {
        {key127, ";a\n"},
        // One character short of a 128-character field: the extra-character rule would
        // match, but such a field is rejected.
        {std::string(127, 'm'), nullptr},
        {key128, nullptr},
        // A 127-character key with a carriage return is a 128-character field: rejected.
        {crlf127, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "value of " << c.value.size() << " '" << c.value[0] << "'");
        const Lookup found = lookup(path, "name", c.value);
        if (c.expected_row_end == nullptr) {
            EXPECT_EQ(found.result, nullptr);
            EXPECT_EQ(found.errors, NO_MATCH);
        } else {
            ASSERT_NE(found.result, nullptr);
            EXPECT_EQ(std::string(found.result), c.value + c.expected_row_end);
        }
    }
}

TEST_F(CsvGenerated, KeyColumnLimit) {
    // 74 columns c000 to c073 and one row v000 to v073: the 73rd column (72 fields before
    // it) is the last one a lookup reaches.
    std::string header;
    std::string row;
    for (int i = 0; i < 74; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%03d", i);
        header += std::string(i ? ";" : "") + "c" + name;
        row += std::string(i ? ";" : "") + "v" + name;
    }
    const std::string path = write("wide.csv", header + "\n" + row + "\n");

    Lookup got = lookup(path, "c072", "v072");
    ASSERT_NE(got.result, nullptr);
    EXPECT_EQ(std::string(got.result), row + "\n");

    got = lookup(path, "c073", "v073");
    EXPECT_EQ(got.result, nullptr);
    EXPECT_EQ(got.errors, NO_MATCH);
}
