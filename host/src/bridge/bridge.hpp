#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::bridge {

class Endpoint;

// What the bridge knows of the window whose page calls: its label and the address of its page.
class CallerWindow {
 public:
  virtual QString caller_label() const = 0;
  // None while the window has no page.
  virtual std::optional<QUrl> page_address() const = 0;

 protected:
  ~CallerWindow() = default;
};

// Who is calling: the label of the window whose page made the call, and that window.
struct CallContext {
  QString label;
  // The window as an object, so that a call which outlives it sees it gone.
  QPointer<QObject> window_object;
  const CallerWindow* caller = nullptr;

  // The calling window while it exists, else null.
  const CallerWindow* window() const { return window_object ? caller : nullptr; }
};

// Answers one call exactly once, from any thread; later answers are ignored. The reply is
// delivered on the main thread, to the page that made the call.
class Responder {
 public:
  Responder(QPointer<Endpoint> endpoint, int call_id);

  void resolve(const QJsonValue& value) const;
  void resolve_json(const QString& json_text) const;  // an already serialised JSON value
  void reject(const QString& error) const;
  bool answered() const { return state_->done.load(); }

 private:
  void send(bool ok, QString payload) const;
  struct State {
    std::atomic<bool> done{false};
  };
  QPointer<Endpoint> endpoint_;
  int call_id_;
  std::shared_ptr<State> state_;
};

// Handles one call by name with its JSON object of arguments.
using Dispatcher = std::function<void(const CallContext&, const QString& name, const QJsonObject& args, Responder)>;

// The object each page reaches through the web channel as "velmor".
class Endpoint : public QObject {
  Q_OBJECT
 public:
  // `window` is the calling window, `window_object` the same window as an object.
  Endpoint(const CallerWindow* window, QObject* window_object, Dispatcher dispatcher, QObject* parent = nullptr);

  // Called by the page: one reply per id follows through `reply`.
  Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);
  // Called by the page: one chunk of bytes as base64 text, outside any JSON arguments (empty
  // `upload_id`: a new upload). It is the byte channel's append operation, dispatched under that
  // operation's name, so it passes the same origin and capability checks as a call of it.
  Q_INVOKABLE void upload(int id, const QString& upload_id, const QString& base64);

  // Called by the page once it has drawn its controls (keys kept for it since its window opened may come),
  // and after a double click that opened no window (keys kept in case it did come back).
  Q_INVOKABLE void page_input_ready() { emit input_ready(); }

  QString label() const;

 signals:
  void input_ready();
  void reply(int id, bool ok, const QString& payload_json);
  // An app-wide or targeted event; the page hands it to its listeners of that name.
  void event(const QString& name, const QString& payload_json);

 private:
  CallContext context() const;

  const CallerWindow* window_;
  QPointer<QObject> window_object_;
  Dispatcher dispatcher_;
};

QString to_json_text(const QJsonValue& value);

}  // namespace velmor::bridge
