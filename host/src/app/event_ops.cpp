// App-wide events: delivery to every window or to one, and the event operations of pages.
#include "app/framework.hpp"
#include "app/framework_components.hpp"
#include "bridge/host_events.hpp"

namespace velmor::app {

namespace {
// Returns the rejection text for names that bridge::is_host_event reserves, or nothing when a page
// may emit the name.
std::optional<QString> refuse_host_event(const QString& name) {
  if (!bridge::is_host_event(name)) return std::nullopt;
  return QStringLiteral("the event \"%1\" is raised by the host only: pages may not emit it").arg(name);
}

// Events: pages listen by name; the host delivers every event to every window and the page hands it
// to its own listeners of that name.
class EventComponent final : public Plugin {
 public:
  QString name() const override { return QStringLiteral("event"); }
  // Only stores the app pointer; emit and emit_to dereference it, so build must run before either
  // is called.
  std::optional<QString> build(App& app) override {
    app_ = &app;
    return std::nullopt;
  }

  std::vector<PluginOperation> operations() override {
    auto op = [](const char* name, Operation body) {
      // Every operation of this component is marked as part of the default set.
      return PluginOperation{{QLatin1String(name), /*in_default_set=*/true}, std::move(body)};
    };
    return {
        op("listen",
           [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
             if (!args.value(QLatin1String("event")).isString()) {
               r.reject(QStringLiteral("invalid args `event` for command `listen`: expected a string"));
               return;
             }
             // Ids count up from 1 across all names and windows; the host keeps no listener list,
             // since delivery goes to every window anyway.
             r.resolve(++next_id_);
           }),
        op("unlisten", [](const bridge::CallContext&, const QString&, const QJsonObject&,
                          bridge::Responder r) { r.resolve(QJsonValue::Null); }),
        op("emit",
           [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
             const QJsonValue event = args.value(QLatin1String("event"));
             if (!event.isString()) {
               r.reject(QStringLiteral("invalid args `event` for command `emit`: expected a string"));
               return;
             }
             // Refused before delivery, so a page cannot raise an event name reserved for the
             // host.
             if (auto refusal = refuse_host_event(event.toString())) return r.reject(*refusal);
             // The payload is turned into JSON text once and the same text goes to every window; a
             // missing payload is still converted.
             app_->emit_all(event.toString(), bridge::to_json_text(args.value(QLatin1String("payload"))));
             r.resolve(QJsonValue::Null);
           }),
        op("emit_to",
           [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
             const QJsonValue event = args.value(QLatin1String("event"));
             const QJsonValue target = args.value(QLatin1String("target"));
             if (!event.isString() || !target.isString()) {
               r.reject(QStringLiteral("invalid args for command `emit_to`: expected `target` and `event` strings"));
               return;
             }
             if (auto refusal = refuse_host_event(event.toString())) return r.reject(*refusal);
             // An unknown target label is not an error: no window is found and the call still
             // resolves null.
             app_->emit_to(target.toString(), event.toString(),
                           bridge::to_json_text(args.value(QLatin1String("payload"))));
             r.resolve(QJsonValue::Null);
           }),
    };
  }

 private:
  App* app_ = nullptr;
  int next_id_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> event_component() { return std::make_unique<EventComponent>(); }

void App::emit_all(const QString& name, const QString& payload_json) {
  // windows() leaves out entries whose window is already gone.
  for (WebWindow* w : windows()) w->deliver_event(name, payload_json);
}

void App::emit_to(const QString& label, const QString& name, const QString& payload_json) {
  if (WebWindow* w = window(label)) w->deliver_event(name, payload_json);
}

}  // namespace velmor::app
