// libFuzzer target for the JSON bodies of every route: the first byte picks a route of the router, the
// rest is the body, sent by a signed-in user. Path parameters become the user's conversation, contact
// relation or own id; "@T", "@C", "@K", "@U" and "@O" in the body become the token and those ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& world = velmor::fuzz::World::get();
  const auto& routes = world.app->router.routes();
  const auto& route = routes[data[0] % routes.size()];
  // Uploads are not JSON bodies; signing out would leave every later input at the 401.
  if (route.options.body_to_file || route.pattern == "/auth/v1/logout") return 0;
  std::string path;
  for (const auto& seg : route.segments) {
    path += "/";
    if (!seg.empty() && seg[0] == ':') {
      if (seg.find("ontact") != std::string::npos) path += world.contact_id;
      else if (seg.find("onversation") != std::string::npos) path += world.conversation_id;
      else path += world.user_id;
    } else {
      path += seg;
    }
  }
  std::string body = world.expand(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  auto res = velmor::fuzz::call(*world.app, route.method, path, body, world.token);
  // With VELMOR_FUZZ_TRAP_500 set, an internal error counts as a finding too.
  static const bool trap = std::getenv("VELMOR_FUZZ_TRAP_500") != nullptr;
  if (trap && res.status == 500) __builtin_trap();
  return 0;
}
