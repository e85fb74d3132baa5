#include "app/run.hpp"

namespace velmor::app {

void dispatch_app_command(const bridge::CallContext& /*ctx*/, const QString& name, const QJsonObject& /*args*/,
                          bridge::Responder responder) {
  responder.reject(QStringLiteral("command %1 not found").arg(name));
}

}  // namespace velmor::app
