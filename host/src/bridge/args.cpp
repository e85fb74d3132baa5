/*
 * Turns one call's JSON object of arguments into typed values, and builds the bridge's error
 * texts. Each typed getter goes through take, which looks the key up and returns nothing once an
 * error is recorded. fail keeps only the first error, so a command can read all its arguments and
 * then check ok() once. Byte arguments arrive either as an array of numbers or as a reference to
 * an upload, which is removed from the upload store as it is read.
 */
#include "bridge/args.hpp"

#include <QJsonArray>

#include <cmath>
#include <limits>

#include "bridge/bytes.hpp"

namespace velmor::bridge {

QString argument_error(const QString& command, const QString& key, const QString& message) {
  return QStringLiteral("invalid args `%1` for command `%2`: %3").arg(key, command, message);
}

QString command_not_found(const QString& command) { return QStringLiteral("command %1 not found").arg(command); }

QString json_kind(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    // Undefined, which a lookup of a missing key yields, falls out of the switch and reads as
    // "nothing".
    case QJsonValue::Undefined: break;
  }
  return QStringLiteral("nothing");
}

void ArgReader::fail(const char* key, const QString& message) {
  if (!error_) error_ = argument_error(command_, QLatin1String(key), message);
}

std::optional<QJsonValue> ArgReader::take(const char* key, bool optional) {
  if (error_) return std::nullopt;
  const auto it = args_.constFind(QLatin1String(key));
  // For optional reads a null counts as absent, as a missing key does. For required reads a null
  // is returned, and the getter's type check then rejects it, e.g. "expected a string, found
  // null".
  if (it == args_.constEnd() || (optional && it->isNull())) {
    if (!optional) fail(key, QStringLiteral("missing required key `%1`").arg(QLatin1String(key)));
    return std::nullopt;
  }
  return *it;
}

QString ArgReader::string(const char* key) {
  auto v = take(key, false);
  if (!v) return {};
  if (!v->isString()) {
    fail(key, QStringLiteral("expected a string, found %1").arg(json_kind(*v)));
    return {};
  }
  return v->toString();
}

std::optional<QString> ArgReader::optional_string(const char* key) {
  auto v = take(key, true);
  if (!v) return std::nullopt;
  if (!v->isString()) {
    fail(key, QStringLiteral("expected a string or null, found %1").arg(json_kind(*v)));
    return std::nullopt;
  }
  return v->toString();
}

bool ArgReader::boolean(const char* key) {
  auto v = take(key, false);
  if (!v) return false;
  if (!v->isBool()) {
    fail(key, QStringLiteral("expected a boolean, found %1").arg(json_kind(*v)));
    return false;
  }
  return v->toBool();
}

std::optional<bool> ArgReader::optional_boolean(const char* key) {
  auto v = take(key, true);
  if (!v) return std::nullopt;
  if (!v->isBool()) {
    fail(key, QStringLiteral("expected a boolean or null, found %1").arg(json_kind(*v)));
    return std::nullopt;
  }
  return v->toBool();
}

double ArgReader::number(const char* key) {
  auto v = take(key, false);
  if (!v) return 0;
  if (!v->isDouble()) {
    fail(key, QStringLiteral("expected a number, found %1").arg(json_kind(*v)));
    return 0;
  }
  return v->toDouble();
}

float ArgReader::float32(const char* key) {
  const double d = number(key);
  constexpr double kMax = std::numeric_limits<float>::max();
  // Out-of-range values are mapped to infinity explicitly, because converting a double beyond
  // float's range to float is undefined in C++. A failed number read yields 0 here.
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

QJsonValue ArgReader::value(const char* key) {
  auto v = take(key, false);
  return v ? *v : QJsonValue();
}

QByteArray ArgReader::bytes(const char* key, ByteUploads* uploads, const QString& owner) {
  auto v = take(key, false);
  if (!v) return {};
  if (v->isObject()) {
    const QJsonValue ref = v->toObject().value(QLatin1String(kBytesRefKey));
    // An object is accepted only as {"$bytes": "<id>"} with a string id, and only when an upload
    // store is passed; any other object is reported as the wrong kind.
    if (!ref.isString() || !uploads) {
      fail(key, QStringLiteral("expected an array of byte values, found an object"));
      return {};
    }
    // take removes the upload, so one upload id serves a single argument. An unknown id or another
    // window's id fails with the store's own message.
    auto taken = uploads->take(ref.toString(), owner);
    if (!taken.data) {
      fail(key, taken.error);
      return {};
    }
    return std::move(*taken.data);
  }
  if (!v->isArray()) {
    fail(key, QStringLiteral("expected an array of byte values, found %1").arg(json_kind(*v)));
    return {};
  }
  const QJsonArray array = v->toArray();
  QByteArray out;
  out.resize(array.size());
  for (qsizetype i = 0; i < array.size(); ++i) {
    const QJsonValue item = array.at(i);
    const double d = item.toDouble(-1);
    if (!item.isDouble() || d < 0 || d > 255 || d != std::floor(d)) {
      fail(key, QStringLiteral("expected a byte value from 0 to 255 at index %1, found %2")
                    .arg(i)
                    .arg(item.isDouble() ? QString::number(d) : json_kind(item)));
      return {};
    }
    out[i] = static_cast<char>(static_cast<unsigned char>(d));
  }
  return out;
}

}  // namespace velmor::bridge
