#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class MicRecorderPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("mic-recorder"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<app::Plugin> mic_recorder() { return std::make_unique<MicRecorderPlugin>(); }

}  // namespace velmor::plugins
