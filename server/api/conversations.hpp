// Conversation and message routes: one-to-one conversations, history, send, nudge, read marks, voice clips.
#pragma once

#include "api/resources.hpp"

namespace velmor::api {

void register_conversation_routes(const ResourcesPtr& r);

}  // namespace velmor::api
