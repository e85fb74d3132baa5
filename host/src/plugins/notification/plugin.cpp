// Desktop notifications: org.freedesktop.Notifications over the session bus on Linux, the tray
// icon's message elsewhere.
#include <QCoreApplication>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QThread>

#if defined(QT_DBUS_LIB)
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#endif

#include "app/tray.hpp"
#include "plugins/notification/notification.hpp"
#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

// Implements NotificationService over D-Bus where Qt has D-Bus and the build is not Windows, and
// through the tray icon otherwise; app_ is used only in the tray branch.
class DesktopNotifications final : public NotificationService {
 public:
  explicit DesktopNotifications(app::App& app) : app_(app) {}

  std::optional<QString> show(const QString& title, const QString& body, const QString& sound) override {
#if defined(QT_DBUS_LIB) && !defined(_WIN32)
    Q_UNUSED(app_);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Fails with the bus's last error when no session bus is reachable.
    if (!bus.isConnected()) return QStringLiteral("no session bus: %1").arg(bus.lastError().message());
    QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                                 QStringLiteral("/org/freedesktop/Notifications"),
                                 QStringLiteral("org.freedesktop.Notifications"), bus);
    QVariantMap hints;
    // An empty sound adds no hint. "default" maps to the sound theme name message-new-instant, and
    // any other value passes through as the sound name.
    if (!sound.isEmpty()) hints.insert(QStringLiteral("sound-name"), sound == QLatin1String("default")
                                                                          ? QStringLiteral("message-new-instant")
                                                                          : sound);
    // Notify arguments per the freedesktop spec: application name, replaces id 0 for a new
    // notification, no icon, summary, body, no actions, hints, and -1 to let the server pick the
    // timeout.
    QDBusReply<uint> reply =
        notifications.call(QStringLiteral("Notify"), QCoreApplication::applicationName(), uint(0), QString(), title, body,
                           QStringList(), hints, int(-1));
    // A D-Bus error reply becomes the failure text.
    if (!reply.isValid()) return reply.error().message();
    return std::nullopt;
#else
    Q_UNUSED(sound);
    std::optional<QString> error;
    // The tray is reached only from the GUI thread. error is captured by reference and filled when
    // no tray icon is registered.
    auto work = [&] {
      auto tray = app_.state<app::Tray>();
      if (!tray || !tray->icon()) {
        error = QStringLiteral("no tray icon to show the message");
        return;
      }
      tray->icon()->showMessage(title, body, QSystemTrayIcon::Information);
    };
    // Runs directly on the GUI thread, because a blocking queued call to its own thread would
    // never return. From any other thread it blocks until work has finished, so error is set
    // before it is returned.
    if (QThread::currentThread() == qApp->thread()) {
      work();
    } else {
      QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
    }
    return error;
#endif
  }

 private:
  // Held by reference, so the App must outlive the service.
  app::App& app_;
};

class NotificationPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("notification"); }
  std::optional<QString> build(app::App& app) override {
    // Registered with the App as shared NotificationService state; the plug-in keeps its own
    // pointer for notify.
    service_ = std::make_shared<DesktopNotifications>(app);
    app.manage<NotificationService>(service_);
    return std::nullopt;
  }

  // All held by "notification:default".
  std::vector<app::PluginOperation> operations() override {
    return {
        {{QStringLiteral("is_permission_granted"), true},
         [](const bridge::CallContext&, const QString&, const QJsonObject&, bridge::Responder r) { r.resolve(true); }},
        {{QStringLiteral("request_permission"), true},
         [](const bridge::CallContext&, const QString&, const QJsonObject&, bridge::Responder r) {
           r.resolve(QStringLiteral("granted"));
         }},
        {{QStringLiteral("notify"), true},
         [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
           // A missing body or sound reads as an empty string, and an empty sound means no sound
           // hint.
           const QJsonObject o = args.value(QLatin1String("options")).toObject();
           const QString title = o.value(QLatin1String("title")).toString();
           if (title.isEmpty()) return r.reject(QStringLiteral("a notification needs a `title`"));
           if (auto e = service_->show(title, o.value(QLatin1String("body")).toString(),
                                       o.value(QLatin1String("sound")).toString())) {
             return r.reject(QStringLiteral("Failed to show notification: ") + *e);
           }
           r.resolve(QJsonValue::Null);
         }},
    };
  }

 private:
  std::shared_ptr<DesktopNotifications> service_;
};

}  // namespace

std::unique_ptr<app::Plugin> notification() { return std::make_unique<NotificationPlugin>(); }

}  // namespace velmor::plugins
