/*
 * Tests HS256 token signing and verification, Argon2id password hashing, and the session token
 * service on a throwaway database. The JWT cases pin a fixed clock and build tokens by hand to
 * reach each verification status. The TokenServiceTest fixture gives every test its own database
 * with one user. Sessions are started inside write transactions, and the tests then follow
 * rotation, reuse detection and revocation through refresh and verify_access.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "auth/jwt.hpp"
#include "auth/passwords.hpp"
#include "auth/token_service.hpp"
#include "util/text.hpp"

using namespace velmor;
using nlohmann::json;

namespace {
// Every token here is signed and checked with this one secret. The wrong-secret case below uses a
// string of the same length, so only the key's content differs.
const std::string kSecret = "0123456789abcdef0123456789abcdef";

// Replaces the payload segment of a three-segment token with the given claims and keeps the
// original header and signature, so the signature no longer covers the payload. The token must
// contain two dots.
std::string with_payload(const std::string& token, const json& claims) {
  auto d1 = token.find('.');
  auto d2 = token.find('.', d1 + 1);
  // substr(d2) keeps the dot in front of the signature.
  return token.substr(0, d1) + "." + util::base64url_encode(claims.dump()) + token.substr(d2);
}
}  // namespace

TEST(Jwt, VerifiesOnlyGenuineUnexpiredTokens) {
  // A fixed clock keeps the expiry results independent of the wall time.
  std::int64_t now = 1'800'000'000;
  json claims = {{"sub", "u1"}, {"aud", "authenticated"}, {"role", "authenticated"}, {"exp", now + 60}};
  std::string good = auth::sign_hs256(claims, kSecret);
  EXPECT_EQ(auth::verify_hs256(good, kSecret, now).status, auth::JwtStatus::Ok);
  // At exactly exp the token already counts as expired, so it is valid only while now < exp.
  EXPECT_EQ(auth::verify_hs256(good, kSecret, now + 60).status, auth::JwtStatus::Expired);
  EXPECT_EQ(auth::verify_hs256(good, "another-secret-another-secret-xx", now).status, auth::JwtStatus::BadSignature);

  json tampered = claims;
  tampered["sub"] = "u2";
  EXPECT_EQ(auth::verify_hs256(with_payload(good, tampered), kSecret, now).status, auth::JwtStatus::BadSignature);

  // A header naming "none" with an empty third segment must be refused for its algorithm, not
  // passed for lacking a signature.
  std::string none_alg = util::base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." +
                         util::base64url_encode(claims.dump()) + ".";
  EXPECT_EQ(auth::verify_hs256(none_alg, kSecret, now).status, auth::JwtStatus::BadAlgorithm);

  // No dots, too few or too many segments, and characters outside the base64url alphabet all give
  // Malformed. The junk string labels any failure.
  for (const char* junk : {"", "abc", "a.b", "a.b.c.d", "!!.??.**"})
    EXPECT_EQ(auth::verify_hs256(junk, kSecret, now).status, auth::JwtStatus::Malformed) << junk;

  json wrong_aud = claims;
  wrong_aud["aud"] = "anon";
  // The token is re-signed with the right secret, so only the claim check can refuse it: aud must
  // be "authenticated".
  EXPECT_EQ(auth::verify_hs256(auth::sign_hs256(wrong_aud, kSecret), kSecret, now).status, auth::JwtStatus::BadClaims);
  json no_sub = claims;
  no_sub.erase("sub");
  EXPECT_EQ(auth::verify_hs256(auth::sign_hs256(no_sub, kSecret), kSecret, now).status, auth::JwtStatus::BadClaims);
}

// Minimal cost keeps hashing fast. rfind at position 0 checks that the encoded hash starts with
// the argon2id prefix.
TEST(Passwords, Argon2idRoundTrip) {
  auto h = auth::hash_password("correct horse", auth::PasswordCost::Minimal);
  EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(auth::verify_password(h, "correct horse"));
  EXPECT_FALSE(auth::verify_password(h, "correct horsE"));
  // Input that is not a hash gives false rather than an exception.
  EXPECT_FALSE(auth::verify_password("not a hash", "x"));
}

// reuse_interval 0 means any second use of a rotated refresh token counts as reuse.
class TokenServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("velmor-tokens-" + util::new_uuid());
    std::filesystem::create_directories(dir);
    database = std::make_unique<db::Database>(dir / "t.db");
    auth::TokenSettings s;
    s.secret = kSecret;
    s.reuse_interval = 0;
    // The service keeps a reference to the database. database is declared before tokens, so it is
    // destroyed after the service.
    tokens = std::make_unique<auth::TokenService>(*database, s);
    database->write([&](db::Connection& c) {
      c.execute("INSERT INTO users (id, email, username, created_at, updated_at) VALUES ('u1','a@x.test','alice','t','t')");
    });
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  auth::IssuedTokens start() {
    return database->write([&](db::Connection& c) { return tokens->start_session(c, "u1", "a@x.test"); });
  }

  std::filesystem::path dir;
  std::unique_ptr<db::Database> database;
  std::unique_ptr<auth::TokenService> tokens;
};

TEST_F(TokenServiceTest, AccessTokenCarriesTheClaimsTheClientsNeed) {
  auto t = start();
  auto r = auth::verify_hs256(t.access_token, kSecret, util::now_unix());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.claims["sub"], "u1");
  EXPECT_EQ(r.claims["email"], "a@x.test");
  EXPECT_EQ(r.claims["role"], "authenticated");
  EXPECT_EQ(r.claims["aud"], "authenticated");
  // Access tokens live 3600 s from issue.
  EXPECT_EQ(r.claims["exp"].get<std::int64_t>() - r.claims["iat"].get<std::int64_t>(), 3600);
  EXPECT_TRUE(std::holds_alternative<auth::AuthUser>(tokens->verify_access(t.access_token)));
}

TEST_F(TokenServiceTest, RefreshRotatesAndReuseRevokesTheFamily) {
  auto t = start();
  auto r1 = tokens->refresh(t.refresh_token);
  ASSERT_TRUE(std::holds_alternative<auth::IssuedTokens>(r1));
  auto next = std::get<auth::IssuedTokens>(r1);
  EXPECT_NE(next.refresh_token, t.refresh_token);
  // Rotation replaces the refresh token but keeps the session.
  EXPECT_EQ(next.session_id, t.session_id);

  // Presenting the rotated token again: the whole session ends, including the newest token.
  auto reuse = tokens->refresh(t.refresh_token);
  ASSERT_TRUE(std::holds_alternative<auth::TokenError>(reuse));
  EXPECT_EQ(std::get<auth::TokenError>(reuse), auth::TokenError::RefreshReused);
  EXPECT_TRUE(std::holds_alternative<auth::TokenError>(tokens->refresh(next.refresh_token)));
  // Access tokens are also checked against their session, so an unexpired token fails once the
  // family is revoked.
  EXPECT_TRUE(std::holds_alternative<auth::TokenError>(tokens->verify_access(next.access_token)));

  EXPECT_EQ(std::get<auth::TokenError>(tokens->refresh("never-issued")), auth::TokenError::RefreshNotFound);
  // Refresh tokens are stored hashed only.
  auto stored = database->read([&](db::Connection& c) {
    // Looks up the raw token in the hash column. Zero rows shows the raw value is never stored.
    return c.query_one("SELECT COUNT(*) AS n FROM refresh_tokens WHERE token_hash = ?", {t.refresh_token});
  });
  EXPECT_EQ((*stored)["n"], 0);
}

TEST_F(TokenServiceTest, ConcurrentRefreshWithinGraceKeepsTheSession) {
  auth::TokenSettings s = tokens->settings();
  s.reuse_interval = 30;
  // A second service on the same database with a 30 s grace, so a repeated refresh soon after
  // rotation is not treated as reuse.
  auth::TokenService lenient(*database, s);
  auto t = database->write([&](db::Connection& c) { return lenient.start_session(c, "u1", "a@x.test"); });
  auto a = lenient.refresh(t.refresh_token);
  auto b = lenient.refresh(t.refresh_token);  // a second window with the same stored token
  ASSERT_TRUE(std::holds_alternative<auth::IssuedTokens>(a));
  ASSERT_TRUE(std::holds_alternative<auth::IssuedTokens>(b));
  // Both windows can go on refreshing with what they got.
  EXPECT_TRUE(std::holds_alternative<auth::IssuedTokens>(lenient.refresh(std::get<auth::IssuedTokens>(a).refresh_token)));
  EXPECT_TRUE(std::holds_alternative<auth::IssuedTokens>(lenient.refresh(std::get<auth::IssuedTokens>(b).refresh_token)));
}

TEST_F(TokenServiceTest, SignOutScopes) {
  auto one = start();
  auto two = start();
  // Ends every session of u1 except one.session_id.
  tokens->revoke_user_sessions("u1", one.session_id);  // scope "others"
  EXPECT_TRUE(std::holds_alternative<auth::AuthUser>(tokens->verify_access(one.access_token)));
  EXPECT_EQ(std::get<auth::TokenError>(tokens->verify_access(two.access_token)), auth::TokenError::SessionEnded);
  tokens->revoke_session(one.session_id);  // scope "local"
  EXPECT_EQ(std::get<auth::TokenError>(tokens->verify_access(one.access_token)), auth::TokenError::SessionEnded);
  EXPECT_TRUE(std::holds_alternative<auth::TokenError>(tokens->refresh(one.refresh_token)));
}
