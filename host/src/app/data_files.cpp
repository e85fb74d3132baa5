/*
 * Works out which files and folders belong to the host, resolves paths through links and dot
 * components, and tests whether a path falls inside any of them. protected_paths builds the list
 * from the two data directories. reaches_protected runs is_within against each entry, and
 * is_within compares resolved components one at a time. stale_store_temporaries separately scans
 * one directory for leftovers of the stores' write-then-rename saves.
 */
#include "app/data_files.hpp"

#include <algorithm>
#include <cwctype>
#include <system_error>

#include "prefs/crypto.hpp"

namespace velmor::app {

namespace fs = std::filesystem;

std::vector<fs::path> protected_paths(const fs::path& app_data_dir, const fs::path& profile_data_dir) {
  std::vector<fs::path> out;
  // The five names are added under each of the two directories, giving ten entries, then three
  // more follow under the app data folder only.
  for (const fs::path& dir : {app_data_dir, profile_data_dir}) {
    for (const char* name : {kSettingsFileName, kAuthPreferencesFileName, prefs::kEncryptionKeyFileName,
                             kProfileLockFileName, kWebStorageDirName}) {
      out.push_back(dir / name);
    }
  }
  out.push_back(app_data_dir / kProfilesDirName);
  out.push_back(app_data_dir / kWindowStateFileName);
  out.push_back(app_data_dir / (std::string(kWindowStateFileName) + ".lock"));
  return out;
}

fs::path resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // If absolute fails, the path is used as given, relative or not.
  if (ec) p = path;
  // A link whose target does not exist yet (writing through it would create the target) is
  // followed by hand: the library only resolves what exists.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  fs::path resolved = fs::weakly_canonical(p, ec);
  // If weakly_canonical fails, only lexical clean-up is done and no links are followed.
  if (ec) resolved = p.lexically_normal();
  return resolved;
}

namespace {
bool same_component(const fs::path& a, const fs::path& b) {
#if defined(_WIN32)
  const auto& x = a.native();
  const auto& y = b.native();
  return x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](wchar_t l, wchar_t r) { return std::towlower(l) == std::towlower(r); });
#else
  return a == b;
#endif
}
}  // namespace

bool is_within(const fs::path& path, const fs::path& root) {
  const fs::path p = resolved_path(path);
  const fs::path r = resolved_path(root);
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    // A trailing separator of the root is an empty last component.
    if (ri->empty() && std::next(ri) == r.end()) return true;
    // Running out of path components before the root ends means the path is above the root, not
    // inside it.
    if (pi == p.end() || !same_component(*pi, *ri)) return false;
  }
  return true;
}

bool reaches_protected(const fs::path& path, const std::vector<fs::path>& protected_list) {
  return std::any_of(protected_list.begin(), protected_list.end(),
                     [&](const fs::path& root) { return is_within(path, root); });
}

std::vector<fs::path> stale_store_temporaries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // The stores write "." + name + "." + random hex + ".tmp" beside the file, then rename it.
    for (const char* store : {kSettingsFileName, kAuthPreferencesFileName, prefs::kEncryptionKeyFileName}) {
      const std::string prefix = std::string(".") + store + ".";
      // The size test requires at least one character between the prefix and the ".tmp" suffix;
      // entries that are not regular files, or whose type check fails, are skipped.
      if (name.size() > prefix.size() + 4 && name.rfind(prefix, 0) == 0 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0 && entry.is_regular_file(ec)) {
        out.push_back(entry.path());
      }
    }
  }
  return out;
}

}  // namespace velmor::app
