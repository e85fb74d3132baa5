#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace velmor::app {

// The profile chosen at start through VELMOR_PROFILE, or none.
struct ProfileState {
  std::optional<QString> name;
};

// The profile name from the environment: set and valid Unicode (even when empty), else none.
std::optional<QString> profile_name_from_environment();
// The directory of a profile's stores: the data directory itself without a profile, else its
// "profiles" joined with the name (joined by the platform's rules, without any check of the name).
std::filesystem::path profile_data_dir(const std::filesystem::path& app_data_dir, const std::optional<QString>& profile);
// A path in double quotes with backslashes doubled, quotes escaped and control characters as escapes.
QString quoted_path(const QString& path);

}  // namespace velmor::app
