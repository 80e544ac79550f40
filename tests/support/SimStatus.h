#pragma once
// What a test reads of a qxr-devsim run: the example images by name, and the simulator's counters.
#include <map>
#include <sstream>
#include <string>

#include "TestPaths.h"

namespace qxr::test {

inline std::string ExamplePath(const std::string& name) { return (SourceDir() / "examples" / name).string(); }

// The simulator's counters at exit, key=value lines.
class SimStatus {
  public:
    SimStatus() = default;
    explicit SimStatus(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) m_values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    bool Empty() const { return m_values.empty(); }
    std::string Text(const std::string& key) const {
        auto it = m_values.find(key);
        return it == m_values.end() ? "<missing " + key + ">" : it->second;
    }
    long Count(const std::string& key) const {
        auto it = m_values.find(key);
        return it == m_values.end() ? -1 : std::stol(it->second);
    }

  private:
    std::map<std::string, std::string> m_values;
};

}  // namespace qxr::test
