#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config.hpp"
#include "util/text.hpp"

using namespace velmor;

namespace {
bool parse(std::vector<std::string> args, Config& c, std::string& error) {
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
    if (ok && c.ok) {
      EXPECT_EQ(cfg.api_port, c.api);
      EXPECT_EQ(cfg.hosted_port, c.hosted);
      EXPECT_EQ(cfg.single_listener, c.single) << testing::PrintToString(c.args);
    } else if (!ok) {
      EXPECT_FALSE(error.empty());
    }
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
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(load_or_create_secret(c), first);
  {
    std::ofstream(dir / "short") << "tooshort\n";
  }
  c.jwt_secret_file = dir / "short";
  EXPECT_THROW(load_or_create_secret(c), std::runtime_error);
  std::filesystem::remove_all(dir);
}
