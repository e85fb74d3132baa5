// Stored uploads, file replies and the server's public origin.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "api/multipart.hpp"
#include "api/resources.hpp"

namespace velmor::api {

// The server's public origin (--public-url, else the address it listens on), from which every address the
// pages load is built; never a request's Host header, which the sender chooses.
std::string public_base(const App& app);

// Writes bytes to a new file under the uploads directory (temporary name, then renamed); returns its path.
std::filesystem::path store_upload(Resources& r, const std::string& id, std::string_view bytes);
// Copies a part of a body file to a new file under the uploads directory (as above); returns its path.
std::filesystem::path store_upload(Resources& r, const std::string& id, const FileForm& form, const FilePart& part);
// A reply with a file's bytes, sent from disk.
http::Response file_response(const std::filesystem::path& path, const std::string& content_type,
                             const std::string& disposition = {});
// Header value for Content-Disposition with a safe ASCII fallback and the UTF-8 name.
std::string attachment_disposition(const std::string& filename);

}  // namespace velmor::api
