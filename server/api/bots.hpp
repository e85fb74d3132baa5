// AI bot users: their routes, their seeding at start and their answers to messages.
#pragma once

#include "api/resources.hpp"

namespace velmor::api {

void register_bot_routes(const ResourcesPtr& r);

// Creates the AI bot users when they are missing.
void seed_bots(Resources& r);
// The bot's short answer while too many replies are being produced.
void bot_busy_reply(Resources& r, const std::string& conversation_id, const std::string& bot_id);
// Answers a message sent to a bot (run on a request thread).
void answer_bot_message(Resources& r, const std::string& conversation_id, const std::string& bot_id,
                        const std::string& user_id);

}  // namespace velmor::api
