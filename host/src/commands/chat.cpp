/*
 * Pure helpers with no state that turn command arguments into a conversation-window request, a
 * sound file and a clamped volume. The window label depends only on the dialog window, so opening
 * the same conversation again yields the same label.
 */
#include "commands/commands.hpp"

namespace velmor::commands {

QString percent_encode(const QString& text) {
  static const char kHex[] = "0123456789ABCDEF";
  const QByteArray utf8 = text.toUtf8();
  QString out;
  out.reserve(utf8.size() * 3);
  // Works byte by byte on the UTF-8 form, so a non-ASCII character becomes several escapes ("é"
  // gives "%C3%A9") and a space gives "%20".
  for (const char ch : utf8) {
    const auto b = static_cast<unsigned char>(ch);
    const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (keep) {
      out += QLatin1Char(static_cast<char>(b));
    } else {
      out += QLatin1Char('%');
      // High nibble first, then low: byte 0x2F gives "%2F".
      out += QLatin1Char(kHex[b >> 4]);
      out += QLatin1Char(kHex[b & 0xF]);
    }
  }
  return out;
}

ChatWindowRequest chat_window_request(const QString& dialog_window, const std::optional<QString>& contact_name) {
  ChatWindowRequest r;
  // The contact name plays no part in the label, so the command can find an open window for this
  // conversation whether or not a name is given.
  r.label = QStringLiteral("chat-") + dialog_window;
  if (contact_name) {
    // Only the contact name is encoded; dialog_window goes into the query as it is.
    r.url = QStringLiteral("chat-window.html?contactUserId=") + dialog_window + QStringLiteral("&contactName=") +
            percent_encode(*contact_name);
    r.title = *contact_name;
  } else {
    r.url = QStringLiteral("chat-window.html?contactId=") + dialog_window;
    r.title = dialog_window;
  }
  return r;
}

std::optional<QString> sound_file_for_type(const QString& sound_type) {
  // Types match exactly and case-sensitively; both contact_online and contact_offline use the same
  // file.
  if (sound_type == QLatin1String("nudge")) return QStringLiteral("nudge.mp3");
  if (sound_type == QLatin1String("message")) return QStringLiteral("new_mesage.mp3");
  if (sound_type == QLatin1String("video_call")) return QStringLiteral("video_call.mp3");
  if (sound_type == QLatin1String("contact_online")) return QStringLiteral("contact_online.mp3");
  if (sound_type == QLatin1String("contact_offline")) return QStringLiteral("contact_online.mp3");
  return std::nullopt;
}

double clamp_volume(float volume) {
  float v = volume;
  // Clamped before widening: 1.5 gives 1.0 and -0.2 gives 0.0; values inside 0..1 pass unchanged.
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return static_cast<double>(v);
}

}  // namespace velmor::commands
