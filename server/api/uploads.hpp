// Stored uploads, file replies and the server's public origin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/multipart.hpp"
#include "api/resources.hpp"

namespace velmor::api {

// The server's public origin (--public-url, else the address it listens on), from which every address the
// pages load is built; never a request's Host header, which the sender chooses.
std::string public_base(const App& app);
// For an address of this server's own route `route` ("/api/uploads/"): what follows the route (an id, a
// name), else nothing. Only this server's public origin counts, never another host or a path alone, so that
// an address a user hands to others (a wink, a display picture) cannot make their program load a page of
// the sender's choosing (a tracker, or a device in the receiver's own network).
std::optional<std::string> own_address_rest(const App& app, const std::string& url, std::string_view route);

// Refuses (507 "Storage quota exceeded: ...") an upload of `bytes` that would take the user past the bytes
// the server keeps for one user (--storage-quota: display pictures, voice clips, transferred files). Called
// before the upload is copied, and again in the transaction that records it, where the sum is exact (writes
// take turns).
void require_storage(const Resources& r, db::Connection& c, const std::string& user_id, std::uint64_t bytes);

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
