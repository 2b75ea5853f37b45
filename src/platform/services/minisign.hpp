// Verification of minisign signatures (Ed25519 through libsodium): the
// prehashed "ED" form, whose signature covers the BLAKE2b-512 hash of the
// file, and the legacy "Ed" form, whose signature covers the file itself.
// Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a minisign public-key file: a comment line and the key line.
Result<PublicKey> parse_public_key(std::string_view file_text);

// Checks `message` against the text of a minisign signature file: the key id,
// the signature of the file, and the global signature over the trusted comment.
// Answers the trusted comment.
Result<std::string> verify(std::span<const std::uint8_t> message, std::string_view signature_text,
                           const PublicKey& key);

// Standard Base64 (with padding; surrounding white space ignored).
Result<std::string> decode_base64(std::string_view text);

}  // namespace velmora::minisign
