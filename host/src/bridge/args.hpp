#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmor::bridge {

class ByteUploads;

// The bridge's argument error: it names the key and the command and carries the reader's message.
QString argument_error(const QString& command, const QString& key, const QString& message);
// The bridge's answer to a name that no command or operation carries.
QString command_not_found(const QString& command);

// Reads the arguments of one call by key, in the order the command asks for them. The first
// argument that cannot be read sets the error; later reads then do nothing and return defaults.
class ArgReader {
 public:
  ArgReader(QString command, const QJsonObject& args) : command_(std::move(command)), args_(args) {}

  bool ok() const { return !error_; }
  const QString& error() const { return *error_; }

  QString string(const char* key);
  // A missing key and null both read as absent.
  std::optional<QString> optional_string(const char* key);
  bool boolean(const char* key);
  // A missing key and null both read as absent.
  std::optional<bool> optional_boolean(const char* key);
  double number(const char* key);
  // A number read as a 32-bit float; magnitudes beyond its range become plus or minus infinity.
  float float32(const char* key);
  // Any JSON value (records that a store reader checks itself); required.
  QJsonValue value(const char* key);
  // Bytes: an array of byte values 0 to 255, or a reference to bytes the page uploaded out of band
  // ({"$bytes": "<upload id>"}, taken from `uploads`; only the window `owner` that uploaded them
  // may name them).
  QByteArray bytes(const char* key, ByteUploads* uploads, const QString& owner);

  // Records an error of a value that was read but does not fit (used by record readers).
  void fail(const char* key, const QString& message);

 private:
  std::optional<QJsonValue> take(const char* key, bool optional);

  QString command_;
  const QJsonObject& args_;
  std::optional<QString> error_;
};

// A short description of a JSON value's kind for error messages ("a string", "null", ...).
QString json_kind(const QJsonValue& value);

}  // namespace velmor::bridge
