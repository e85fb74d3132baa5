// The byte channel: bytes for a page are served once from the application's scheme, and bytes
// from a page arrive as base64 chunks (outside any JSON arguments).
#include <QBuffer>
#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineUrlRequestJob>

#include "app/framework.hpp"
#include "app/framework_components.hpp"
#include "assets/scheme_handler.hpp"
#include "bridge/bytes.hpp"

namespace velmor::app {
namespace {

// How often the stores drop what nobody came back for, so that memory is given back even when
// no further call arrives.
constexpr std::chrono::seconds kExpirySweep{30};

class ByteChannel final : public Plugin {
 public:
  QString name() const override { return QLatin1String(bridge::kBytesComponent); }

  std::optional<QString> build(App& app) override {
    auto blobs = std::make_shared<bridge::BlobStore>();
    app.manage(blobs);
    app.manage(uploads_);
    auto* sweep = new QTimer(QCoreApplication::instance());
    sweep->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kExpirySweep));
    QObject::connect(sweep, &QTimer::timeout, sweep, [blobs, uploads = uploads_] {
      blobs->expire();
      uploads->expire();
    });
    sweep->start();
    // Host -> page: each blob is served once, then forgotten.
    app.scheme_handler().add_route(QLatin1String(bridge::kBlobPathPrefix),
                                   [blobs](const QString& path, QWebEngineUrlRequestJob* job) {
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
    return std::nullopt;
  }

  // Page -> host: base64 chunks appended to an upload of the calling window, that a later call of
  // the same window names. The page interface's raw chunk path arrives here too, under the same grant.
  std::vector<PluginOperation> operations() override {
    auto uploads = uploads_;
    return {
        {{QLatin1String(bridge::kAppendOperation), /*in_default_set=*/true},
         [uploads](const bridge::CallContext& ctx, const QString&, const QJsonObject& args, bridge::Responder r) {
           const QJsonValue id = args.value(QLatin1String("id"));
           const QJsonValue data = args.value(QLatin1String("data"));
           if (!data.isString()) {
             r.reject(QStringLiteral("invalid args `data` for command `append`: expected a base64 string"));
             return;
           }
           if (!id.isString() && !id.isNull() && !id.isUndefined()) {
             r.reject(QStringLiteral("invalid args `id` for command `append`: expected an upload id"));
             return;
           }
           auto result = uploads->append(id.toString(), data.toString(), ctx.label);
           if (!result.error.isEmpty()) {
             r.reject(result.error);
           } else {
             r.resolve(result.id);
           }
         }},
        {{QStringLiteral("discard"), /*in_default_set=*/true},
         [uploads](const bridge::CallContext& ctx, const QString&, const QJsonObject& args, bridge::Responder r) {
           uploads->discard(args.value(QLatin1String("id")).toString(), ctx.label);
           r.resolve(QJsonValue::Null);
         }},
    };
  }

 private:
  std::shared_ptr<bridge::ByteUploads> uploads_ = std::make_shared<bridge::ByteUploads>();
};

}  // namespace

std::unique_ptr<Plugin> byte_channel_component() { return std::make_unique<ByteChannel>(); }

void App::drop_window_bytes(const QString& label) {
  if (auto uploads = state<bridge::ByteUploads>()) uploads->drop_owner(label);
  if (auto blobs = state<bridge::BlobStore>()) blobs->drop_owner(label);
}

}  // namespace velmor::app
