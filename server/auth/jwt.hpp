// HS256 JSON Web Tokens: signing and strict verification (algorithm, signature, expiry, audience).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmor::auth {

std::string sign_hs256(const nlohmann::json& payload, std::string_view secret);

enum class JwtStatus { Ok, Malformed, BadAlgorithm, BadSignature, Expired, BadClaims };
const char* describe(JwtStatus s);

struct JwtResult {
  JwtStatus status = JwtStatus::Malformed;
  nlohmann::json claims;  // set when the signature checked out (also for Expired)
  bool ok() const { return status == JwtStatus::Ok; }
};

// Checks: three base64url parts, header alg "HS256", a valid signature, `exp` > now, `aud` "authenticated",
// a text `sub`.
JwtResult verify_hs256(std::string_view token, std::string_view secret, std::int64_t now);

}  // namespace velmor::auth
