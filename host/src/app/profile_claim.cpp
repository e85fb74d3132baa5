/*
 * Finds the per-user application data folder, derives the profile's directory, and takes a lock
 * file there so only one process uses a profile. claim_profile returns either the claim, whose
 * lock lasts as long as the claim is kept, or an exit code. The exit code comes after the running
 * holder was asked to show itself, or after an error was reported.
 */
#include "app/profile_claim.hpp"

#include <QDir>
#include <QLockFile>

#include <iostream>
#include <system_error>

#include "app/data_files.hpp"
#include "app/instance_channel.hpp"
#include "app/profile.hpp"

namespace velmor::app {

// These are defined here, not in the header, because QLockFile is only forward-declared there, and
// the unique_ptr's destructor needs the complete type.
ProfileClaim::ProfileClaim() = default;
ProfileClaim::ProfileClaim(ProfileClaim&&) noexcept = default;
ProfileClaim& ProfileClaim::operator=(ProfileClaim&&) noexcept = default;
ProfileClaim::~ProfileClaim() = default;

std::optional<std::filesystem::path> app_data_dir_of(const AppIdentity& identity) {
  std::filesystem::path base;
#if defined(_WIN32)
  const QString appdata = qEnvironmentVariable("APPDATA");
  if (appdata.isEmpty()) return std::nullopt;
  base = std::filesystem::path(appdata.toStdWString());
#elif defined(__APPLE__)
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) return std::nullopt;
  base = std::filesystem::path(home.toStdString()) / "Library" / "Application Support";
#else
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
    base = std::filesystem::path(xdg.toStdString());
  } else {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) return std::nullopt;
    base = std::filesystem::path(home.toStdString()) / ".local" / "share";
  }
#endif
  return base / identity.identifier.toStdString();
}

std::variant<ProfileClaim, int> claim_profile(const AppIdentity& identity) {
  ProfileClaim claim;
  claim.name = profile_name_from_environment();
  if (auto dir = app_data_dir_of(identity)) claim.data_dir = profile_data_dir(*dir, claim.name);
  if (!claim.data_dir) return claim;
  const std::filesystem::path& data_dir = *claim.data_dir;
  std::error_code ec;
  // Failure is ignored here: a missing directory makes the lock attempt below fail and take the
  // run-without-lock path.
  std::filesystem::create_directories(data_dir, ec);
  auto lock = std::make_unique<QLockFile>(QString::fromStdU16String((data_dir / kProfileLockFileName).u16string()));
  // A lock left by a process that ended without releasing it is taken over.
  lock->setStaleLockTime(0);
  // A timeout of 0 makes a single attempt without waiting.
  if (lock->tryLock(0)) {
    claim.lock = std::move(lock);
    return claim;
  }
  const QString dir = quoted_path(QString::fromStdU16String(data_dir.u16string()));
  // LockFailedError means another live process holds the lock. Any other error means the folder
  // cannot hold one.
  if (lock->error() == QLockFile::LockFailedError) {
    if (ask_running_instance_to_show(instance_channel_name(data_dir), kSecondStartBudget)) return 0;
    std::cerr << identity.product_name.toStdString() << " is already running with the data directory "
              << dir.toStdString() << ": only one process may use a profile at a time" << std::endl;
    return 101;
  }
  // The folder cannot hold the lock (for example, it is read-only): run without it.
  std::cerr << "Failed to lock the data directory " << dir.toStdString() << std::endl;
  return claim;
}

}  // namespace velmor::app
