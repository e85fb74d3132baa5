/*
 * Overview: Signs and verifies compact HS256 tokens. verify_hs256 runs its checks in a fixed order
 * (shape, algorithm, signature, claims, expiry), and the first check that fails sets the status.
 */
#include "auth/jwt.hpp"

#include "util/json.hpp"
#include "util/text.hpp"

namespace velmor::auth {

using nlohmann::json;

std::string sign_hs256(const json& payload, std::string_view secret) {
  // The header never changes, so it is encoded once.
  static const std::string header = util::base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string signing_input = header + "." + util::base64url_encode(payload.dump());
  // The signature covers the base64url text "header.payload", not the raw JSON.
  return signing_input + "." + util::base64url_encode(util::hmac_sha256(secret, signing_input));
}

const char* describe(JwtStatus s) {
  switch (s) {
    case JwtStatus::Ok: return "ok";
    case JwtStatus::Malformed: return "Malformed token";
    case JwtStatus::BadAlgorithm: return "Unsupported token algorithm";
    case JwtStatus::BadSignature: return "Invalid token signature";
    case JwtStatus::Expired: return "Token has expired";
    case JwtStatus::BadClaims: return "Invalid token claims";
  }
  // Reached only for a value outside the enum's listed cases.
  return "Invalid token";
}

JwtResult verify_hs256(std::string_view token, std::string_view secret, std::int64_t now) {
  JwtResult r;
  // A token longer than 8192 characters is Malformed and is not decoded at all.
  if (token.size() > 8192) return r;
  auto d1 = token.find('.');
  if (d1 == std::string_view::npos) return r;
  auto d2 = token.find('.', d1 + 1);
  // The token must have exactly two dots, for three parts.
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) return r;
  auto header_txt = util::base64url_decode(token.substr(0, d1));
  auto payload_txt = util::base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
  auto sig = util::base64url_decode(token.substr(d2 + 1));
  if (!header_txt || !payload_txt || !sig) return r;
  auto header = util::parse_json_or_discarded(*header_txt);
  auto claims = util::parse_json_or_discarded(*payload_txt);
  if (!header.is_object() || !claims.is_object()) return r;
  auto alg = header.find("alg");
  // Any algorithm other than exactly "HS256" is refused before any signature is computed.
  if (alg == header.end() || !alg->is_string() || *alg != "HS256") {
    r.status = JwtStatus::BadAlgorithm;
    return r;
  }
  // The HMAC is computed over the first two parts exactly as received, never re-encoded.
  std::string expected = util::hmac_sha256(secret, token.substr(0, d2));
  if (!util::constant_time_equal(expected, *sig)) {
    r.status = JwtStatus::BadSignature;
    return r;
  }
  // Claims are set before the claim checks, so BadClaims and Expired results still carry them.
  r.claims = claims;
  auto exp = claims.find("exp");
  auto sub = claims.find("sub");
  auto aud = claims.find("aud");
  if (exp == claims.end() || !exp->is_number_integer() || sub == claims.end() || !sub->is_string() ||
      sub->get<std::string>().empty() || aud == claims.end() || *aud != "authenticated") {
    r.status = JwtStatus::BadClaims;
    return r;
  }
  // An exp equal to now already counts as expired: exp 100 with now 100 gives Expired.
  if (exp->get<std::int64_t>() <= now) {
    r.status = JwtStatus::Expired;
    return r;
  }
  r.status = JwtStatus::Ok;
  return r;
}

}  // namespace velmor::auth
