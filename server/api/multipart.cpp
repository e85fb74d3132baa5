// multipart/form-data: bodies in memory, and bodies in a file (routes with body_to_file) scanned with a
// bounded buffer.
#include <algorithm>

#include "api/body_reader.hpp"
#include "api/multipart.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {
// The key matches only at the start of the header or after ';', a space or a tab. So a search for
// "name" skips the "name=" inside "filename=". Positions found in the lowercased copy are used to
// read values from the original, which keeps the value's case.
std::string header_param(std::string_view header, std::string_view key) {
  // Finds key="value" or key=value in a header value (case-insensitive key).
  std::string lower = util::to_lower(header);
  std::string k = util::to_lower(key) + "=";
  std::size_t pos = 0;
  while ((pos = lower.find(k, pos)) != std::string::npos) {
    bool start = pos == 0 || lower[pos - 1] == ';' || lower[pos - 1] == ' ' || lower[pos - 1] == '\t';
    if (!start) {
      pos += k.size();
      continue;
    }
    std::size_t v = pos + k.size();
    // A quoted value honours backslash escapes and ends at the next unescaped quote. If the
    // closing quote is missing, it runs to the end of the header.
    if (v < header.size() && header[v] == '"') {
      std::string out;
      for (std::size_t i = v + 1; i < header.size(); ++i) {
        if (header[i] == '\\' && i + 1 < header.size()) {
          out.push_back(header[++i]);
        } else if (header[i] == '"') {
          return out;
        } else {
          out.push_back(header[i]);
        }
      }
      return out;
    }
    // An unquoted value runs to the next ';', or to the end, and is trimmed.
    auto end = header.find(';', v);
    return std::string(util::trim(header.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v)));
  }
  return {};
}
}  // namespace

namespace {
// The boundary of a multipart request; throws ApiError 400 for another kind of body.
std::string multipart_boundary(const http::Request& req) {
  // The media-type test ignores case and is a prefix test. The boundary must be 1 to 200 bytes.
  std::string ctype = req.header("content-type");
  if (util::to_lower(ctype).rfind("multipart/form-data", 0) != 0)
    throw ApiError(400, "Request must be a multipart form (multipart/form-data)");
  std::string boundary = header_param(ctype, "boundary");
  if (boundary.empty() || boundary.size() > 200) throw ApiError(400, "Multipart form has no valid boundary");
  return boundary;
}

// Name, file name and type of a part from its head lines.
template <class Part>
void read_part_head(std::string_view head, Part& part) {
  // Splits the head on CRLF and handles the last line, which has no CRLF, through the break below.
  // Only Content-Disposition and Content-Type are read; other header lines are ignored.
  std::size_t line_start = 0;
  while (line_start <= head.size()) {
    auto le = head.find("\r\n", line_start);
    std::string_view line = head.substr(line_start, le == std::string_view::npos ? std::string_view::npos : le - line_start);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name = util::to_lower(util::trim(line.substr(0, colon)));
      std::string_view value = util::trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        part.name = header_param(value, "name");
        part.filename = header_param(value, "filename");
      } else if (name == "content-type") {
        part.content_type = util::to_lower(value);
      }
    }
    if (le == std::string_view::npos) break;
    line_start = le + 2;
  }
}
}  // namespace

// Every part's data is a view into req.raw.body(), so the returned parts must not outlive the
// request.
std::vector<FormPart> parse_multipart(const http::Request& req) {
  std::string boundary = multipart_boundary(req);
  std::string_view body = req.raw.body();
  std::string delim = "--" + boundary;
  std::vector<FormPart> parts;
  // Bytes before the first delimiter, the preamble, are skipped.
  auto pos = body.find(delim);
  if (pos == std::string_view::npos) throw ApiError(400, "Malformed multipart form");
  pos += delim.size();
  for (;;) {
    // The bytes after each delimiter decide the case: "--" closes the form, CRLF starts a part,
    // and anything else is a 400. A body cut short right after a delimiter also yields fewer than
    // two bytes and is refused.
    if (body.substr(pos, 2) == "--") break;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") throw ApiError(400, "Malformed multipart form");
    pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) throw ApiError(400, "Malformed multipart form");
    FormPart part;
    read_part_head(body.substr(pos, head_end - pos), part);
    std::size_t data_start = head_end + 4;
    auto next = body.find("\r\n" + delim, data_start);
    if (next == std::string_view::npos) throw ApiError(400, "Malformed multipart form");
    part.data = body.substr(data_start, next - data_start);
    if (part.name.empty()) throw ApiError(400, "Malformed multipart form: a part has no name");
    parts.push_back(part);
    // Moves past the CRLF and the delimiter that end this part's data, onto the two bytes that
    // decide the next step.
    pos = next + 2 + delim.size();
    // The check runs after the push, so 50 parts are allowed and the 51st is refused.
    if (parts.size() > 50) throw ApiError(400, "Too many parts in multipart form");
  }
  return parts;
}

// Uses the same grammar as parse_multipart, but reads the body file through BodyReader instead of
// holding the body in memory.
FileForm parse_multipart_file(const http::Request& req) {
  std::string boundary = multipart_boundary(req);
  FileForm form;
  form.body_file = req.body_file;
  BodyReader body(req.body_file);
  std::string delim = "--" + boundary;
  constexpr std::uint64_t npos = BodyReader::npos;
  constexpr std::uint64_t kMaxPartHead = 16 * 1024;
  auto pos = body.find(delim, 0);
  if (pos == npos) throw ApiError(400, "Malformed multipart form");
  pos += delim.size();
  for (;;) {
    std::string two = body.read(pos, 2);
    if (two == "--") break;  // closing delimiter
    if (two != "\r\n") throw ApiError(400, "Malformed multipart form");
    pos += 2;
    // The head search is bounded to 16 KiB plus the terminator, so an overlong part head gives a
    // 400 instead of a scan of the whole file.
    auto head_end = body.find("\r\n\r\n", pos, kMaxPartHead + 4);
    if (head_end == npos) throw ApiError(400, "Malformed multipart form");
    FilePart part;
    read_part_head(body.read(pos, static_cast<std::size_t>(head_end - pos)), part);
    std::uint64_t data_start = head_end + 4;
    auto next = body.find("\r\n" + delim, data_start);
    if (next == npos) throw ApiError(400, "Malformed multipart form");
    part.offset = data_start;
    part.size = next - data_start;
    // Only parts of at most 64 KiB have their bytes loaded. Larger parts, typically the uploaded
    // file, keep just their offset and size.
    if (part.size <= FilePart::kMaxValue) part.value = body.read(part.offset, static_cast<std::size_t>(part.size));
    if (part.name.empty()) throw ApiError(400, "Malformed multipart form: a part has no name");
    form.parts.push_back(std::move(part));
    pos = next + 2 + delim.size();
    if (form.parts.size() > 50) throw ApiError(400, "Too many parts in multipart form");
  }
  return form;
}

// With duplicate names, the first part wins.
const FilePart* FileForm::find(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::string FileForm::head(const FilePart& part, std::size_t n) const {
  BodyReader body(body_file);
  // Reads min(n, size) bytes in a loop, because each BodyReader read returns at most its buffer.
  // An empty piece means the file ended, so a short file yields fewer bytes.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, part.size));
  std::string out;
  while (out.size() < want) {  // the reader hands out at most its buffer at a time
    std::string piece = body.read(part.offset + out.size(), want - out.size());
    if (piece.empty()) break;
    out += piece;
  }
  return out;
}

std::string FilePart::text() const {
  // A large part has an empty value, so this throws instead of returning that empty string.
  if (size > kMaxValue) throw ApiError(400, name + " is too long");
  return value;
}

// Returns the first part with the given name, or nullptr when there is none.
const FormPart* find_part(const std::vector<FormPart>& parts, const std::string& name) {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace velmor::api
