/*
 * Keeps the remembered password encrypted at rest with AES-256-GCM through OpenSSL's EVP
 * interface. load_or_create_encryption_key reads the 32-byte key file or creates it, serialised by
 * a function-local mutex. encrypt_password and decrypt_password each load the key first, then seal
 * or open a buffer laid out as a 12-byte nonce, the ciphertext and a 16-byte tag, carried as
 * Base64 text. Nonce and cipher failures are reported with the one fixed text kCipherError.
 */
#include "prefs/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "prefs/base64.hpp"
#include "prefs/file_io.hpp"
#include "prefs/utf8.hpp"

namespace velmor::prefs {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// What the cipher reports on any failure; deliberately without detail.
constexpr const char* kCipherError = "aead::Error";

// Frees the OpenSSL context on every return path of seal and open_sealed.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// RAND_bytes takes an int count; the callers here pass only 12 or 32.
bool random_bytes(std::uint8_t* out, std::size_t n) { return RAND_bytes(out, static_cast<int>(n)) == 1; }

// AES-256-GCM; returns ciphertext || tag, or false.
bool seal(const EncryptionKey& key, const std::uint8_t* nonce, std::string_view plain, std::vector<std::uint8_t>& out) {
  if (plain.size() > (std::size_t{1} << 31)) return false;  // beyond what one call may take
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  // The cipher is chosen first without key or nonce so the nonce length can be set to 12 before
  // the second init call supplies both.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen), nullptr) != 1) return false;
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) return false;
  // Output is appended after whatever `out` already holds, the nonce in encrypt_password, with
  // room for ciphertext and tag; GCM ciphertext is exactly as long as the plaintext.
  const std::size_t start = out.size();
  out.resize(start + plain.size() + kTagLen);
  int len = 0;
  // An empty password skips the update; the final call and tag still run, so empty text yields
  // just the 16-byte tag after the nonce.
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), out.data() + start, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return false;
  }
  int final_len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + start + len, &final_len) != 1) return false;
  // The tag is written right after the ciphertext, giving ciphertext followed by tag.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen),
                          out.data() + start + plain.size()) != 1) {
    return false;
  }
  return true;
}

bool open_sealed(const EncryptionKey& key, const std::uint8_t* nonce, const std::uint8_t* data, std::size_t n,
                 std::string& plain) {
  // Fewer than 16 bytes cannot even hold the tag.
  if (n < kTagLen) return false;
  const std::size_t ct_len = n - kTagLen;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceLen), nullptr) != 1) return false;
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) return false;
  plain.assign(ct_len, '\0');
  int len = 0;
  if (ct_len > 0 && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, data,
                                      static_cast<int>(ct_len)) != 1) {
    return false;
  }
  // The expected tag must be set before the final call, which verifies it; on a mismatch the
  // decrypted but unauthenticated text is cleared before returning false.
  std::vector<std::uint8_t> tag(data + ct_len, data + n);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen), tag.data()) != 1) return false;
  int final_len = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &final_len) != 1) {
    plain.clear();
    return false;
  }
  return true;
}

}  // namespace

Result<EncryptionKey> load_or_create_encryption_key(const fs::path& key_path) {
  using R = Result<EncryptionKey>;
  // Reading and creating are one step: two first uses at once must end with one key, or a
  // password encrypted under the key that lost the race could never be read again.
  static std::mutex key_mutex;
  std::lock_guard lock(key_mutex);
  EncryptionKey key{};
  if (path_exists(key_path)) {
    auto data = read_whole_file(key_path);
    if (!data) return R::fail("Failed to read encryption key: " + data.error());
    // A key file of any length but 32 bytes is rejected rather than padded or cut.
    if (data.value().size() != key.size()) return R::fail("Invalid encryption key size");
    std::copy(data.value().begin(), data.value().end(), key.begin());
    return R::ok(key);
  }
  // A new key is made only when no key file exists; an existing unreadable file is an error, not
  // replaced.
  if (!random_bytes(key.data(), key.size())) return R::fail("Failed to write encryption key: random generator failed");
  // A fresh profile may not have its directory yet.
  if (const fs::path dir = key_path.parent_path(); !dir.empty()) {
    if (auto made = make_directories(dir); !made) return R::fail("Failed to write encryption key: " + made.error());
  }
  // The key is a secret: owner read and write only, and written whole or not at all.
  const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  if (auto written = write_file_atomic(key_path, bytes, WriteOptions{0600, false}); !written) {
    return R::fail("Failed to write encryption key: " + written.error());
  }
  return R::ok(key);
}

Result<std::string> encrypt_password(const fs::path& key_path, std::string_view password) {
  using R = Result<std::string>;
  auto key = load_or_create_encryption_key(key_path);
  if (!key) return R::fail(key.error());
  // The buffer starts as the nonce and seal appends ciphertext and tag to it, so the stored layout
  // is built in one vector before Base64 encoding.
  std::vector<std::uint8_t> out(kNonceLen);
  // A fresh random nonce on each call makes the same password encrypt to different stored texts.
  if (!random_bytes(out.data(), kNonceLen)) return R::fail(std::string("Encryption failed: ") + kCipherError);
  if (!seal(key.value(), out.data(), password, out)) return R::fail(std::string("Encryption failed: ") + kCipherError);
  return R::ok(base64_encode(out));
}

Result<std::string> decrypt_password(const fs::path& key_path, std::string_view stored) {
  using R = Result<std::string>;
  // With no key file yet, a new key is created here, and the stored text then fails authentication
  // under it.
  auto key = load_or_create_encryption_key(key_path);
  if (!key) return R::fail(key.error());
  auto bytes = base64_decode(stored);
  if (!bytes) return R::fail("Failed to decode encrypted password: " + bytes.error());
  const auto& b = bytes.value();
  // Anything shorter than a nonce is rejected here; 12 to 27 bytes pass and then fail in
  // open_sealed for lack of a full tag.
  if (b.size() < kNonceLen) return R::fail("Invalid encrypted password format");
  std::string plain;
  if (!open_sealed(key.value(), b.data(), b.data() + kNonceLen, b.size() - kNonceLen, plain)) {
    return R::fail(std::string("Decryption failed: ") + kCipherError);
  }
  // The decrypted bytes must be valid UTF-8 because the password is returned as text.
  if (auto bad = check_utf8(plain)) return R::fail("Invalid UTF-8 in decrypted password: " + bad->message());
  return R::ok(std::move(plain));
}

}  // namespace velmor::prefs
