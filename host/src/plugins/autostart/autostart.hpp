#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

namespace velmor::plugins {

// Start with the system for the current user (shared state registered by the autostart plug-in).
// Linux: an XDG autostart entry; Windows: the per-user Run key. Thread-safe.
class AutostartService {
 public:
  AutostartService(QString app_name, QString executable, QStringList launch_args);

  std::optional<QString> enable();
  std::optional<QString> disable();
  bool is_enabled() const;

  // Linux: the entry's path and its text.
  std::filesystem::path entry_path() const;
  QString entry_text() const;
  QString command_line() const;

 private:
  QString app_name_;
  QString executable_;
  QStringList launch_args_;
};

}  // namespace velmor::plugins
