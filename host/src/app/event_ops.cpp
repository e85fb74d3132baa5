// App-wide events: delivery to every window or to one, and the event operations of pages.
#include "app/framework.hpp"
#include "bridge/host_events.hpp"

namespace velmor::app {

namespace {
std::optional<QString> refuse_host_event(const QString& name) {
  if (!bridge::is_host_event(name)) return std::nullopt;
  return QStringLiteral("the event \"%1\" is raised by the host only: pages may not emit it").arg(name);
}
}  // namespace

void App::emit_all(const QString& name, const QString& payload_json) {
  for (WebWindow* w : windows()) w->deliver_event(name, payload_json);
}

void App::emit_to(const QString& label, const QString& name, const QString& payload_json) {
  if (WebWindow* w = window(label)) w->deliver_event(name, payload_json);
}

void App::register_event_operations() {
  // Events: pages listen by name; the host delivers every event to every window and the page
  // hands it to its own listeners of that name.
  auto next_id = std::make_shared<int>(0);
  add_operation(QStringLiteral("plugin:event|listen"),
                [next_id](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  if (!args.value(QLatin1String("event")).isString()) {
                    r.reject(QStringLiteral("invalid args `event` for command `listen`: expected a string"));
                    return;
                  }
                  r.resolve(++*next_id);
                });
  add_operation(QStringLiteral("plugin:event|unlisten"),
                [](const bridge::CallContext&, const QString&, const QJsonObject&, bridge::Responder r) {
                  r.resolve(QJsonValue::Null);
                });
  add_operation(QStringLiteral("plugin:event|emit"),
                [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  const QJsonValue event = args.value(QLatin1String("event"));
                  if (!event.isString()) {
                    r.reject(QStringLiteral("invalid args `event` for command `emit`: expected a string"));
                    return;
                  }
                  if (auto refusal = refuse_host_event(event.toString())) return r.reject(*refusal);
                  emit_all(event.toString(), bridge::to_json_text(args.value(QLatin1String("payload"))));
                  r.resolve(QJsonValue::Null);
                });
  add_operation(QStringLiteral("plugin:event|emit_to"),
                [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  const QJsonValue event = args.value(QLatin1String("event"));
                  const QJsonValue target = args.value(QLatin1String("target"));
                  if (!event.isString() || !target.isString()) {
                    r.reject(QStringLiteral("invalid args for command `emit_to`: expected `target` and `event` strings"));
                    return;
                  }
                  if (auto refusal = refuse_host_event(event.toString())) return r.reject(*refusal);
                  emit_to(target.toString(), event.toString(), bridge::to_json_text(args.value(QLatin1String("payload"))));
                  r.resolve(QJsonValue::Null);
                });
}

}  // namespace velmor::app
