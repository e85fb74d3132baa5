/*
 * Reads the profile name from the environment, turns it into the directory that holds that
 * profile's stores, and renders a path as quoted text for messages. The three functions share no
 * state, and callers combine them.
 */
#include "app/profile.hpp"

#include <QByteArray>
#include <QStringDecoder>

#include <cstdlib>

namespace velmor::app {

std::optional<QString> profile_name_from_environment() {
#if defined(_WIN32)
  if (!qEnvironmentVariableIsSet("VELMOR_PROFILE")) return std::nullopt;
  return qEnvironmentVariable("VELMOR_PROFILE");
#else
  const char* raw = std::getenv("VELMOR_PROFILE");
  if (!raw) return std::nullopt;
  // The raw bytes are decoded as UTF-8. Any invalid sequence makes the result "no profile" rather
  // than a name with replacement characters, while Windows reads the variable as wide text.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString name = decoder(QByteArray(raw));
  if (decoder.hasError()) return std::nullopt;
  return name;
#endif
}

std::filesystem::path profile_data_dir(const std::filesystem::path& app_data_dir, const std::optional<QString>& profile) {
  if (!profile) return app_data_dir;
  // The name passes through UTF-16, so characters outside ASCII survive on every platform.
  return app_data_dir / "profiles" / std::filesystem::path(profile->toStdU16String());
}

QString quoted_path(const QString& path) {
  QString out = QStringLiteral("\"");
  for (const QChar c : path) {
    const char16_t u = c.unicode();
    switch (u) {
      case '\\': out += QStringLiteral("\\\\"); break;
      case '"': out += QStringLiteral("\\\""); break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      case 0: out += QStringLiteral("\\0"); break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += QStringLiteral("\\u{%1}").arg(QString::number(u, 16));
        } else {
          out += c;
        }
    }
  }
  out += QLatin1Char('"');
  return out;
}

}  // namespace velmor::app
