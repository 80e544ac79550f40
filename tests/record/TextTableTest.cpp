// Display columns and the table printer: names in any script must line up on a terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "record/DisplayWidth.h"
#include "record/TextTable.h"

namespace qxr {
namespace {

// Combining marks add no column. Chinese, kana, hangul, fullwidth letters and the
// supplementary-plane character take two columns each. Halfwidth katakana and Cyrillic take one.
// Bytes that form no valid character each count as one column: a stray continuation byte, a cut
// sequence, an overlong form and a surrogate encoding count 1, 2, 2 and 3 columns respectively.
TEST(DisplayWidthTest, CountsColumnsAsATerminalDrawsThem) {
    struct Case {
        const char* name;
        std::string text;
        size_t columns;
    };
    const Case cases[] = {
        {"ascii", "COM7", 4},
        {"empty", "", 0},
        {"precomposed umlauts", "Prüfplatz-Süd", 13},
        {"combining diaeresis takes none", "Pru\xCC\x88" "fplatz-Su\xCC\x88" "d", 13},
        {"two combining marks on one letter", "e\xCC\x81\xCC\xA3", 1},
        {"chinese is two a character", "测试站", 6},
        {"japanese kana", "テスト台", 8},
        {"hangul syllables", "검사대", 6},
        {"fullwidth latin", "\xEF\xBC\xA1\xEF\xBC\xA2", 4},
        {"halfwidth katakana", "\xEF\xBD\xB6\xEF\xBD\xB7", 2},
        {"cjk beyond the basic plane", "\xF0\xA0\x80\x80", 2},
        {"cyrillic", "Стенд", 5},
        {"mixed", "站-Süd 1", 8},
        {"a stray continuation byte is one", "a\x80" "b", 3},
        {"a cut sequence counts its bytes", "\xE6\xB5", 2},
        {"an overlong form is no character", "\xC0\xAF", 2},
        {"a surrogate is no character", "\xED\xA0\x80", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.columns) << c.name;
}

// The cut keeps as many whole characters as fit. With three two-column characters and a width of
// 3, only the first fits, because the second would end at column 4. Combining marks stay with
// their base letter, so cutting "ü" at width 1 or "Sü" at width 2 keeps the mark.
TEST(DisplayWidthTest, ACutKeepsWholeCharactersAndTheirMarks) {
    struct Case {
        std::string text;
        size_t columns;
        std::string kept;
    };
    const Case cases[] = {
        {"COM7: waiting", 4, "COM7"},
        {"COM7", 10, "COM7"},
        {"测试站", 3, "测"},  // half a wide character would draw as one of its own
        {"测试站", 4, "测试"},
        {"u\xCC\x88" "ber", 1, "u\xCC\x88"},
        {"Süd", 2, "Sü"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CutToDisplayWidth(c.text, c.columns), c.kept) << c.text;
}

// The display column at which `cell` begins on `line`.
size_t ColumnOf(const std::string& line, const std::string& cell) {
    // find returns a byte offset. Measuring the prefix with DisplayWidth turns it into a column,
    // so cells after multibyte text compare in columns, not bytes.
    const size_t at = line.find(cell);
    EXPECT_NE(at, std::string::npos) << cell << " not on: " << line;
    return DisplayWidth(line.substr(0, at));
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, so text ending in a newline yields no empty last line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(TextTableTest, ColumnsLineUpWhateverScriptTheNamesAreIn) {
    // The station column is as wide as "Prüfplatz-Süd", 13 columns, and columns are parted by two
    // spaces, so "operator" begins at column 15. The combining accent in the third operator name
    // must not widen its cell.
    TextTable table({{"station"}, {"operator"}, {"units", Align::Right}, {"outcome"}});
    const std::vector<std::vector<std::string>> rows = {
        {"Prüfplatz-Süd", "Jürgen", "7", "complete"},
        {"测试站", "李明", "12", "failed"},
        {"bench-3", "Ко\xCC\x81ля", "123", "cancelled"},
    };
    for (const auto& row : rows) table.AddRow(row);
    const std::vector<std::string> lines = LinesOf(table.Text());
    ASSERT_EQ(lines.size(), rows.size() + 1);

    // Where each column begins on the heading, every row's cell begins too; the right-aligned
    // numbers end where the heading ends.
    const size_t operatorColumn = ColumnOf(lines[0], "operator");
    const size_t unitsEnd = ColumnOf(lines[0], "units") + DisplayWidth("units");
    const size_t outcomeColumn = ColumnOf(lines[0], "outcome");
    EXPECT_EQ(operatorColumn, DisplayWidth("Prüfplatz-Süd") + 2);
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string& line = lines[r + 1];
        EXPECT_EQ(ColumnOf(line, rows[r][1]), operatorColumn) << line;
        // A right-aligned cell is checked by its end column, which must equal the end of the
        // "units" heading.
        EXPECT_EQ(ColumnOf(line, rows[r][2]) + DisplayWidth(rows[r][2]), unitsEnd) << line;
        EXPECT_EQ(ColumnOf(line, rows[r][3]), outcomeColumn) << line;
        EXPECT_NE(line.back(), ' ') << "the last column is not padded: " << line;
    }
}

TEST(TextTableTest, ARowWithFewerCellsLeavesTheRestEmpty) {
    TextTable table({{"port"}, {"passed", Align::Right}, {"failed", Align::Right}});
    // The missing third cell counts as empty. Because that column is right-aligned, its padding
    // goes on the left, so even the empty last cell fills its six columns after the two-space gap.
    // A left-aligned last column, as in the previous test, is left unpadded.
    table.AddRow({"COM7", "3"});
    EXPECT_EQ(table.Text(),
              "port  passed  failed\n"
              "COM7       3        \n");
}

}  // namespace
}  // namespace qxr
