/*
 * Carries calls from a page's Endpoint to the dispatcher, and their answers back. invoke parses
 * the argument text into an object and hands it, with the caller's context and a Responder for the
 * call id, to the dispatcher. upload dispatches one base64 chunk under the byte channel's append
 * operation name. A Responder answers at most once; the answer is queued to the main thread, where
 * reply is emitted only if the endpoint still exists.
 */
#include "bridge/bridge.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>

#include "bridge/bytes.hpp"
#include "bridge/capabilities.hpp"

namespace velmor::bridge {

QString to_json_text(const QJsonValue& value) {
  // QJsonDocument wraps only arrays and objects; wrap scalars in an array and cut it off.
  if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isUndefined()) return QStringLiteral("null");
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  // A scalar's compact array text is "[value]", so dropping the first and last characters leaves
  // the value's own JSON: ["hi"] gives "hi" with its quotes.
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

Responder::Responder(QPointer<Endpoint> endpoint, int call_id)
    : endpoint_(std::move(endpoint)), call_id_(call_id), state_(std::make_shared<State>()) {}

void Responder::resolve(const QJsonValue& value) const { send(true, to_json_text(value)); }

void Responder::resolve_json(const QString& json_text) const { send(true, json_text); }

void Responder::reject(const QString& error) const { send(false, to_json_text(QJsonValue(error))); }

void Responder::send(bool ok, QString payload) const {
  // exchange sets the flag and returns its old value in one atomic step, so when two threads
  // answer at once only one goes on. Copies of a Responder share the flag through state_.
  if (state_->done.exchange(true)) return;
  // Answers may come from a worker thread, while the page's window may be closing on the main
  // thread: whether the endpoint still exists is asked on the main thread only.
  QCoreApplication* main = QCoreApplication::instance();
  if (!main) return;
  const int id = call_id_;
  QPointer<Endpoint> guard = endpoint_;
  QMetaObject::invokeMethod(
      main,
      [guard, id, ok, payload = std::move(payload)] {
        if (Endpoint* target = guard.data()) emit target->reply(id, ok, payload);
      },
      Qt::QueuedConnection);
}

Endpoint::Endpoint(const CallerWindow* window, QObject* window_object, Dispatcher dispatcher, QObject* parent)
    : QObject(parent), window_(window), window_object_(window_object), dispatcher_(std::move(dispatcher)) {}

CallContext Endpoint::context() const { return CallContext{label(), window_object_, window_}; }

void Endpoint::upload(int id, const QString& upload_id, const QString& base64) {
  const QJsonObject args{{QStringLiteral("id"), upload_id}, {QStringLiteral("data"), base64}};
  dispatcher_(context(), operation_name(QLatin1String(kBytesComponent), QLatin1String(kAppendOperation)), args,
              Responder(this, id));
}

// The label is empty once the window object is gone, so a call made as its window closes carries
// no label to the capability checks.
QString Endpoint::label() const { return window_object_ && window_ ? window_->caller_label() : QString(); }

void Endpoint::invoke(int id, const QString& command, const QString& args_json) {
  Responder responder(this, id);
  QJsonObject args;
  if (!args_json.isEmpty()) {
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(args_json.toUtf8(), &error);
    // An empty text skips parsing and leaves the arguments empty. Parse errors and non-object
    // documents such as arrays are rejected before the dispatcher runs.
    if (error.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isNull())) {
      responder.reject(QStringLiteral("invalid args for command %1: expected a JSON object").arg(command));
      return;
    }
    args = doc.object();
  }
  dispatcher_(context(), command, args, responder);
}

}  // namespace velmor::bridge
