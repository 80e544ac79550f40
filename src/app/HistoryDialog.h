#pragma once
// The History view: the records of past updates in the data folder, newest first, with the file
// they come from named, so a technician knows where the window and qxr-flash keep them.
#include <QDialog>
#include <filesystem>
#include <string>
#include <vector>

#include "record/UpdateRecord.h"

class QComboBox;
class QTableWidget;

namespace qxr {

struct HistoryRow {
    std::string time;  // local, to the second
    std::string port;
    std::string kind;
    std::string mode;     // "passive" or "online"
    std::string outcome;  // as qxr-flash log says it
    int resends = 0;
    std::string file;  // the HEX file's name
};

// The rows of `records`, newest first; only those of `port` unless it is empty.
std::vector<HistoryRow> HistoryRows(std::vector<UpdateRecord> records, const std::string& port);

class HistoryDialog : public QDialog {
    Q_OBJECT

  public:
    // Opens filtered by `port` (the port in use) when it has records, else on every port.
    HistoryDialog(const std::filesystem::path& folder, const std::string& port, QWidget* parent = nullptr);

    QTableWidget* Table() const { return m_table; }
    QComboBox* PortFilter() const { return m_ports; }

  private:
    void Fill();

    std::vector<UpdateRecord> m_records;
    QComboBox* m_ports = nullptr;
    QTableWidget* m_table = nullptr;
};

}  // namespace qxr
