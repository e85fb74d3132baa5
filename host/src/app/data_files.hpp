#pragma once

#include <filesystem>
#include <vector>

// The host's own files in the application data folder and in a profile's data directory. Pages
// reach files of that folder through the key-value store; these names are never theirs.
namespace velmor::app {

inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kAuthPreferencesFileName = "auth_preferences.json";
inline constexpr const char* kWindowStateFileName = ".window-state.json";
// Held for the life of the process: one process per profile.
inline constexpr const char* kProfileLockFileName = ".velmor-messenger.lock";
// The web view's storage and cache, one per profile.
inline constexpr const char* kWebStorageDirName = "webview";
inline constexpr const char* kProfilesDirName = "profiles";

// The host's own files and folders: those of the profile's data directory and of the folder's
// own (profile-less) data directory, every profile's directory, and the window-state file.
std::vector<std::filesystem::path> protected_paths(const std::filesystem::path& app_data_dir,
                                                   const std::filesystem::path& profile_data_dir);

// The path with "." and ".." resolved and symbolic links of its existing part followed.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// Whether `path` is `root` or lies inside it (both resolved; case-insensitive on Windows).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether `path` reaches one of the host's own files or folders.
bool reaches_protected(const std::filesystem::path& path, const std::vector<std::filesystem::path>& protected_list);

// Temporaries that an interrupted save of the stores left in `dir` (".settings.json.<hex>.tmp"
// and the like): only the stores' own files, only directly in `dir`.
std::vector<std::filesystem::path> stale_store_temporaries(const std::filesystem::path& dir);

}  // namespace velmor::app
