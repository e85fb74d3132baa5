// Helpers shared by the preference store tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "prefs/event_sink.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace velmor::prefs::testing {

// A fresh directory of the test's own, removed afterwards.
class TempDir {
 public:
  // Each try names the directory from two random_device draws; create_directory returns false when
  // the name already exists, so the loop draws again until it makes a new one.
  TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("velmor-prefs-test-" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  // Owner permissions are added back first so remove_all can enter anything a test made read-only;
  // the error_code overloads keep the destructor from throwing.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so two objects never remove the same directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Binary mode returns the bytes as stored, with no newline translation; a file that cannot be
// opened gives an empty string.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view data) {
  // Any existing content is truncated and the bytes are written unchanged.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorting makes the result independent of the order in which the directory lists its entries.
  std::sort(names.begin(), names.end());
  return names;
}

inline bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  // An effective user id of 0 is root; the Windows branch always answers false.
  return ::geteuid() == 0;
#endif
}

// Records what the store emits.
class RecordingSink : public EventSink {
 public:
  void emit_all(std::string_view event, std::string_view payload) override {
    // The views are copied into owned strings because what they point at need not outlive the
    // call.
    events.emplace_back(std::string(event), std::string(payload));
  }
  std::vector<std::pair<std::string, std::string>> events;
};

}  // namespace velmor::prefs::testing
