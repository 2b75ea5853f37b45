// Signatures made by the real minisign tool, checked by our verifier.
#include "platform/services/minisign.hpp"

#include <gtest/gtest.h>

#include "update_fixtures.hpp"

namespace velmora {
namespace {

using testing_support::MinisignKey;
using testing_support::TempDir;

// The span borrows the string's storage, so `s` has to outlive it; the table's messages do, as the
// array lives through the whole loop.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // EXPECT is used because ASSERT compiles only in functions returning void, so the failed lookup
  // still needs its own guard: replace() at npos would throw.
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = MinisignKey::make(dir_, "good");
    other_ = MinisignKey::make(dir_, "other");
    // The explicit length keeps the bytes after the embedded NUL; built from the pointer alone,
    // the string would end after 17 bytes.
    package_ = std::string("\x1f\x8b package bytes \0 with a NUL", 28);
    file_ = dir_ / "package.tar.gz";
    testing_support::write_file(file_, package_);
    auto parsed = minisign::parse_public_key(key_.pub_text());
    // A fatal failure here makes gtest skip the test body, so no test runs with an unset `pub_`.
    ASSERT_TRUE(parsed) << parsed.error();
    pub_ = parsed.value();
  }
  TempDir dir_;
  MinisignKey key_, other_;
  std::string package_, file_;
  minisign::PublicKey pub_;
};

TEST_F(Minisign, Signatures) {
  const std::string prehashed = key_.sign(file_, false, "velmora 0.5.4");
  const std::string legacy = key_.sign(file_, true, "velmora 0.5.4");
  // If the tool signed in the legacy form by default, the prehashed rows would test that form
  // twice without anyone noticing.
  ASSERT_NE(prehashed.find("\nRU"), std::string::npos) << "minisign's default is the prehashed form";
  const std::string tampered = package_ + "x";
  struct Case {
    const char* name;
    std::string message;
    std::string signature;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"prehashed", package_, prehashed, nullptr},
      {"legacy", package_, legacy, nullptr},
      {"crlf_lines", package_, with_crlf(prehashed), nullptr},
      {"tampered_bytes", tampered, prehashed, "does not match the package"},
      {"tampered_bytes_legacy", tampered, legacy, "does not match the package"},
      {"other_key", package_, other_.sign(file_), "another key"},
      {"tampered_trusted_comment", package_, replaced(prehashed, "velmora 0.5.4", "velmora 9.9.9"),
       "trusted comment's signature"},
      {"no_trusted_comment", package_, replaced(prehashed, "trusted comment: ", "trusted note: "),
       "not a minisign signature file"},
      {"empty", package_, "", "not a minisign signature file"},
      {"bad_base64", package_, "untrusted comment: x\n@@@@\ntrusted comment: y\nAAAA\n", "malformed"},
  };
  // Success yields the trusted comment; on failure only a fragment of the error is compared,
  // enough to tell which check refused. The edited trusted comment, for instance, leaves the
  // package bytes matching, so only the signature over the comment can fail.
  for (const auto& c : cases) {
    auto result = minisign::verify(bytes_of(c.message), c.signature, pub_);
    if (!c.error) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result.value(), "velmora 0.5.4") << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_NE(result.error().find(c.error), std::string::npos) << c.name << ": " << result.error();
    }
  }
}

TEST_F(Minisign, PublicKeyForms) {
  EXPECT_FALSE(minisign::parse_public_key(""));
  EXPECT_FALSE(minisign::parse_public_key("untrusted comment: x\nnot base64!\n"));
  // RWQ= is well-formed base64 but carries just two bytes, so unlike the text above it is refused
  // for its length, not its characters.
  EXPECT_FALSE(minisign::parse_public_key("untrusted comment: x\nRWQ=\n")) << "too short";
  // A key without a trailing newline is the same key.
  std::string text = key_.pub_text();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  auto parsed = minisign::parse_public_key(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed.value().key, pub_.key);
  EXPECT_EQ(parsed.value().key_id, pub_.key_id);
}

}  // namespace
}  // namespace velmora
