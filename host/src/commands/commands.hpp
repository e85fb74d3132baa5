#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmor::commands {

// ---- conversation windows ----
// Percent-encoded form of a name: the UTF-8 bytes that are ASCII letters, digits or "-._~" stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
QString percent_encode(const QString& text);

struct ChatWindowRequest {
  QString label;
  QString url;
  QString title;
};
ChatWindowRequest chat_window_request(const QString& dialog_window, const std::optional<QString>& contact_name);

// ---- sounds ----
// The file of a sound type, or nothing for a type outside the table (matched exactly).
std::optional<QString> sound_file_for_type(const QString& sound_type);
// Clamped to 0..1, then widened to a double of equal value.
double clamp_volume(float volume);

// ---- files ----
// A non-empty name that is not "." or ".." and holds neither "/" nor "\" nor ":".
bool is_plain_file_name(const QString& name);
// The user's Downloads folder (created when missing), or the cause of the failure.
struct DirResult {
  std::optional<std::filesystem::path> dir;
  QString error;
};
DirResult downloads_dir();
// Where received files go: the folder chosen in the settings (a full path, created when missing), else
// the Downloads folder.
DirResult download_folder(const QString& chosen);
// Saves begin as a hidden temporary file of this prefix in the target's folder (never a name a
// saved file takes: those are the sender's names and their numbered forms).
inline constexpr const char* kSaveTemporaryPrefix = ".velmor-save-";
// The web view writes a download to its file name plus this until it is whole.
inline constexpr const char* kWebViewPartSuffix = ".download";
// A save or a download still under way writes its temporary file all the time; one untouched for this
// long was left by a process that stopped (a crash) before it could rename or remove it.
inline constexpr std::chrono::hours kStaleSaveAge{24};
// The temporary files that a stopped save or download left directly in `dir`: regular files of our own
// names only (kSaveTemporaryPrefix, letters and digits, kWebViewPartSuffix or nothing), last written
// before `written_before`.
std::vector<std::filesystem::path> stale_save_temporaries(const std::filesystem::path& dir,
                                                          std::filesystem::file_time_type written_before);
// Removes the stale temporary files (older than kStaleSaveAge) of the folders saves go to: the chosen
// download folder (when it is a full path) and the Downloads folder. No folder is created for it.
void sweep_stale_save_temporaries(const QString& chosen_download_folder);
// What save_file does when the name is taken.
enum class SaveMode {
  // The file of that name is replaced as a whole: the bytes go to a temporary file beside it,
  // which is then renamed over the name, so a symbolic link of that name is replaced, never
  // followed, and a reader never sees a half-written file.
  Replace,
  // An existing file is kept and the bytes take the first free name, as browsers name a second
  // download: "small.bin", "small (1).bin", "small (2).bin", ... The bytes are written to a
  // temporary file first, which then takes the name (see move_to_free_name).
  FreeName,
};
// The name `filename` takes as its `n`-th alternative: " (n)" before the extension.
QString numbered_file_name(const QString& filename, int n);
// Writes the whole file; the full path or "Failed to ..." error text.
struct SaveResult {
  QString path;
  QString error;
};
SaveResult save_file(const QByteArray& data, const QString& filename, SaveMode mode = SaveMode::Replace);
// Gives the whole file `written` (in `dir`) the first free one of `filename`'s names, as FreeName
// does: each name is taken only when nothing has it, in one step of the system, so two saves at
// once never take the same one and no name the user sees ever holds a part of a file. On failure
// `written` is removed.
SaveResult move_to_free_name(const std::filesystem::path& written, const std::filesystem::path& dir, const QString& filename);
// The most that read_file_bytes hands over: the largest file a page may send (100 MiB).
inline constexpr qsizetype kMaxReadFileBytes = qsizetype(100) * 1024 * 1024;
// The bytes of a regular file of at most kMaxReadFileBytes, or the
// "Failed to read file '<path>': <cause>" text.
struct ReadResult {
  QByteArray data;
  QString error;
  bool ok = false;
};
ReadResult read_file_bytes(const QString& path);

}  // namespace velmor::commands
