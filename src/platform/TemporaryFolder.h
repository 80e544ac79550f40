#pragma once
// A folder of our own in the system's temporary folder, for files that go with one run: made with
// a name no one else has, readable by its owner only, and removed with everything in it when the
// object goes.
#include <filesystem>
#include <string>
#include <string_view>

namespace qxr {

class TemporaryFolder {
  public:
    // Makes "<namePrefix>-<random>" in the temporary folder; see IsValid.
    explicit TemporaryFolder(std::string_view namePrefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    // Why the folder could not be made.
    const std::string& ErrorText() const { return m_error; }
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    std::string m_error;
};

}  // namespace qxr
