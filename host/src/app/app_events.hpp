#pragma once

#include <QString>

#include "app/framework.hpp"
#include "prefs/event_sink.hpp"

namespace velmor::app {

// The settings store's events go to every window. Used on the main thread.
class AppEventSink final : public prefs::EventSink {
 public:
  explicit AppEventSink(App& app) : app_(app) {}
  void emit_all(std::string_view event, std::string_view json_payload) override {
    app_.emit_all(QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size())),
                  QString::fromUtf8(json_payload.data(), static_cast<qsizetype>(json_payload.size())));
  }

 private:
  App& app_;
};

}  // namespace velmor::app
