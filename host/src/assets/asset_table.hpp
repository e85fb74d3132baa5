#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::assets {

// One embedded file: its path key ("/emoticons/cat.gif"), its brotli body and its plain size.
struct AssetEntry {
  std::string_view key;
  const unsigned char* body;
  std::size_t body_size;
  std::size_t plain_size;
};

// Hash used by the generator to place keys and by the lookup to find them (64-bit FNV-1a).
constexpr std::uint64_t asset_key_hash(std::string_view key) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Read-only table of the embedded files. The generator lays out an open-addressing index whose
// size is a power of two at least twice the number of keys, so a lookup hashes once and probes
// a slot or two; keys are compared exactly (case-sensitive).
class AssetTable {
 public:
  constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const std::uint32_t> slots) noexcept
      : entries_(entries), slots_(slots) {}

  const AssetEntry* find(std::string_view key) const noexcept;
  std::span<const AssetEntry> entries() const noexcept { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::uint32_t> slots_;  // entry index + 1; 0 marks an empty slot
};

// Decompresses an entry's body; nothing when the stream is corrupt.
std::optional<std::string> decompress(const AssetEntry& entry);

// Brotli stream with quality 11 and a 22-bit window, as the table stores bodies.
std::string compress(std::string_view plain);

// Content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path) noexcept;

// Generator: the C++ source of a table holding every file under `root`, exposed as
// `const velmor::assets::AssetTable& <symbol>()`.
struct GeneratedFile {
  std::string key;
  std::string plain;
};
std::string generate_table_source(std::vector<GeneratedFile> files, std::string_view symbol);

}  // namespace velmor::assets
