#pragma once
// A config.ini of its own in a fresh temporary folder for each test, and its bytes as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempFolder.h"

namespace qxr::test {

class ConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempFolder("qxr-config-");
        path = (dir / "config.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::string Contents() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path dir;
    std::string path;
};

}  // namespace qxr::test
