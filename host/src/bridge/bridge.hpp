#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace velmor::app {
class WebWindow;
}

namespace velmor::bridge {

class Endpoint;

// Who is calling: the label of the window whose page made the call.
struct CallContext {
  QString label;
  QPointer<app::WebWindow> window;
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
  Endpoint(app::WebWindow* window, Dispatcher dispatcher, QObject* parent = nullptr);

  // Called by the page: one reply per id follows through `reply`.
  Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);
  // Called by the page: one chunk of bytes as base64 text, outside any JSON arguments (empty
  // `upload_id`: a new upload). It is the byte channel's append operation, dispatched under that
  // operation's name, so it passes the same origin and capability checks as a call of it.
  Q_INVOKABLE void upload(int id, const QString& upload_id, const QString& base64);

  QString label() const;

 signals:
  void reply(int id, bool ok, const QString& payload_json);
  // An app-wide or targeted event; the page hands it to its listeners of that name.
  void event(const QString& name, const QString& payload_json);

 private:
  QPointer<app::WebWindow> window_;
  Dispatcher dispatcher_;
};

QString to_json_text(const QJsonValue& value);

}  // namespace velmor::bridge
