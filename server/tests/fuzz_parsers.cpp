// libFuzzer target for the parsers that read outside input: tokens, realtime frames' bindings and
// filters, query strings, base64url and the nesting limit of JSON. Build with -DVELMOR_FUZZ=ON and clang; run
//   build-fuzz/server/velmor-server-fuzz -max_total_time=60
// (velmor-server-fuzz-realtime and velmor-server-fuzz-routes drive the realtime frame handler and the
// JSON bodies of every route.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "auth/jwt.hpp"
#include "http/router.hpp"
#include "realtime/filter.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  (void)velmor::auth::verify_hs256(input, "fuzz-secret-fuzz-secret-fuzz-sec", 1'800'000'000);
  (void)velmor::util::base64url_decode(input);
  (void)velmor::http::parse_query(input);
  (void)velmor::http::percent_decode(input);
  std::string error;
  if (auto f = velmor::realtime::parse_filter(input, error))
    (void)velmor::realtime::filter_matches(*f, nlohmann::json{{"id", input}, {"n", 1}});
  nlohmann::json spec;
  if (velmor::util::parse_json(input, spec) == velmor::util::JsonStatus::Ok) {
    (void)spec.dump();  // recursive: bounded by the nesting limit
    (void)velmor::util::text_field(spec, "event");
    (void)velmor::util::bool_field(spec, "self", false);
    (void)velmor::util::object_field(spec, "config");
    if (auto b = velmor::realtime::parse_binding(spec, error))
      (void)velmor::realtime::binding_matches(*b, "messages", "INSERT", spec, nullptr);
  }
  return 0;
}
