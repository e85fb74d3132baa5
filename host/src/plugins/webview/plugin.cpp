// Windows with a page of the program, opened by a page ("plugin:webview|create_webview_window").
#include "plugins/plugins.hpp"
#include "plugins/window/window.hpp"

namespace velmor::plugins {
namespace {

class WebviewPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("webview"); }
  std::optional<QString> build(app::App& app) override {
    app_ = &app;
    return std::nullopt;
  }

  // The label of the call names the new window, not a window it acts on.
  std::vector<app::PluginOperation> operations() override {
    return {{{QStringLiteral("create_webview_window")},
             [this](const bridge::CallContext& ctx, const QString&, const QJsonObject& args, bridge::Responder r) {
               create_window_for_page(*app_, ctx, args, r, false);
             }}};
  }

 private:
  app::App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<app::Plugin> webview() { return std::make_unique<WebviewPlugin>(); }

}  // namespace velmor::plugins
