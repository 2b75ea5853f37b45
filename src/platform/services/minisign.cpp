/*
 * Decodes Base64, reads the key from a minisign public-key file, and checks a message against a
 * signature file. The key line and the signature line share one layout: two algorithm bytes, eight
 * key id bytes, then the key or the signature. verify compares the key id, checks the signature
 * over the message or its hash, then the global signature that ties the trusted comment to the
 * first one. The comment is returned only when both signatures hold.
 */
#include "platform/services/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace velmora::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;  // 64

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Lines without their "\n" or "\r\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line break adds no empty line:
  // "a\nb\n" gives two lines, while "a\n\nb" gives three.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// sodium_init returns 1 when the library is already initialised, so repeated calls succeed; only a
// negative result is a failure.
bool init() { return sodium_init() >= 0; }

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!init()) return error("the cryptography library could not be initialised");
  text = trim(text);
  // Four characters decode to at most three bytes, and the extra 3 makes up for the division
  // rounding down. A key line of 56 characters gets 45 bytes of room and fills 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a character outside the alphabet and still return
  // 0. Comparing `end` with the end of the text is what refuses trailing garbage.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return error("not valid Base64");
  out.resize(length);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return error("the public key is not a minisign public-key file");
  auto raw = decode_base64(lines[1]);
  if (!raw) return error("the public key's key line is not valid Base64");
  const std::string& bytes = raw.value();
  // The exact length, 42 bytes, keeps both copies below within the decoded data.
  if (bytes.size() != 2 + 8 + 32) return error("the public key's key line has the wrong length");
  if (bytes.compare(0, 2, "Ed") != 0) return error("the public key is not an Ed25519 minisign key");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes.data() + 2, 8);
  std::memcpy(key.key.data(), bytes.data() + 10, 32);
  return key;
}

Result<std::string> verify(std::span<const std::uint8_t> message, std::string_view signature_text,
                           const PublicKey& key) {
  if (!init()) return error("the cryptography library could not be initialised");
  auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return error("the signature is not a minisign signature file");

  auto raw = decode_base64(lines[1]);
  if (!raw || raw.value().size() != 2 + 8 + kSignatureSize) return error("the signature line is malformed");
  const auto* sig_line = reinterpret_cast<const unsigned char*>(raw.value().data());
  bool prehashed = raw.value().compare(0, 2, "ED") == 0;
  if (!prehashed && raw.value().compare(0, 2, "Ed") != 0) return error("the signature algorithm is not supported");
  if (std::memcmp(sig_line + 2, key.key_id.data(), 8) != 0)
    return error("the signature was made with another key than the configured one");
  const unsigned char* signature = sig_line + 10;

  int bad = 0;
  if (prehashed) {
    // The full 64 bytes are needed: BLAKE2b mixes the output length into its result, so a shorter
    // hash would not be a prefix of this one.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, message.data(), message.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data());
  }
  if (bad) return error("the signature does not match the package");

  // The trusted comment is signed together with the file's signature.
  std::string_view comment = lines[2].substr(kTrusted.size());
  auto global = decode_base64(lines[3]);
  if (!global || global.value().size() != kSignatureSize) return error("the global signature line is malformed");
  // The signed bytes are the bare 64-byte signature, without algorithm and key id, followed by the
  // comment without its prefix or line end. A comment of 10 bytes makes 74 in all.
  std::vector<unsigned char> signed_part(signature, signature + kSignatureSize);
  signed_part.insert(signed_part.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.value().data()), signed_part.data(),
                                  signed_part.size(), key.key.data()) != 0)
    return error("the trusted comment's signature does not match");
  return std::string(comment);
}

}  // namespace velmora::minisign
