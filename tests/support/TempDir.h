/*
 * Gives each test a fresh folder as its current directory. The constructor remembers the old
 * current directory, makes a new folder with MakeTempFolder and switches into it. The destructor
 * switches back before deleting the folder. Write and Read take names relative to that folder.
 */
#pragma once
// A fresh temporary folder made the current directory for one test, restored afterwards:
// config.ini and tempHex.txt live in the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TempFolder.h"

namespace qxr::test {

class TempDir {
public:
    // Members are initialised in declaration order, so the old directory is read before the new
    // folder is entered.
    TempDir() : m_previous(std::filesystem::current_path()), m_path(MakeTempFolder("qxr-test-")) {
        std::filesystem::current_path(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overloads keep the destructor from throwing; errors are ignored.
        std::filesystem::current_path(m_previous, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    std::filesystem::path Write(const std::string& name, const std::string& content) const {
        std::filesystem::path file = m_path / name;
        // Missing parent folders are created, so a name such as "a/b.txt" works; an existing file
        // is overwritten.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(m_path / name, std::ios::binary);
        // A missing file reads as an empty string, because the failed stream yields no characters.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

}  // namespace qxr::test
