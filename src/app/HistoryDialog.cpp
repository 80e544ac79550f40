/*
 * Shows the update records of a data folder in a table, newest first. The records are read once
 * when the dialog is made, the port combo offers each distinct port found, and `Fill` redraws the
 * table from `HistoryRows` each time the combo's text changes. The label names the log file, and
 * notes when it was not found.
 */
#include "app/HistoryDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "platform/NativeFile.h"
#include "record/TimeText.h"

namespace qxr {
namespace {

// The combo's first item; `Fill` turns it into an empty port, which `HistoryRows` reads as no
// filter.
constexpr char kAllPorts[] = "All ports";

}  // namespace

std::vector<HistoryRow> HistoryRows(std::vector<UpdateRecord> records, const std::string& port) {
    // The sorted records are walked from the back, so the rows come newest first.
    records = InTimeOrder(std::move(records));
    std::vector<HistoryRow> rows;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const UpdateRecord& r = *it;
        // An empty `port` keeps every record; otherwise only exact matches stay.
        if (!port.empty() && r.port != port) continue;
        // Any mode but online active reads "passive". The file column keeps only the name, so
        // "/home/u/img/a.hex" shows "a.hex".
        rows.push_back({DateTimeText(r.started), r.port, r.kind,
                        r.mode == UpdateMode::OnlineActive ? "online" : "passive", OutcomeText(r), r.retries,
                        PathToUtf8(PathFromUtf8(r.hexPath).filename())});
    }
    return rows;
}

HistoryDialog::HistoryDialog(const std::filesystem::path& folder, const std::string& port, QWidget* parent)
    : QDialog(parent) {
    setObjectName("HistoryDialog");
    setWindowTitle("History");
    resize(780, 360);
    const UpdateLog log = ReadUpdateRecords(folder);
    m_records = log.records;
    const std::filesystem::path file = folder / kUpdateLogName;
    auto* where = new QLabel(QString::fromStdString("Records of this data folder: " + PathToUtf8(file) +
                                                   (log.found ? "" : " (none yet)")),
                             this);
    where->setObjectName("HistoryFile");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ports = new QComboBox(this);
    m_ports->setObjectName("HistoryPort");
    m_ports->addItem(kAllPorts);
    // A set drops repeated ports and sorts them, so each port appears once after "All ports".
    std::set<std::string> ports;
    for (const UpdateRecord& r : m_records) ports.insert(r.port);
    for (const std::string& p : ports) m_ports->addItem(QString::fromStdString(p));
    // Opens on the port in use only when some record names it; otherwise it stays on "All ports".
    if (ports.count(port)) m_ports->setCurrentText(QString::fromStdString(port));
    m_table = new QTableWidget(this);
    m_table->setObjectName("HistoryTable");
    m_table->setColumnCount(7);
    m_table->setHorizontalHeaderLabels({"Time", "Port", "Kind", "Mode", "Outcome", "Resends", "File"});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel("Port:", this));
    filter->addWidget(m_ports);
    filter->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addLayout(filter);
    layout->addWidget(m_table);
    // Connected only once the combo is filled and the table exists. The `addItem` calls above
    // change the current text, and `Fill` would otherwise run on a null table.
    connect(m_ports, &QComboBox::currentTextChanged, this, [this] { Fill(); });
    Fill();
}

void HistoryDialog::Fill() {
    const std::string port = m_ports->currentText() == kAllPorts ? std::string() : m_ports->currentText().toStdString();
    const std::vector<HistoryRow> rows = HistoryRows(m_records, port);
    // Grows or shrinks the table to the filtered rows. `setItem` below replaces each cell's old
    // item.
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const HistoryRow& row = rows[static_cast<size_t>(i)];
        const std::string cells[] = {row.time, row.port, row.kind, row.mode, row.outcome, std::to_string(row.resends),
                                     row.file};
        // The seven cells follow the order of the header labels set in the constructor.
        for (int column = 0; column < 7; ++column)
            m_table->setItem(i, column, new QTableWidgetItem(QString::fromStdString(cells[column])));
    }
    m_table->resizeColumnsToContents();
}

}  // namespace qxr
