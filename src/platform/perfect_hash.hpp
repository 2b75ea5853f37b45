// The perfect-hash layout behind the web-asset table. It is shared by the
// build-time generator (which lays out the embedded table) and the run-time
// table that tests build, so both always agree on where a key lives.
//
// Lookup hashes the key once: the low bits of the hash pick a bucket, the
// bucket's displacement moves the hash to a slot, and the slot names at most
// one row, whose key is then compared once. This header depends on the
// standard library only, because the generator is built without the host.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::perfect_hash {

// MurmurHash3's finaliser: spreads every input bit over the whole word, so
// that masking off low bits still gives well-spread buckets and slots.
constexpr std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// 64-bit FNV-1a over the key's bytes, started from a seed-dependent basis.
constexpr std::uint64_t hash(std::uint64_t seed, std::string_view key) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed + 0x9e3779b97f4a7c15ULL);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return mix(h);
}

constexpr std::size_t bucket_of(std::uint64_t h, std::size_t bucket_count) noexcept {
  return static_cast<std::size_t>(h) & (bucket_count - 1);
}

constexpr std::size_t slot_of(std::uint64_t h, std::uint32_t displacement, std::size_t slot_count) noexcept {
  return static_cast<std::size_t>(mix(h ^ (displacement * 0x9e3779b97f4a7c15ULL))) & (slot_count - 1);
}

constexpr std::size_t power_of_two_at_least(std::size_t n) noexcept {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

struct Layout {
  std::uint64_t seed = 0;
  // One entry per slot: the row's index + 1, or 0 for an empty slot.
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> displacements;  // one per bucket
};

// Lays out `keys` (row i has key keys[i]) in twice as many slots as rows.
// Answers nothing only when two keys are equal, which no layout can separate.
inline std::optional<Layout> build(const std::vector<std::string_view>& keys) {
  std::vector<std::string_view> sorted(keys);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;

  const std::size_t bucket_count = power_of_two_at_least(std::max<std::size_t>(keys.size(), 1));
  const std::size_t slot_count = power_of_two_at_least(std::max<std::size_t>(2 * keys.size(), 2));
  constexpr std::uint32_t kMaxDisplacement = 1U << 16;

  for (std::uint64_t seed = 0; seed < 4096; ++seed) {
    std::vector<std::uint64_t> hashes(keys.size());
    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      hashes[i] = hash(seed, keys[i]);
      buckets[bucket_of(hashes[i], bucket_count)].push_back(i);
    }
    // Crowded buckets first: they are the hardest to place while slots are free.
    std::vector<std::size_t> order(bucket_count);
    for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    Layout layout{seed, std::vector<std::uint32_t>(slot_count, 0), std::vector<std::uint32_t>(bucket_count, 0)};
    bool placed_all = true;
    std::vector<std::size_t> taken;
    for (std::size_t b : order) {
      const auto& rows = buckets[b];
      if (rows.empty()) break;
      bool placed = false;
      for (std::uint32_t d = 0; d < kMaxDisplacement && !placed; ++d) {
        taken.clear();
        bool fits = true;
        for (std::uint32_t row : rows) {
          std::size_t s = slot_of(hashes[row], d, slot_count);
          if (layout.slots[s] != 0 || std::find(taken.begin(), taken.end(), s) != taken.end()) {
            fits = false;
            break;
          }
          taken.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < rows.size(); ++k) layout.slots[taken[k]] = rows[k] + 1;
        layout.displacements[b] = d;
        placed = true;
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (placed_all) return layout;
  }
  return std::nullopt;
}

}  // namespace velmora::perfect_hash
