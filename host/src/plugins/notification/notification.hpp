#pragma once

#include <QString>

#include <optional>

namespace velmor::plugins {

// Desktop notifications (shared state registered by the notification plug-in). Thread-safe.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Shows one notification; the cause of a failure.
  virtual std::optional<QString> show(const QString& title, const QString& body, const QString& sound) = 0;
  // Desktop notifications need no permission.
  QString permission_state() const { return QStringLiteral("Granted"); }
};

}  // namespace velmor::plugins
