// AI assistant routes and the AI provider.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/resources.hpp"

namespace velmor::api {

void register_ai_routes(const ResourcesPtr& r);

// The AI provider: an OpenAI-compatible chat-completions endpoint when configured, else the built-in offline
// responder. `history` is a list of {role, content}. Returns the reply cut into chunks for streaming; on a
// provider failure returns nothing and sets `error`.
std::vector<std::string> ai_reply(Resources& r, const std::string& model, const json& history, std::string& error);
// The same, handing each piece of the reply to `on_chunk` as it arrives (false stops); `pace` spaces the
// offline responder's pieces a little, as a model would. Returns false with `error` set on a failure.
bool ai_stream(Resources& r, const std::string& model, const json& history,
               const std::function<bool(const std::string&)>& on_chunk, std::string& error, bool pace);

// What the user is told when the provider fails (its own text goes to the log only).
inline constexpr const char* kAiFailed = "Failed to send message";

}  // namespace velmor::api
