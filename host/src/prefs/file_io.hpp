// File helpers of the stores: whole-file reads and crash-safe whole-file
// replacement, with the system's error messages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "prefs/result.hpp"

namespace velmor::prefs {

// "<system message> (os error <code>)".
std::string os_error_text(const std::error_code& ec);

// Whether metadata of `path` can be read (the stores treat anything else as
// "no file").
bool path_exists(const std::filesystem::path& path);

// The whole file as bytes. Error: the system's message.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates `dir` and every missing parent; an existing directory is fine.
// Error: the system's message.
Status make_directories(const std::filesystem::path& dir);

struct WriteOptions {
  // Permission bits of a new file on POSIX systems (before the umask).
  unsigned mode = 0666;
  // Keep the permission bits of the file being replaced.
  bool keep_existing_mode = true;
};

// Replaces `path` by `data` so that the file holds either the old or the new
// contents at any moment: the bytes go to a temporary file in the same
// directory, are flushed to the disk, and the temporary file is renamed over
// `path`. An existing file that cannot be opened for writing (read-only) is
// left alone and reported. Error: the system's message.
Status write_file_atomic(const std::filesystem::path& path, std::string_view data, WriteOptions options = {});

}  // namespace velmor::prefs
