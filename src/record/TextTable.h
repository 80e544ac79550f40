#pragma once
// A table for the terminal: a heading line, then the rows, the columns two blanks apart and each as
// wide as its widest cell in display columns (record/DisplayWidth), so names in any script line up.
// Numbers are right-aligned; the last column is not padded, so no line ends in blanks.
#include <string>
#include <vector>

namespace qxr {

enum class Align { Left, Right };

struct TableColumn {
    std::string heading;
    Align align = Align::Left;
};

class TextTable {
  public:
    explicit TextTable(std::vector<TableColumn> columns);

    // One cell a column, in the columns' order; missing cells are empty.
    void AddRow(std::vector<std::string> cells);
    size_t Rows() const { return m_rows.size(); }

    // Every line, each ending in a line feed.
    std::string Text() const;

  private:
    std::vector<TableColumn> m_columns;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace qxr
