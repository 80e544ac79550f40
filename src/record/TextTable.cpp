/*
 * Lays out rows in two passes. The first measures every heading and cell in display columns and
 * keeps the widest cell per column. The second writes each line, padding cells to those widths.
 * Headings are measured as the first row, so cellWidths is one ahead of m_rows.
 */
#include "record/TextTable.h"

#include <algorithm>

#include "record/DisplayWidth.h"

namespace qxr {

TextTable::TextTable(std::vector<TableColumn> columns) : m_columns(std::move(columns)) {}

void TextTable::AddRow(std::vector<std::string> cells) {
    // Short rows gain empty cells and long ones lose their extras, so every row has exactly one
    // cell per column, which Text relies on when it indexes widths and m_columns.
    cells.resize(m_columns.size());
    m_rows.push_back(std::move(cells));
}

std::string TextTable::Text() const {
    std::vector<std::vector<size_t>> cellWidths;
    std::vector<size_t> widths(m_columns.size());
    auto measure = [&](const std::vector<std::string>& cells) {
        std::vector<size_t>& row = cellWidths.emplace_back();
        for (size_t c = 0; c < cells.size(); ++c) {
            row.push_back(DisplayWidth(cells[c]));
            widths[c] = std::max(widths[c], row.back());
        }
    };
    std::vector<std::string> headings;
    for (const TableColumn& column : m_columns) headings.push_back(column.heading);
    measure(headings);
    for (const auto& row : m_rows) measure(row);

    std::string text;
    auto write = [&](const std::vector<std::string>& cells, const std::vector<size_t>& cellWidth) {
        for (size_t c = 0; c < cells.size(); ++c) {
            // A cell 3 columns wide in a column 7 wide gets 4 blanks. Widths is the maximum over
            // all cells, so the subtraction cannot go below zero.
            const std::string pad(widths[c] - cellWidth[c], ' ');
            if (c > 0) text += "  ";
            if (m_columns[c].align == Align::Right)
                text += pad + cells[c];
            else
                text += c + 1 < cells.size() ? cells[c] + pad : cells[c];
        }
        text += '\n';
    };
    write(headings, cellWidths[0]);
    for (size_t r = 0; r < m_rows.size(); ++r) write(m_rows[r], cellWidths[r + 1]);
    return text;
}

}  // namespace qxr
