// A process's claim on its profile, made before the profile's web storage opens: one process per
// profile. A later start of a profile that a running process holds asks that process to show its
// main window and ends.
#pragma once

#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "app/context.hpp"

class QLockFile;

namespace velmor::app {

struct ProfileClaim {
  std::optional<QString> name;
  // None when the application data folder is unknown.
  std::optional<std::filesystem::path> data_dir;
  // None when the folder cannot hold a lock (read-only, say): the process runs without it.
  std::unique_ptr<QLockFile> lock;

  ProfileClaim();
  ProfileClaim(ProfileClaim&&) noexcept;
  ProfileClaim& operator=(ProfileClaim&&) noexcept;
  ~ProfileClaim();
};

// How long a second start waits for the running process to answer.
inline constexpr std::chrono::milliseconds kSecondStartBudget{2000};

// The per-user application data folder named by the identifier (shared by all profiles).
std::optional<std::filesystem::path> app_data_dir_of(const AppIdentity& identity);

// Claims the profile chosen through VELMOR_PROFILE. A lock left by a process that ended is taken
// over. When a running process holds the profile, that process is asked to show its main window
// and the result is this start's exit code: 0 once it answered within kSecondStartBudget, else
// 101 after saying on standard error that the profile is in use.
std::variant<ProfileClaim, int> claim_profile(const AppIdentity& identity);

}  // namespace velmor::app
