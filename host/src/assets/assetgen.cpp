// Build step: turns the front end's build output into the embedded asset table source.
#include "assets/asset_table.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

// Exactly three arguments are required (folder, output file, symbol); a wrong count exits with 2,
// and any read or write failure exits with 1.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: velmor-assetgen <folder> <output.cpp> <symbol>\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<velmor::assets::GeneratedFile> files;
  try {
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (!item.is_regular_file()) continue;
      std::ifstream in(item.path(), std::ios::binary);
      std::ostringstream body;
      body << in.rdbuf();
      if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + item.path().string());
      // Keys are paths relative to the folder, with forward slashes and a leading slash:
      // "dist/js/app.js" under the folder "dist" becomes "/js/app.js".
      files.push_back({"/" + fs::relative(item.path(), root).generic_string(), std::move(body).str()});
    }
    const std::string source = velmor::assets::generate_table_source(std::move(files), argv[3]);
    const fs::path out = argv[2];
    // The source goes to a ".tmp" sibling first and is renamed over the output only after a good
    // flush, so a failed write leaves the old output in place.
    const fs::path tmp = out.string() + ".tmp";
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o << source;
      if (!o.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, out);
  } catch (const std::exception& e) {
    std::cerr << "velmor-assetgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
