// Build step: turns the web UI's output folder into a C++ source that holds
// every file as a Brotli-compressed row with a perfect-hash lookup, the UI
// script's hash and the default window icon.
//
//   embed_assets <dist-dir> <icons/32x32.png> <out.cpp>
//
// The output is deterministic (files are taken in key order) and replaced
// atomically, so an interrupted build never leaves half a table behind.
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/perfect_hash.hpp"

namespace fs = std::filesystem;
namespace perfect_hash = velmora::perfect_hash;

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Row {
  std::string key;
  std::string raw;
  std::string stored;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw Failure("cannot read " + path.string());
  return std::move(buffer).str();
}

std::string compress(const std::string& raw, const std::string& key) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;  // only when the bound overflows
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw Failure("Brotli compression failed for " + key);
  }
  out.resize(size);
  return out;
}

std::vector<Row> collect(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    throw Failure("web UI output folder not found: " + dist.string() + " (build the UI first)");
  }
  std::vector<Row> rows;
  for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    Row row;
    // Appended rather than "/" + ...: GCC 12 at -O3 warns falsely about
    // overlapping copies in operator+(const char*, string&&).
    row.key = "/";
    row.key += it->path().lexically_relative(dist).generic_string();
    row.raw = read_file(it->path());
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  if (rows.empty()) throw Failure("web UI output folder is empty: " + dist.string());
  if (std::none_of(rows.begin(), rows.end(), [](const Row& r) { return r.key == "/index.html"; })) {
    throw Failure("web UI output folder has no index.html: " + dist.string());
  }
  for (Row& row : rows) row.stored = compress(row.raw, row.key);
  return rows;
}

std::vector<std::uint8_t> window_icon(const std::string& png) {
  GError* raw_error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), &raw_error);
  if (loaded == nullptr) {
    std::string text = raw_error ? raw_error->message : "unknown error";
    if (raw_error) g_error_free(raw_error);
    throw Failure("cannot load the window icon " + png + ": " + text);
  }
  const int width = gdk_pixbuf_get_width(loaded);
  const int height = gdk_pixbuf_get_height(loaded);
  if (width != 32 || height != 32) {
    g_object_unref(loaded);
    throw Failure("the window icon " + png + " must be 32x32 pixels, it is " + std::to_string(width) + "x" +
                  std::to_string(height));
  }
  // Icons without an alpha channel become fully opaque.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
    if (rgba) g_object_unref(rgba);
    throw Failure("the window icon " + png + " is not an 8-bit RGBA picture");
  }
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<std::uint8_t> out;
  out.reserve(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    const guchar* line = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    out.insert(out.end(), line, line + 32 * 4);
  }
  g_object_unref(rgba);
  return out;
}

// "'sha256-<base64>'" of the UI script (the first ".js" file in key order).
std::string script_hash(const std::vector<Row>& rows) {
  std::string_view script;
  for (const Row& row : rows) {
    if (row.key.size() > 3 && row.key.ends_with(".js")) {
      script = row.raw;
      break;
    }
  }
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
  guint8 digest[32];
  gsize digest_length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &digest_length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, digest_length);
  std::string text = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return text;
}

// A C++ string literal for any bytes: printable ASCII stays, the rest becomes
// three-digit octal escapes (which never run into the next character).
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
    }
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 24 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << '\n';
}

std::string generate(const std::vector<Row>& rows, const perfect_hash::Layout& layout,
                     const std::vector<std::uint8_t>& icon, const std::string& hash) {
  std::ostringstream out;
  out << "// Generated by embed_assets from the web UI's build output. Do not edit.\n"
         "#include \"platform/web_assets.hpp\"\n\n"
         "namespace velmora {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out << "// " << literal(rows[i].key) << '\n'
        << "constexpr std::uint8_t kRow" << i << "[" << rows[i].stored.size() << "] = {";
    write_bytes(out, rows[i].stored);
    out << "};\n\n";
  }
  out << "constexpr WebAsset kRows[" << rows.size() << "] = {\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out << "    {std::string_view(" << literal(rows[i].key) << ", " << rows[i].key.size() << "), kRow" << i << ", "
        << rows[i].stored.size() << ", " << rows[i].raw.size() << "},\n";
  }
  out << "};\n\nconstexpr std::uint32_t kSlots[" << layout.slots.size() << "] = {";
  for (std::size_t i = 0; i < layout.slots.size(); ++i) out << (i ? ", " : "") << layout.slots[i];
  out << "};\n\nconstexpr std::uint32_t kDisplacements[" << layout.displacements.size() << "] = {";
  for (std::size_t i = 0; i < layout.displacements.size(); ++i) {
    out << (i ? ", " : "") << layout.displacements[i];
  }
  out << "};\n\n"
      << "constexpr WebAssetTable kTable{kRows, " << rows.size() << ", kSlots, " << layout.slots.size()
      << ", kDisplacements, " << layout.displacements.size() << ", " << layout.seed << "ULL};\n\n"
      << "constexpr std::string_view kScriptHash = " << literal(hash) << ";\n"
      << "static_assert(kScriptHash.size() == 53);\n\n"
      << "}  // namespace\n\n"
      << "const std::uint8_t kDefaultWindowIcon[4096] = {";
  write_bytes(out, std::string_view(reinterpret_cast<const char*>(icon.data()), icon.size()));
  out << "};\n\n"
         "const WebAssetTable& embedded_web_assets() { return kTable; }\n\n"
         "std::string_view embedded_script_hash() { return kScriptHash; }\n\n"
         "}  // namespace velmora\n";
  return std::move(out).str();
}

// Checks the layout the way the host will read it, so a fault in it fails
// the build instead of answering the start page for a real file.
void verify(const std::vector<Row>& rows, const perfect_hash::Layout& layout) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::uint64_t h = perfect_hash::hash(layout.seed, rows[i].key);
    const std::uint32_t d = layout.displacements[perfect_hash::bucket_of(h, layout.displacements.size())];
    if (layout.slots[perfect_hash::slot_of(h, d, layout.slots.size())] != i + 1) {
      throw Failure("internal error: lookup layout misplaces " + rows[i].key);
    }
  }
}

void write_atomically(const fs::path& target, const std::string& text) {
  fs::path temp = target;
  temp += ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw Failure("cannot write " + temp.string());
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw Failure("cannot replace " + target.string() + ": " + ec.message());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <dist-dir> <icons/32x32.png> <out.cpp>\n";
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    const std::vector<Row> rows = collect(dist);
    std::vector<std::string_view> keys;
    for (const Row& row : rows) keys.push_back(row.key);
    const auto layout = perfect_hash::build(keys);
    if (!layout) throw Failure("internal error: no perfect-hash layout for the asset keys");
    verify(rows, *layout);

    const std::vector<std::uint8_t> icon = window_icon(argv[2]);
    const std::string hash = script_hash(rows);
    write_atomically(argv[3], generate(rows, *layout, icon, hash));

    std::size_t stored = 0, raw = 0;
    for (const Row& row : rows) {
      stored += row.stored.size();
      raw += row.raw.size();
    }
    std::cout << "embed_assets: " << rows.size() << " files, " << stored << " stored bytes for " << raw
              << " raw bytes\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << '\n';
    return 1;
  }
}
