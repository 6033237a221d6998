// A fresh folder per test under the system's temporary folder, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace host_test {

// The constructor derives a path from the running test and empties it, the helpers work inside it,
// and the destructor deletes it with its contents.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // Null outside a running test, so construct this only within one.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized names contain slashes: "Suite/0.Case" becomes "Suite_0.Case", one folder
    // instead of nested ones.
    for (char &c : name)
      if (c == '/') c = '_';
    path = std::filesystem::temp_directory_path() /
           ("tautskin-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string &name) const { return (path / name).string(); }
  std::string write(const std::string &name, const std::string &content) const {
    // The temporary stream closes at the end of this statement, before the path is returned.
    std::ofstream(file(name), std::ios::binary) << content;
    return file(name);
  }
  size_t entryCount() const {
    return size_t(std::distance(std::filesystem::directory_iterator(path),
                                std::filesystem::directory_iterator()));
  }
};

// A file that cannot be opened reads as an empty string.
inline std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace host_test
