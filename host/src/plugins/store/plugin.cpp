// Key-value store files: JSON objects kept by file name in the application data directory,
// shared by every window of the process and saved on change (debounced) and at exit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

#include <iostream>
#include <map>

#include <filesystem>

#include "app/data_files.hpp"
#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

using bridge::CallContext;
using bridge::Responder;

// Holds one store file in memory: `data_` is what pages read and change, and `dirty_` records that
// it differs from the file. Every mutation must be followed by `changed()`, which arms a
// single-shot timer, and the timer's `save()` writes the file only while the store is dirty.
class KvStore {
 public:
  // A negative `auto_save_ms` turns automatic saving off, so the file is written only by an
  // explicit "save" or at exit. Zero or more is the delay after the last change.
  KvStore(QString path, QJsonObject defaults, int auto_save_ms)
      : path_(std::move(path)), defaults_(std::move(defaults)), auto_save_ms_(auto_save_ms) {
    timer_.setSingleShot(true);
    // No caller waits for the timer's save, so its error goes to stderr. The timer is a member, so
    // its connection ends when the store is destroyed.
    QObject::connect(&timer_, &QTimer::timeout, [this] { report(save()); });
  }

  // Reads the file; a missing file leaves the defaults.
  std::optional<QString> reload() {
    // A missing file yields the defaults without setting `dirty_`, so nothing is written until the
    // first change. A read or parse failure returns the message and leaves `data_` as it was.
    QFile f(path_);
    if (!f.exists()) {
      data_ = defaults_;
      return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("failed to read store %1: %2").arg(path_, f.errorString());
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(f.readAll(), &err);
    // Valid JSON that is not an object, such as an array, is refused like a syntax error.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
      return QStringLiteral("failed to parse store %1: %2").arg(path_, err.errorString());
    }
    data_ = doc.object();
    return std::nullopt;
  }

  std::optional<QString> save() {
    // Stopping the timer first means an explicit save and a pending automatic one never both write
    // the same changes.
    timer_.stop();
    if (!dirty_) return std::nullopt;
    // Creates the parent folders, so a nested name such as "a/b.json" works on first save.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // QSaveFile writes to a temporary file and replaces the store only on `commit()`, so a failed
    // write leaves the old file whole.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) return QStringLiteral("failed to write store %1: %2").arg(path_, f.errorString());
    f.write(QJsonDocument(data_).toJson(QJsonDocument::Indented));
    if (!f.commit()) return QStringLiteral("failed to write store %1: %2").arg(path_, f.errorString());
    // `dirty_` is cleared only after a successful commit, so a failed save is retried by the next
    // change or at exit.
    dirty_ = false;
    return std::nullopt;
  }

  // A save that nobody waits for (the automatic one, the one at exit) says why it failed.
  static void report(const std::optional<QString>& error) {
    if (error) std::cerr << error->toStdString() << std::endl;
  }

  void changed() {
    dirty_ = true;
    // Each change restarts the timer, which debounces the writes. With 100 ms, three sets 30 ms
    // apart give one write, 100 ms after the last set.
    if (auto_save_ms_ >= 0) timer_.start(auto_save_ms_);
  }

  // The mutable reference lets operations edit the object in place; they must call `changed()`
  // afterwards or the edit is never saved.
  QJsonObject& data() { return data_; }
  const QJsonObject& defaults() const { return defaults_; }

 private:
  QString path_;
  QJsonObject defaults_;
  QJsonObject data_;
  int auto_save_ms_;
  bool dirty_ = false;
  QTimer timer_;
};

// One store per resolved file path, shared by every window. `stores_` owns each store by id, and
// `rid_by_path_` turns a path back into its id so a second load returns the same id and the same
// in-memory data.
class StorePlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("store"); }

  std::optional<QString> build(app::App& app) override {
    app_ = &app;
    return std::nullopt;
  }

  // All held by "store:default".
  std::vector<app::PluginOperation> operations() override {
    std::vector<app::PluginOperation> ops;
    // Adapts a two-argument handler to the bridge's signature, dropping the call context and
    // label; `true` puts the operation in the default set.
    auto op = [&ops](const char* name, std::function<void(const QJsonObject&, const Responder&)> fn) {
      ops.push_back({{QLatin1String(name), true},
                     [fn](const CallContext&, const QString&, const QJsonObject& args, Responder r) { fn(args, r); }});
    };
    auto with_store = [this, &op](const char* name, std::function<void(KvStore&, const QJsonObject&, const Responder&)> fn) {
      op(name, [this, fn](const QJsonObject& args, const Responder& r) {
        // A missing or non-numeric "rid" becomes -1, which is never issued because ids start at 1,
        // so the call is rejected.
        const int rid = args.value(QLatin1String("rid")).toInt(-1);
        auto it = stores_.find(rid);
        if (it == stores_.end()) return r.reject(QStringLiteral("no store is open with the id %1").arg(rid));
        fn(*it->second, args, r);
      });
    };
    op("load", [this](const QJsonObject& args, const Responder& r) { load(args, r); });
    op("get_store", [this](const QJsonObject& args, const Responder& r) {
      // Only looks up a store that is already loaded, answering its id or null; it never opens
      // one.
      auto path = resolve(args.value(QLatin1String("path")).toString());
      if (!path) return r.reject(path.error());
      auto it = rid_by_path_.find(*path);
      r.resolve(it == rid_by_path_.end() ? QJsonValue(QJsonValue::Null) : QJsonValue(it->second));
    });
    with_store("set", [](KvStore& s, const QJsonObject& a, const Responder& r) {
      // A missing "value" is QJsonValue::Undefined, and QJsonObject::insert removes the key for
      // that value, so such a "set" deletes the key.
      s.data().insert(a.value(QLatin1String("key")).toString(), a.value(QLatin1String("value")));
      s.changed();
      r.resolve(QJsonValue::Null);
    });
    with_store("get", [](KvStore& s, const QJsonObject& a, const Responder& r) {
      const QString key = a.value(QLatin1String("key")).toString();
      // `exists` tells a stored null apart from an absent key, whose value is also answered as
      // null.
      const bool exists = s.data().contains(key);
      r.resolve(QJsonObject{{QStringLiteral("exists"), exists},
                            {QStringLiteral("value"), exists ? s.data().value(key) : QJsonValue(QJsonValue::Null)}});
    });
    with_store("has", [](KvStore& s, const QJsonObject& a, const Responder& r) {
      r.resolve(s.data().contains(a.value(QLatin1String("key")).toString()));
    });
    with_store("delete", [](KvStore& s, const QJsonObject& a, const Responder& r) {
      const QString key = a.value(QLatin1String("key")).toString();
      const bool existed = s.data().contains(key);
      s.data().remove(key);
      // Deleting an absent key marks nothing, so it causes no write.
      if (existed) s.changed();
      r.resolve(existed);
    });
    with_store("clear", [](KvStore& s, const QJsonObject&, const Responder& r) {
      s.data() = QJsonObject();
      s.changed();
      r.resolve(QJsonValue::Null);
    });
    with_store("reset", [](KvStore& s, const QJsonObject&, const Responder& r) {
      // Restores the defaults given when the store was first loaded.
      s.data() = s.defaults();
      s.changed();
      r.resolve(QJsonValue::Null);
    });
    with_store("keys", [](KvStore& s, const QJsonObject&, const Responder& r) {
      // QJsonObject keeps its keys sorted, so "keys", "values" and "entries" all list them in the
      // same order.
      r.resolve(QJsonArray::fromStringList(s.data().keys()));
    });
    with_store("values", [](KvStore& s, const QJsonObject&, const Responder& r) {
      QJsonArray out;
      for (auto it = s.data().begin(); it != s.data().end(); ++it) out.append(it.value());
      r.resolve(out);
    });
    with_store("entries", [](KvStore& s, const QJsonObject&, const Responder& r) {
      QJsonArray out;
      for (auto it = s.data().begin(); it != s.data().end(); ++it) out.append(QJsonArray{it.key(), it.value()});
      r.resolve(out);
    });
    with_store("length", [](KvStore& s, const QJsonObject&, const Responder& r) { r.resolve(s.data().size()); });
    with_store("reload", [](KvStore& s, const QJsonObject&, const Responder& r) {
      // On failure nothing changes. On success unsaved edits are replaced, but `dirty_` and any
      // pending timer are untouched, so an armed automatic save writes the reloaded contents back.
      if (auto e = s.reload()) return r.reject(*e);
      r.resolve(QJsonValue::Null);
    });
    with_store("save", [](KvStore& s, const QJsonObject&, const Responder& r) {
      if (auto e = s.save()) return r.reject(*e);
      r.resolve(QJsonValue::Null);
    });
    return ops;
  }

  void exiting(app::App&) override {
    // Saves every open store; a clean store returns at once without writing.
    for (auto& [rid, store] : stores_) KvStore::report(store->save());
  }

 private:
  // A path or the reason there is none; it tests true only when a path is present.
  struct PathResult {
    std::optional<QString> path;
    QString err;
    explicit operator bool() const { return path.has_value(); }
    const QString& operator*() const { return *path; }
    const QString& error() const { return err; }
  };

  // Store files live inside the application data directory: a relative path that stays inside
  // it once resolved (symbolic links followed), and that reaches none of the host's own files.
  PathResult resolve(const QString& name) const {
    auto dir = app_->app_data_dir();
    if (!dir) return {std::nullopt, QStringLiteral("the application data directory is unknown")};
    // `cleanPath` collapses "a/../b" to "b", so a name that climbs out shows up as a leading "..".
    // For example, "x/../../y" cleans to "../y". The prefix test also refuses names such as
    // "..cache".
    const QString cleaned = QDir::cleanPath(name);
    // Backslashes, colons and NUL characters are refused on every platform, not only where they
    // carry meaning.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || cleaned.startsWith(QLatin1String("..")) ||
        name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) || name.contains(QChar(0))) {
      return {std::nullopt,
              QStringLiteral("store path must be a relative path inside the application data folder: %1").arg(name)};
    }
    const std::filesystem::path candidate = *dir / std::filesystem::path(cleaned.toStdU16String());
    const std::filesystem::path resolved = app::resolved_path(candidate);
    // The resolved path must lie inside the folder and not be the folder itself, so "." or "a/.."
    // are refused.
    if (!app::is_within(resolved, *dir) || resolved == app::resolved_path(*dir)) {
      return {std::nullopt,
              QStringLiteral("store path must be a relative path inside the application data folder: %1").arg(name)};
    }
    // With no profile data directory, the application data directory stands in for it when listing
    // the host's own files.
    const auto own = app::protected_paths(*dir, app_->profile_data_dir().value_or(*dir));
    if (app::reaches_protected(resolved, own)) {
      return {std::nullopt, QStringLiteral("store path %1 is one of the host's own files: pages may not use it").arg(name)};
    }
    // The answer is the resolved path, so "a.json" and "./a.json" share one entry in
    // `rid_by_path_`.
    return {QString::fromStdU16String(resolved.u16string()), {}};
  }

  void load(const QJsonObject& args, const Responder& r) {
    auto path = resolve(args.value(QLatin1String("path")).toString());
    if (!path) return r.reject(path.error());
    // An already loaded path answers its existing id, and this call's options, defaults included,
    // are ignored.
    if (auto it = rid_by_path_.find(*path); it != rid_by_path_.end()) return r.resolve(it->second);
    const QJsonObject options = args.value(QLatin1String("options")).toObject();
    // Default autosave delay is 100 ms. `true` keeps 100 and `false` gives -1, which turns it off.
    // A number is clamped below at 0, so -5 becomes 0.
    int auto_save = 100;
    const QJsonValue as = options.value(QLatin1String("autoSave"));
    if (as.isBool()) auto_save = as.toBool() ? 100 : -1;
    if (as.isDouble()) auto_save = qMax(0, as.toInt());
    auto store = std::make_unique<KvStore>(*path, options.value(QLatin1String("defaults")).toObject(), auto_save);
    // A file that cannot be read or parsed is refused before anything is registered, so a later
    // load tries again.
    if (auto e = store->reload()) return r.reject(*e);
    // Pre-increment from 0 makes the first id 1.
    const int rid = ++next_rid_;
    stores_[rid] = std::move(store);
    rid_by_path_[*path] = rid;
    r.resolve(rid);
  }

  app::App* app_ = nullptr;
  std::map<int, std::unique_ptr<KvStore>> stores_;
  std::map<QString, int> rid_by_path_;
  int next_rid_ = 0;
};

}  // namespace

std::unique_ptr<app::Plugin> store() { return std::make_unique<StorePlugin>(); }

}  // namespace velmor::plugins
