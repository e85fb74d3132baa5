// Reading and writing the rows the resource modules share: users, conversations and messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/resources.hpp"

namespace velmor::api {

std::optional<json> fetch(db::Connection& c, const std::string& table, const std::string& id);
json user_by_id(db::Connection& c, const std::string& id);  // CurrentUser form, null when missing
// The same as `viewer` sees it: "offline" while the user blocks the viewer (whatever its status).
json user_seen_by(db::Connection& c, const std::string& id, const std::string& viewer);
bool blocks(db::Connection& c, const std::string& user, const std::string& other);
json message_json(db::Connection& c, const json& row);       // camelCase Message with its sender
// The same from a messages row and its sender in the CurrentUser form (null when the sender is gone).
json message_json(const json& row, json sender);
bool is_participant(db::Connection& c, const std::string& conversation_id, const std::string& user_id);
// Throws 404 for an unknown conversation and 403 for one the user is not part of.
void require_participant(db::Connection& c, const std::string& conversation_id, const std::string& user_id);
std::vector<std::string> other_participants(db::Connection& c, const std::string& conversation_id,
                                            const std::string& user_id);
inline constexpr const char* kNotContacts = "You can only reach users who accepted you as a contact";
// Throws 403 unless every other party of the conversation is a bot or the user's contact: "This
// conversation is blocked" while either blocks the other, kNotContacts without an accepted relation.
// Returns the other parties that are bots.
std::vector<std::string> require_contacts(db::Connection& c, const std::string& conversation_id, const std::string& user_id);
// require_participant and require_contacts together (the same errors, in that order), in one query when
// the user may write.
std::vector<std::string> require_sender(db::Connection& c, const std::string& conversation_id,
                                        const std::string& user_id);
bool is_bot(db::Connection& c, const std::string& user_id);
// Inserts a message and records the INSERT; returns the stored row.
json insert_message(db::Connection& c, Changes& ch, const std::string& conversation_id, const std::string& sender_id,
                    const std::string& content, const std::string& type, const json& metadata);
// Replaces a message's metadata and records the UPDATE.
void update_message_metadata(db::Connection& c, Changes& ch, const std::string& message_id, const json& metadata);

}  // namespace velmor::api
