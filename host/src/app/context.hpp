#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

#include "app/window_options.hpp"
#include "bridge/capabilities.hpp"

namespace velmor::assets {
class AssetTable;
}

namespace velmor::app {

struct AppIdentity {
  QString product_name;
  QString version;
  QString identifier;
};

// Where pages come from: the embedded table, or the development server in a development build.
struct BuildSettings {
  bool use_dev_server = false;
  QString dev_url = QStringLiteral("http://localhost:1420");
};

// 32 x 32 RGBA, row by row from the top.
inline constexpr std::size_t kDefaultIconSide = 32;
using DefaultIcon = std::array<std::uint8_t, kDefaultIconSide * kDefaultIconSide * 4>;

// The read-only record built once at start and handed to the framework.
struct AppContext {
  AppIdentity identity;
  std::vector<WindowOptions> windows;  // created at start: only "main"
  BuildSettings build;
  const assets::AssetTable* assets = nullptr;
  const DefaultIcon* default_icon = nullptr;
  std::vector<bridge::Capability> capabilities;  // which platform operations each window may call
};

AppIdentity app_identity();
WindowOptions main_window_options();
AppContext build_application_context();

}  // namespace velmor::app
