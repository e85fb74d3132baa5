// Password hashing with argon2id (libsodium). The cost is a setting; the hash text records it.
#pragma once

#include <string>

namespace velmor::auth {

enum class PasswordCost { Interactive, Moderate, Minimal /* tests and benchmarks only */ };

std::string hash_password(const std::string& password, PasswordCost cost);
bool verify_password(const std::string& hash, const std::string& password);

}  // namespace velmor::auth
