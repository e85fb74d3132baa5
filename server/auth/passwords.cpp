/*
 * Hashes a password into a self-describing argon2id string at one of three libsodium cost levels,
 * and checks a password against such a string. The cost chosen at hashing travels inside the
 * string, so verification needs no setting.
 */
#include "auth/passwords.hpp"

#include <sodium.h>

#include <stdexcept>

#include "util/text.hpp"

namespace velmor::auth {

std::string hash_password(const std::string& password, PasswordCost cost) {
  (void)util::random_bytes(0);  // makes sure libsodium is initialised
  // Interactive keeps these defaults, and the other two cost values replace both limits.
  unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (cost == PasswordCost::Moderate) {
    ops = crypto_pwhash_OPSLIMIT_MODERATE;
    mem = crypto_pwhash_MEMLIMIT_MODERATE;
  } else if (cost == PasswordCost::Minimal) {
    ops = crypto_pwhash_OPSLIMIT_MIN;
    mem = crypto_pwhash_MEMLIMIT_MIN;
  }
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("Failed to hash password: out of memory");
  return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
  // libsodium reads the stored hash as a C string that must fit in crypto_pwhash_STRBYTES,
  // terminator included, so a longer value is rejected without hashing.
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace velmor::auth
