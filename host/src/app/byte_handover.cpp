/*
 * Moves bytes that one window uploaded into a shared hand-over store, addressed to a named target
 * window. The target can then turn them into a one-time scheme address, and finally release them.
 * One HandOvers object is created here and given to the app through manage. All three lambdas
 * capture it, so they share its state. The upload store and the blob store are looked up from app
 * state on each call. The order is hand_over, which yields a handle for the sender; then
 * read_handed, called by the target with that handle; then release_handed, which drops it.
 */
#include "app/byte_handover.hpp"

#include "app/framework.hpp"
#include "bridge/bytes.hpp"
#include "bridge/handover.hpp"

namespace velmor::app {
namespace {

// A hand-over waits at most as long as the server keeps a file offer open.
constexpr std::chrono::seconds kHandOverMaxAge{24 * 60 * 60};

// Returns an empty string when the key is missing or holds a non-string value, so callers treat
// both cases as an absent argument through isEmpty.
QString string_arg(const QJsonObject& args, const char* key) {
  const QJsonValue v = args.value(QLatin1String(key));
  return v.isString() ? v.toString() : QString();
}

}  // namespace

void register_hand_over_operations(App& app) {
  auto handovers = std::make_shared<bridge::HandOvers>();
  app.manage(handovers);
  // {id: upload id, target: window label} -> handle. The upload's bytes move into the hand-over.
  app.add_operation(QStringLiteral("plugin:bytes|hand_over"),
                    [&app, handovers](const bridge::CallContext& ctx, const QString&, const QJsonObject& args,
                                      bridge::Responder r) {
                      const QString id = string_arg(args, "id");
                      const QString target = string_arg(args, "target");
                      // Checked before the upload is taken, so bad arguments leave the upload
                      // untouched in its store.
                      if (id.isEmpty() || target.isEmpty()) {
                        return r.reject(QStringLiteral(
                            "invalid args for command `hand_over`: expected `id` and `target` strings"));
                      }
                      // A null store is turned into a rejection rather than dereferenced.
                      auto uploads = app.state<bridge::ByteUploads>();
                      if (!uploads) return r.reject(QStringLiteral("byte transport unavailable"));
                      // take is given the caller's label; on success the upload's bytes come out
                      // of the upload store, and on failure taken.error is the text passed back to
                      // the page.
                      auto taken = uploads->take(id, ctx.label);
                      if (!taken.data) return r.reject(taken.error);
                      // Entries older than kHandOverMaxAge (86400 seconds) are dropped before the
                      // new one is added.
                      handovers->expire(kHandOverMaxAge);
                      // The entry records both the sending label and the target label; the handle
                      // it returns goes back to the sender.
                      auto put = handovers->put(std::move(*taken.data), ctx.label, target);
                      if (!put.error.isEmpty()) return r.reject(put.error);
                      r.resolve(put.handle);
                    });
  // {handle} -> {address}: a one-time address on the application's scheme that serves the bytes, for the
  // window they were handed to only. The hand-over stays until released.
  app.add_operation(QStringLiteral("plugin:bytes|read_handed"),
                    [&app, handovers](const bridge::CallContext& ctx, const QString&, const QJsonObject& args,
                                      bridge::Responder r) {
                      // read gets the caller's label with the handle; a missing handle argument
                      // arrives as an empty string.
                      auto read = handovers->read(string_arg(args, "handle"), ctx.label);
                      if (!read.data) return r.reject(read.error);
                      auto blobs = app.state<bridge::BlobStore>();
                      if (!blobs) return r.reject(QStringLiteral("byte transport unavailable"));
                      const auto blob = blobs->put(std::move(*read.data), ctx.label);
                      if (!blob.error.isEmpty()) return r.reject(blob.error);
                      r.resolve(QJsonObject{{QStringLiteral("address"), QStringLiteral("app://localhost") + blob.path}});
                    });
  app.add_operation(QStringLiteral("plugin:bytes|release_handed"),
                    [handovers](const bridge::CallContext& ctx, const QString&, const QJsonObject& args,
                                bridge::Responder r) {
                      // release also takes the caller's label and reports failure as a non-empty
                      // string; success resolves to null.
                      const QString error = handovers->release(string_arg(args, "handle"), ctx.label);
                      if (!error.isEmpty()) return r.reject(error);
                      r.resolve(QJsonValue::Null);
                    });
}

}  // namespace velmor::app
