// The byte channel: bytes for a page are served once from the application's scheme, and bytes
// from a page arrive as base64 chunks (outside any JSON arguments).
#include <QBuffer>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestJob>

#include "app/framework.hpp"
#include "assets/scheme_handler.hpp"
#include "bridge/bytes.hpp"

namespace velmor::app {

void App::upload_chunk(const bridge::CallContext& ctx, const QString& upload_id, const QString& base64,
                       bridge::Responder responder) {
  if (ctx.window && ctx.window->page() && !is_own_origin(ctx.window->page()->url())) {
    responder.reject(QStringLiteral("uploads not allowed: the page is not one of the program's pages"));
    return;
  }
  auto uploads = state<bridge::ByteUploads>();
  auto result = uploads->append(upload_id, base64);
  if (!result.error.isEmpty()) {
    responder.reject(result.error);
  } else {
    responder.resolve(result.id);
  }
}

void App::register_byte_channel() {
  auto blobs = std::make_shared<bridge::BlobStore>();
  auto uploads = std::make_shared<bridge::ByteUploads>();
  manage(blobs);
  manage(uploads);
  // Host -> page: each blob is served once, then forgotten.
  scheme_->add_route(QLatin1String(bridge::kBlobPathPrefix), [blobs](const QString& path, QWebEngineUrlRequestJob* job) {
    auto data = blobs->take(path.mid(int(qstrlen(bridge::kBlobPathPrefix))));
    if (!data) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return true;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(std::move(*data));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("application/octet-stream"), buffer);
    return true;
  });
  // Page -> host: base64 chunks appended to an upload that a later call names.
  add_operation(QStringLiteral("plugin:bytes|append"),
                [uploads](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  const QString id = args.value(QLatin1String("id")).toString();
                  const QJsonValue data = args.value(QLatin1String("data"));
                  if (!data.isString()) {
                    r.reject(QStringLiteral("invalid args `data` for command `append`: expected a base64 string"));
                    return;
                  }
                  auto result = uploads->append(id, data.toString());
                  if (!result.error.isEmpty()) {
                    r.reject(result.error);
                  } else {
                    r.resolve(result.id);
                  }
                });
  add_operation(QStringLiteral("plugin:bytes|discard"),
                [uploads](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  uploads->discard(args.value(QLatin1String("id")).toString());
                  r.resolve(QJsonValue::Null);
                });
}

}  // namespace velmor::app
