/*
 * Checks command-line parsing and the handling of the signing secret. The parse helper puts a
 * program name in front of the arguments, as main receives them, before calling parse_args.
 * Table-driven cases cover ports and listener mode, and size values written as bytes or with a
 * unit. A last test checks that the secret file is created with owner-only permissions, reused on
 * the next call, and refused when too short.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config.hpp"
#include "util/text.hpp"

using namespace velmor;

namespace {
bool parse(std::vector<std::string> args, Config& c, std::string& error) {
  // The const_cast is needed because argv holds char*. The args vector is a by-value copy, so the
  // pointers from a.data() stay valid for the whole call.
  std::vector<char*> argv = {const_cast<char*>("velmor-server")};
  for (auto& a : args) argv.push_back(a.data());
  return parse_args(static_cast<int>(argv.size()), argv.data(), c, error);
}
}  // namespace

TEST(Config, PortsAndListeners) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::uint16_t api, hosted;
    bool single;
  };
  // The defaults are ports 8787 and 8788 with two listeners. Setting only --api-port switches to a
  // single listener, while setting both ports to 0 does not. Leaving out --data-dir, a port above
  // 65535, trailing garbage, an unknown option and an option with no value all fail.
  const Case cases[] = {
      {{"--data-dir", "d"}, true, 8787, 8788, false},
      {{"--data-dir", "d", "--api-port", "0", "--hosted-port", "0"}, true, 0, 0, false},
      {{"--data-dir", "d", "--api-port", "9000"}, true, 9000, 8788, true},
      {{"--data-dir", "d", "--api-port", "9000", "--hosted-port", "9000"}, true, 9000, 9000, true},
      {{"--data-dir", "d", "--single-listener"}, true, 8787, 8788, true},
      {{"--api-port", "1"}, false, 0, 0, false},
      {{"--data-dir", "d", "--api-port", "70000"}, false, 0, 0, false},
      {{"--data-dir", "d", "--api-port", "12x"}, false, 0, 0, false},
      {{"--data-dir", "d", "--bogus"}, false, 0, 0, false},
      {{"--data-dir"}, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    Config cfg;
    std::string error;
    bool ok = parse(c.args, cfg, error);
    EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.args);
    // Fields are compared only when success was both expected and reported, and every failure must
    // come with a message.
    if (ok && c.ok) {
      EXPECT_EQ(cfg.api_port, c.api);
      EXPECT_EQ(cfg.hosted_port, c.hosted);
      EXPECT_EQ(cfg.single_listener, c.single) << testing::PrintToString(c.args);
    } else if (!ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Config, SizesInBytesOrWithAUnit) {
  struct Case {
    std::string option, value;
    bool ok;
    std::uint64_t bytes;
  };
  // The units are binary multiples: 4M is 4 << 20, which is 4194304 bytes. --ws-queue-bytes
  // refuses 512 and 0 but takes 65536. --ws-queue-total takes 0, and --storage-quota takes "off"
  // as 0. Fractions, negative values, the T unit and values that overflow are refused.
  const Case cases[] = {
      {"--ws-queue-bytes", "4M", true, 4u << 20},        {"--ws-queue-bytes", "65536", true, 65536},
      {"--ws-queue-bytes", "512", false, 0},             {"--ws-queue-bytes", "0", false, 0},
      {"--ws-queue-total", "128M", true, 128u << 20},    {"--ws-queue-total", "0", true, 0},
      {"--ws-queue-total", "2G", true, 2ull << 30},      {"--ws-queue-total", "1.5M", false, 0},
      {"--ws-queue-total", "M", false, 0},               {"--ws-queue-total", "-1M", false, 0},
      {"--ws-queue-total", "4T", false, 0},              {"--ws-queue-total", "99999999999999G", false, 0},
      {"--storage-quota", "1G", true, 1ull << 30},       {"--storage-quota", "off", true, 0},
      {"--storage-quota", "300K", true, 300u << 10},     {"--storage-quota", "lots", false, 0},
  };
  for (const auto& c : cases) {
    Config cfg;
    std::string error;
    bool ok = parse({"--data-dir", "d", c.option, c.value}, cfg, error);
    EXPECT_EQ(ok, c.ok) << c.option << " " << c.value;
    if (!ok) {
      // The error message must name the option that was refused.
      EXPECT_NE(error.find(c.option), std::string::npos) << error;
      continue;
    }
    // Picks the Config field that belongs to the option under test.
    std::uint64_t got = c.option == "--ws-queue-bytes"   ? cfg.ws_queue_bytes
                        : c.option == "--ws-queue-total" ? cfg.ws_queue_total
                                                         : cfg.storage_quota;
    EXPECT_EQ(got, c.bytes) << c.option << " " << c.value;
  }
}

TEST(Config, SecretIsGeneratedOnceOwnerOnlyAndNeverTooShort) {
  auto dir = std::filesystem::temp_directory_path() / ("velmor-config-" + util::new_uuid());
  std::filesystem::create_directories(dir);
  Config c;
  c.data_dir = dir;
  std::string first = load_or_create_secret(c);
  EXPECT_EQ(first.size(), 64u);
  auto perms = std::filesystem::status(dir / "jwt-secret").permissions();
  // After masking with perms::all, only the owner's read and write bits may be set.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The second call must read back the stored secret, not make a new one.
  EXPECT_EQ(load_or_create_secret(c), first);
  {
    // The temporary stream is closed, and its text flushed, at the end of this statement, before
    // the secret is loaded.
    std::ofstream(dir / "short") << "tooshort\n";
  }
  c.jwt_secret_file = dir / "short";
  EXPECT_THROW(load_or_create_secret(c), std::runtime_error);
  std::filesystem::remove_all(dir);
}
