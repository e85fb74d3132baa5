// Uploaded files: stored under the uploads directory (a temporary name, then renamed), their public
// addresses, and file replies sent from disk.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "api/body_reader.hpp"
#include "api/multipart.hpp"
#include "api/resources.hpp"
#include "api/uploads.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

std::string public_base(const App& app) {
  // Only before start-up completes (unit tests of the modules) is the address not set yet.
  if (!app.config.public_url.empty()) return app.config.public_url;
  return listening_url(app.config.host, app.config.api_port);
}

std::optional<std::string> own_address_rest(const App& app, const std::string& url, std::string_view route) {
  std::string prefix = public_base(app);
  prefix += route;
  if (url.size() <= prefix.size() || url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return url.substr(prefix.size());
}

void require_storage(const Resources& r, db::Connection& c, const std::string& user_id, std::uint64_t bytes) {
  std::uint64_t quota = r.app.config.storage_quota;
  if (quota == 0) return;
  // Pictures and voice clips stay in the conversations and profiles that show them, so they count for good. A
  // transferred file counts for the week after its upload, the time its receiver has to take it: a quota of
  // everything ever sent would end a user's file transfers for good after a few large ones.
  constexpr std::int64_t kFileCountsSeconds = 7 * 24 * 60 * 60;
  auto row = c.query_one(
      "SELECT COALESCE(SUM(size), 0) AS kept FROM uploads WHERE user_id = ? AND (kind <> 'file' OR created_at > ?)",
      {user_id, util::iso_from_unix(util::now_unix() - kFileCountsSeconds)});
  auto kept = static_cast<std::uint64_t>(std::max<std::int64_t>(0, (*row)["kept"].get<std::int64_t>()));
  if (kept + bytes <= quota) return;
  auto mb = [](std::uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(n) / (1 << 20));
    return std::string(text);
  };
  throw ApiError(507, "Storage quota exceeded: " + mb(kept >= quota ? 0 : quota - kept) + " of your " + mb(quota) +
                          " left on the server");
}

std::filesystem::path store_upload(Resources& r, const std::string& id, std::string_view bytes) {
  auto final_path = r.uploads_dir / id;
  auto tmp = r.uploads_dir / (id + ".part");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create upload file");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(tmp);
      throw std::system_error(errno, std::generic_category(), "cannot write upload file");
    }
  }
  std::filesystem::rename(tmp, final_path);
  return final_path;
}

std::filesystem::path store_upload(Resources& r, const std::string& id, const FileForm& form, const FilePart& part) {
  auto final_path = r.uploads_dir / id;
  auto tmp = r.uploads_dir / (id + ".part");
  try {
    BodyReader body(form.body_file);
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create upload file");
    body.copy_to(out, part.offset, part.size);
    out.flush();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write upload file");
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write upload file");
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw;
  }
  std::filesystem::rename(tmp, final_path);
  return final_path;
}

http::Response file_response(const std::filesystem::path& path, const std::string& content_type,
                             const std::string& disposition) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ApiError(404, "File not found");
  http::Response res;
  res.status = 200;
  res.content_type = content_type;
  res.file = path;  // sent from disk by the session
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Cache-Control", "private, max-age=86400");
  if (!disposition.empty()) res.headers.emplace_back("Content-Disposition", disposition);
  return res;
}

std::string attachment_disposition(const std::string& filename) {
  std::string ascii, encoded;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == '_';
    ascii.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
    if (plain) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 15]);
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace velmor::api
