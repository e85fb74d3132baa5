// multipart/form-data bodies, in memory or kept in a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace velmor::api {

struct FormPart {
  std::string name;
  std::string filename;  // empty for plain fields
  std::string content_type;
  std::string_view data;  // points into the request body
};
// Parses the body of a multipart request; throws ApiError 400 on a malformed form.
std::vector<FormPart> parse_multipart(const http::Request& req);
const FormPart* find_part(const std::vector<FormPart>& parts, const std::string& name);

// A part of a multipart body kept in a file (routes with `body_to_file`): where its bytes are in the file,
// and the bytes themselves when they are few (form fields).
struct FilePart {
  static constexpr std::uint64_t kMaxValue = 64 * 1024;
  std::string name;
  std::string filename;  // empty for plain fields
  std::string content_type;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string value;  // the bytes when size <= kMaxValue, else empty
  // The field's text; throws ApiError 400 "<name> is too long" for a part larger than kMaxValue.
  std::string text() const;
};
struct FileForm {
  std::filesystem::path body_file;
  std::vector<FilePart> parts;
  const FilePart* find(const std::string& name) const;
  std::string head(const FilePart& part, std::size_t n) const;  // the part's first n bytes (fewer if shorter)
};
// Scans the request's body file with a bounded buffer; the same errors as parse_multipart.
FileForm parse_multipart_file(const http::Request& req);

}  // namespace velmor::api
