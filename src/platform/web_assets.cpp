/*
 * Finds a compressed web file for a request URL, decompresses it and picks its content type.
 * serve_web_asset cuts the URL down to a path, and resolve_web_asset decodes that path and tries a
 * series of keys through lookup_web_asset, which joins the hashed table search to Brotli
 * decompression. The first candidate that decompresses wins, and its type comes from its leading
 * bytes or, failing that, from the path's suffix. Each request decompresses afresh, and no state
 * is kept between calls.
 */
#include "platform/web_assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "platform/perfect_hash.hpp"

namespace velmora {

const WebAsset* WebAssetTable::find(std::string_view key) const noexcept {
  // An empty table has no displacement or slot to index, so it must be turned away before the
  // hashing below.
  if (slot_count == 0 || bucket_count == 0) return nullptr;
  const std::uint64_t h = perfect_hash::hash(seed, key);
  const std::uint32_t d = displacements[perfect_hash::bucket_of(h, bucket_count)];
  const std::uint32_t entry = slots[perfect_hash::slot_of(h, d, slot_count)];
  // Slots hold the row index plus one: 3 means rows[2], and 0 marks an empty slot. The upper bound
  // keeps a wrong entry from reading past the rows.
  if (entry == 0 || entry > row_count) return nullptr;
  const WebAsset& row = rows[entry - 1];
  // The hash sends unknown keys to some slot too, so only the full comparison tells a hit from a
  // stranger.
  return row.key == key ? &row : nullptr;
}

RuntimeWebAssetTable::RuntimeWebAssetTable(std::vector<WebAsset> rows) : rows_(std::move(rows)) {
  std::vector<std::string_view> keys;
  keys.reserve(rows_.size());
  for (const WebAsset& row : rows_) keys.push_back(row.key);
  auto layout = perfect_hash::build(keys);
  if (!layout) throw std::invalid_argument("web asset table: duplicate key");
  // table_ points into the member vectors, so they must have their final contents before data() is
  // taken and must not change afterwards. This is also why the class cannot be copied.
  slots_ = std::move(layout->slots);
  displacements_ = std::move(layout->displacements);
  table_ = WebAssetTable{rows_.data(),          rows_.size(),          slots_.data(), slots_.size(),
                         displacements_.data(), displacements_.size(), layout->seed};
}

// ---------------------------------------------------------------------------
// Decompression

std::optional<std::string> decompress_web_asset(const WebAsset& row) {
  using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  constexpr std::size_t kChunk = 4096;
  std::string out;
  // The compressed size is only a starting guess for the capacity; the string grows when the
  // output is larger.
  out.reserve(row.size);
  std::array<std::uint8_t, kChunk> buffer;

  std::size_t consumed = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = nullptr;
  for (;;) {
    // New input is fed only when the decoder asks for it and has used up the last chunk. A
    // 10000-byte row goes in as 4096, 4096 and 1808 bytes. When the decoder stopped for lack of
    // output space, the loop just calls it again with an emptied buffer.
    if (available_in == 0 && result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      // An empty row also ends here, on the first round, because consumed and size are both 0.
      if (consumed == row.size) return std::nullopt;  // the stream stops short
      next_in = row.bytes + consumed;
      available_in = std::min(kChunk, row.size - consumed);
      // Counts bytes handed to the decoder, not bytes it has used; what it left unused stays in
      // available_in. The check after the loop therefore needs both values.
      consumed += available_in;
    }
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
  }
  // A row is exactly one stream; bytes after its end mean the row is damaged.
  if (available_in != 0 || consumed != row.size) return std::nullopt;
  return out;
}

std::optional<std::string> lookup_web_asset(const WebAssetTable& table, std::string_view key) {
  const WebAsset* row = table.find(key);
  if (row == nullptr) return std::nullopt;
  return decompress_web_asset(*row);
}

// ---------------------------------------------------------------------------
// Text helpers

namespace {

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subpart, the way
// browsers and most UTF-8 decoders do it.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t length = 0;
    // These limits apply to the second byte only. The narrower ones shut out overlong forms (after
    // E0 and F0), surrogates (after ED) and code points above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (in_range(c, 0xC2, 0xDF)) {
      length = 2;
    } else if (c == 0xE0) {
      length = 3, lo = 0xA0;
    } else if (in_range(c, 0xE1, 0xEC) || c == 0xEE || c == 0xEF) {
      length = 3;
    } else if (c == 0xED) {
      length = 3, hi = 0x9F;
    } else if (c == 0xF0) {
      length = 4, lo = 0x90;
    } else if (in_range(c, 0xF1, 0xF3)) {
      length = 4;
    } else if (c == 0xF4) {
      length = 4, hi = 0x8F;
    } else {
      // Bytes that cannot begin a character, such as a stray continuation byte or C0, are replaced
      // one at a time.
      append_replacement(out);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k, ++j) {
      const unsigned char want_lo = k == 1 ? lo : 0x80;
      const unsigned char want_hi = k == 1 ? hi : 0xBF;
      if (j >= n || !in_range(static_cast<unsigned char>(in[j]), want_lo, want_hi)) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(in.substr(i, length));
    } else {
      append_replacement(out);
    }
    // On failure j stands at the offending byte, which is then read as a new start. For E2 82 41
    // the loop stops at 41, so the result is one U+FFFD followed by "A".
    i = j;
  }
  return out;
}

// Returns 0 to 15, or -1 for a character that is not a hex digit; "c" and "C" both give 12.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Shared with the hand-over line, which reads query keys the same way.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie within the text, so a trailing "%" or "%4" is copied as it stands.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int high = hex_value(in[i + 1]);
      const int low = hex_value(in[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, a slash. The output is not scanned again, so "%2541"
        // becomes "%41" and not "A". Decoded bytes need not form valid UTF-8.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

namespace {

// Length of the first UTF-8 character of valid UTF-8 text.
std::size_t first_char_length(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  return std::min(length, s.size());
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Content type

// A markup tag at the start of the text (after white space), as the HTML
// sniffing rules list them; the tag must end at a space or ">".
std::optional<std::string_view> sniff_markup(std::string_view content) {
  std::size_t start = 0;
  while (start < content.size() && (content[start] == ' ' || content[start] == '\t' || content[start] == '\n' ||
                                    content[start] == '\r' || content[start] == '\f')) {
    ++start;
  }
  const std::string_view text = content.substr(start);
  static constexpr std::string_view kHtmlTags[] = {
      "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
      "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
  for (std::string_view tag : kHtmlTags) {
    if (!starts_with_nocase(text, tag) || text.size() == tag.size()) continue;
    const char next = text[tag.size()];
    // The character after the tag settles prefixes: "<body>" does not match "<b", because "o"
    // follows, and is found by the later "<body" entry.
    if (next == ' ' || next == '>') return "text/html";
  }
  if (text.substr(0, 5) == "<?xml") return "text/xml";
  return std::nullopt;
}

// A file type recognized by fixed bytes at a fixed offset.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// The sv suffix keeps zero bytes inside a literal as part of its length; converted from a plain C
// string, the view would end at the first zero.
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},  // with "RIFF" at 0, checked below
    {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "OTTO"sv, "font/otf"},
    {0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/x-flac"},
    {8, "WAVE"sv, "audio/x-wav"},  // with "RIFF" at 0
    {0, "ID3"sv, "audio/mpeg"},
    {0, "%PDF-"sv, "application/pdf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1F\x8B"sv, "application/gzip"},
    {0, "\0asm"sv, "application/wasm"},
};

std::optional<std::string_view> sniff(std::string_view content) {
  for (const Signature& s : kSignatures) {
    if (content.size() < s.offset + s.magic.size()) continue;
    if (content.substr(s.offset, s.magic.size()) != s.magic) continue;
    // Offset 8 is used only by the RIFF-based entries, so it serves as the sign that the
    // container's name must be checked too.
    if (s.offset == 8 && content.substr(0, 4) != "RIFF") continue;
    return s.type;
  }
  // ISO base media: "ftyp" at 4, the brand after it.
  if (content.size() >= 12 && content.substr(4, 4) == "ftyp") {
    const std::string_view brand = content.substr(8, 4);
    if (brand == "avif" || brand == "avis") return "image/avif";
    return "video/mp4";
  }
  return sniff_markup(content);
}

// Matching is exact and case-sensitive. A path without a dot is compared whole, and anything not
// in the table counts as HTML, which suits page routes such as "about".
std::string_view type_from_suffix(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view suffix = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Entry {
    std::string_view suffix;
    std::string_view type;
  };
  static constexpr Entry kTable[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Entry& e : kTable) {
    if (e.suffix == suffix) return e.type;
  }
  return "text/html";
}

std::string content_type_for(std::string_view path, std::string_view content) {
  // An SVG that opens with an XML declaration would be sniffed as text/xml, so for this suffix the
  // name decides and the content is not looked at.
  if (!ends_with(path, ".svg")) {
    if (auto sniffed = sniff(content); sniffed && *sniffed != "text/plain") {
      return std::string(*sniffed);
    }
  }
  return std::string(type_from_suffix(path));
}

}  // namespace

// ---------------------------------------------------------------------------
// Resolution and serving

Result<ResolvedAsset> resolve_web_asset(const WebAssetTable& table, std::string_view raw_path) {
  // One trailing slash is dropped, so "/docs/" and "/docs" resolve alike, and "/" becomes empty
  // and leads to the start page.
  if (ends_with(raw_path, "/")) raw_path.remove_suffix(1);
  // Percent decoding comes first because it can produce broken UTF-8, which the second step
  // repairs; first_char_length relies on valid text.
  std::string path = utf8_lossy(percent_decode(raw_path));
  if (path.empty()) {
    path = "index.html";
  } else {
    // Removes the leading slash: "/assets/x.js" becomes "assets/x.js", and the loop below puts the
    // slash back to form the key.
    path.erase(0, first_char_length(path));
  }

  // Order matters: for "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and finally
  // "/index.html", so an exact file beats a page of the same name and the start page comes last.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = candidate.starts_with('/') ? candidate : "/" + candidate;
    std::optional<std::string> body = lookup_web_asset(table, key);
    if (!body) continue;  // missing, or damaged and so counted as missing
    if (ends_with(key, ".html")) *body = utf8_lossy(*body);
    // The type is judged from the requested path, not from the key that matched, so the suffix
    // table sees "docs" even when "/docs.html" was served.
    std::string type = content_type_for(path, *body);
    return ResolvedAsset{std::move(*body), std::move(type), std::nullopt};
  }
  return error("asset not found: " + path);
}

SchemeResponse serve_web_asset(const WebAssetTable& table, std::string_view uri) {
  // Query and fragment are cut off before any percent decoding, so an encoded "%3F" stays part of
  // the path. Without either mark, find_first_of gives npos and the whole URL is kept.
  uri = uri.substr(0, uri.find_first_of("?#"));
  // A URL outside the origin yields an empty path, which resolves to the start page.
  const std::string_view path = uri.starts_with(kAssetOrigin) ? uri.substr(kAssetOrigin.size()) : std::string_view{};

  Result<ResolvedAsset> resolved = resolve_web_asset(table, path);
  if (!resolved) {
    // Unknown paths fall back to the start page, so this answer is reached only when that page
    // cannot be served either.
    return SchemeResponse{500,
                          {{"Access-Control-Allow-Origin", std::string(kAssetOrigin)}, {"Content-Type", "text/plain"}},
                          resolved.error()};
  }
  ResolvedAsset& asset = resolved.value();
  return SchemeResponse{
      200,
      {{"Access-Control-Allow-Origin", std::string(kAssetOrigin)}, {"Content-Type", std::move(asset.content_type)}},
      std::move(asset.body)};
}

}  // namespace velmora
