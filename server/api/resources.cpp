// The shared state of the resource modules, and the mounting of their routes.
#include "api/ai.hpp"
#include "api/bots.hpp"
#include "api/calls.hpp"
#include "api/contacts.hpp"
#include "api/conversations.hpp"
#include "api/files.hpp"
#include "api/groups.hpp"
#include "api/media.hpp"
#include "api/news.hpp"
#include "api/profile.hpp"
#include "api/resources.hpp"

namespace velmor::api {

Resources::Resources(App& a, ResourceSettings s) : app(a), settings(std::move(s)) {
  uploads_dir = app.config.data_dir / "uploads";
  std::filesystem::create_directories(uploads_dir);
  owner_only(uploads_dir, true);
  // Partial files of uploads that a stop interrupted.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(uploads_dir, ec))
    if (entry.path().extension() == ".part") std::filesystem::remove(entry.path(), ec);
}

void register_resource_routes(App& app) {
  auto r = std::make_shared<Resources>(app, ResourceSettings::from_environment());
  seed_bots(*r);
  fail_interrupted_calls(*r);
  {
    // A party whose program went away (crashed or killed) can no longer take part in its call.
    std::weak_ptr<Resources> weak = r;
    app.on_last_connection([weak](const std::string& user_id) {
      if (auto resources = weak.lock()) fail_calls_of_disconnected(*resources, user_id);
    });
  }
  register_profile_routes(r);
  register_contact_routes(r);
  register_group_routes(r);
  register_bot_routes(r);
  register_conversation_routes(r);
  register_call_routes(r);
  register_file_routes(r);
  register_media_routes(r);
  register_news_routes(r);
  register_ai_routes(r);
  // The routes hold the shared state; the sweeper only a plain pointer, and the state (with the sweeper)
  // goes away with the router, before the database and the hub.
  Resources* raw = r.get();
  r->sweeper = std::make_unique<util::JobQueue>(util::JobQueue::Options{.tick =
                                                                            [raw] {
                                                                              sweep_calls(*raw);
                                                                              sweep_files(*raw);
                                                                            },
                                                                        .tick_every = std::chrono::milliseconds(250),
                                                                        .tick_name = "Background sweep"});
}

}  // namespace velmor::api
