// Reads the same length-prefixed inputs as the reference reader and prints
// what the preference record readers make of them, in the same form.
#include <fstream>
#include <iostream>
#include <sstream>
#include "prefs/auth_preferences.hpp"
#include "prefs/settings.hpp"
#include "prefs/utf8.hpp"
using namespace velmor::prefs;
// Runs both ways of reading the same text: the typed reader rt on the raw string, then
// json::parse_value followed by the value reader rv. It joins the two outcomes with " | ". A
// successful read is shown through the writer w. A parse failure is marked "perr", so it stays
// distinct from a reader's "err".
template <class RT, class RV, class W>
std::string run(const std::string& s, RT rt, RV rv, W w) {
  std::string out;
  auto t = rt(s);
  out = t ? "ok " + w(t.value()) : "err " + t.error();
  auto p = json::parse_value(s);
  if (!p) out += " | perr " + p.error();
  else { auto v = rv(p.value()); out += v ? " | ok " + w(v.value()) : " | err " + v.error(); }
  return out;
}
int main(int argc, char** argv) {
  (void)argc; (void)argv;
  std::stringstream all; all << std::cin.rdbuf(); std::string a = all.str();
  size_t pos = 0; size_t idx = 0;
  while (pos + 4 <= a.size()) {
    // Each record starts with a 4-byte little-endian length: bytes 05 00 00 00 give n = 5. The top
    // byte is widened to uint32_t before the shift by 24, so a byte of 0x80 or more does not go
    // through a signed int.
    uint32_t n = (uint8_t)a[pos] | ((uint8_t)a[pos+1] << 8) | ((uint8_t)a[pos+2] << 16) | ((uint32_t)(uint8_t)a[pos+3] << 24);
    // The index counts every record, including those skipped below, so each output line keeps its
    // input position. If n runs past the end, substr takes what is left and pos then stops the
    // loop.
    std::string d = a.substr(pos + 4, n); pos += 4 + n; std::string name = std::to_string(idx++);
    if (d.empty()) continue;
    // The first byte picks the reader modulo 6: 0x07 gives 1, the notification settings. Selector
    // 5 falls to default and is skipped.
    int sel = static_cast<unsigned char>(d[0]) % 6; std::string s = d.substr(1);
    if (!is_valid_utf8(s)) continue;
    std::string out;
    switch (sel) {
      case 0: out = run(s, read_app_settings_json, read_app_settings_value, write_app_settings_json); break;
      case 1: out = run(s, read_notification_settings_json, read_notification_settings_value, write_notification_settings_json); break;
      case 2: out = run(s, read_startup_settings_json, read_startup_settings_value, write_startup_settings_json); break;
      case 3: out = run(s, read_file_settings_json, read_file_settings_value, write_file_settings_json); break;
      case 4: out = run(s, read_auth_preferences_json, read_auth_preferences_value, write_auth_preferences_json); break;
      default: continue;
    }
    // Newlines are escaped so that each record's result stays on one tab-separated line.
    std::string esc; for (char c : out) { if (c == '\n') esc += "\\n"; else esc += c; }
    std::cout << name << "\t" << esc << "\n";
  }
}
