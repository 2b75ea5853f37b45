/*
 * Compresses small files into Brotli rows, lays them out as a lookup table and checks what comes
 * back at three levels: a raw key lookup, a path resolved to a body and type, and a URI answered
 * with status and headers. The parameterised serving cases share one table that is built once,
 * while tests needing odd or damaged rows build their own. A table has to be filled before it is
 * first read. Most cases turn on the fallback: a path with no usable row gets the start page, and
 * only when that fails too is there an error.
 */
#include "platform/web_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

const std::string kStartPage =
    "<!doctype html>\n<html><head><title>velmora</title></head>"
    "<body><div id=\"root\"></div></body></html>\n";
// The "<html>" here sits inside a string and not at the start, so the body must still be typed
// text/javascript.
const std::string kScript = "import{a as b}from\"x\";console.log(\"<html>\");\n";
const std::string kStyle = "body{margin:0;background:#000}\n";
// Starts like an HTML page on purpose: an SVG must be typed by its suffix.
const std::string kIcon = "<html> <svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\"></svg>\n";
// The signature is followed by 24 zero bytes, 32 in all. Byte 0x89 is not valid UTF-8 here, so an
// exact match of the served body also shows that image bytes are not rewritten as text.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(24, '\0');

// Uses EXPECT rather than ASSERT because an ASSERT returns without a value, which does not compile
// in a function that returns a vector.
std::vector<std::uint8_t> brotli(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  std::vector<std::uint8_t> out(size);
  // size goes in as the capacity of out and comes back as the number of bytes written, so the
  // resize below must follow this call.
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table of real Brotli rows, laid out at run time like the embedded one.
class Fixture {
 public:
  void add(std::string key, const std::string& raw) { add_stored(std::move(key), brotli(raw), raw.size()); }
  // Takes the stored bytes and the claimed raw size as given, so a test can pair a damaged stream
  // with any size.
  void add_stored(std::string key, std::vector<std::uint8_t> stored, std::size_t raw_size) {
    keys_.push_back(std::make_unique<std::string>(std::move(key)));
    bytes_.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(stored)));
    // The row keeps a bare pointer to the stored bytes. Key and bytes each live in their own heap
    // object, so they stay put when keys_ and bytes_ grow.
    rows_.push_back(WebAsset{*keys_.back(), bytes_.back()->data(), bytes_.back()->size(), raw_size});
  }
  // Builds the table on the first call and returns the same one afterwards. Finish every add
  // before calling this, since later rows do not trigger a rebuild.
  const WebAssetTable& table() {
    if (!table_) table_ = std::make_unique<RuntimeWebAssetTable>(rows_);
    return table_->table();
  }

 private:
  std::vector<std::unique_ptr<std::string>> keys_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> bytes_;
  std::vector<WebAsset> rows_;
  // Declared last so that it is destroyed first, while the rows, keys and bytes it was built from
  // still exist.
  std::unique_ptr<RuntimeWebAssetTable> table_;
};

// Built on first use and never deleted, so the reference stays good for the whole run. Tests must
// not add rows to it, because its table may already be built.
Fixture& standard() {
  static Fixture* fixture = [] {
    auto* f = new Fixture;
    f->add("/index.html", kStartPage);
    f->add("/assets/index-abc.js", kScript);
    f->add("/assets/index-abc.css", kStyle);
    f->add("/velmora.svg", kIcon);
    f->add("/images/logo.png", kPng);
    f->add("/data.json", "{\"a\":1}");
    f->add("/docs/index.html", "<p>docs</p>");
    return f;
  }();
  return *fixture;
}

// name becomes the last part of the test name, so it must be unique and hold only letters, digits
// or underscores. uri is a std::string so that it can carry a NUL byte.
struct ServeCase {
  const char* name;
  std::string uri;
  std::string body;
  std::string type;
};

class WebAssetServe : public testing::TestWithParam<ServeCase> {};

TEST_P(WebAssetServe, AnswersTheExpectedFileAndType) {
  const ServeCase& c = GetParam();
  SchemeResponse r = serve_web_asset(standard().table(), c.uri);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, c.body);
  // An ASSERT, because the lines below index both headers and would read past the end of a shorter
  // list.
  ASSERT_EQ(r.headers.size(), 2U);
  EXPECT_EQ(r.headers[0],
            std::make_pair(std::string("Access-Control-Allow-Origin"), std::string("velmora://localhost")));
  EXPECT_EQ(r.headers[1], std::make_pair(std::string("Content-Type"), c.type));
  for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Content-Security-Policy");
}

const std::string kHtml = "text/html";

// The path ends at the first ? or #, whichever comes first, and is percent-decoded before lookup.
// "/index" finds "/index.html" and "/docs/" finds its own page, but "/assets/" has none and gets
// the start page. A miss is still a 200: gone.css is typed text/html from the page it received,
// while gone.svg keeps the type of the requested suffix. EmbeddedNul passes length 34 because a
// plain literal would stop after the 30 bytes ending in ".html" and match a real row.
INSTANTIATE_TEST_SUITE_P(
    WebAsset, WebAssetServe,
    testing::Values(
        ServeCase{"Root", "velmora://localhost", kStartPage, kHtml},
        ServeCase{"RootSlash", "velmora://localhost/", kStartPage, kHtml},
        ServeCase{"StartPage", "velmora://localhost/index.html", kStartPage, kHtml},
        ServeCase{"WithoutHtmlSuffix", "velmora://localhost/index", kStartPage, kHtml},
        ServeCase{"FolderSlash", "velmora://localhost/assets/", kStartPage, kHtml},
        ServeCase{"Folder", "velmora://localhost/assets", kStartPage, kHtml},
        ServeCase{"FolderWithItsOwnPage", "velmora://localhost/docs/", "<p>docs</p>", kHtml},
        ServeCase{"Script", "velmora://localhost/assets/index-abc.js", kScript, "text/javascript"},
        ServeCase{"ScriptQueryFragment", "velmora://localhost/assets/index-abc.js?x#y", kScript, "text/javascript"},
        ServeCase{"ScriptFragmentOnly", "velmora://localhost/assets/index-abc.js#y?x", kScript, "text/javascript"},
        ServeCase{"Style", "velmora://localhost/assets/index-abc.css", kStyle, "text/css"},
        ServeCase{"EncodedDot", "velmora://localhost/index%2Ehtml", kStartPage, kHtml},
        ServeCase{"EncodedScript", "velmora://localhost/%61ssets/index-abc%2ejs", kScript, "text/javascript"},
        ServeCase{"SvgBySuffixNotContent", "velmora://localhost/velmora.svg", kIcon, "image/svg+xml"},
        ServeCase{"PngBySignature", "velmora://localhost/images/logo.png", kPng, "image/png"},
        ServeCase{"JsonBySuffix", "velmora://localhost/data.json", "{\"a\":1}", "application/json"},
        ServeCase{"MissingStyleIsStartPage", "velmora://localhost/assets/gone.css", kStartPage, kHtml},
        ServeCase{"MissingScriptIsStartPage", "velmora://localhost/assets/gone.js", kStartPage, kHtml},
        ServeCase{"MissingSvgKeepsSuffixType", "velmora://localhost/gone.svg", kStartPage, "image/svg+xml"},
        ServeCase{"OtherSchemeHasEmptyPath", "https://localhost/assets/index-abc.js", kStartPage, kHtml},
        ServeCase{"EmptyUri", "", kStartPage, kHtml},
        ServeCase{"CaseMatters", "velmora://localhost/INDEX.HTML", kStartPage, kHtml},
        // Hostile input: never a crash, never a file outside the table.
        ServeCase{"ManyPercents", "velmora://localhost/" + std::string(5000, '%'), kStartPage, kHtml},
        ServeCase{"BadEscape", "velmora://localhost/%zz%4", kStartPage, kHtml},
        ServeCase{"InvalidUtf8", "velmora://localhost/%ff%fe%c0%80%ed%a0%80.js", kStartPage, kHtml},
        ServeCase{"TruncatedUtf8", "velmora://localhost/%e2%82", kStartPage, kHtml},
        ServeCase{"DotDot", "velmora://localhost/..", kStartPage, kHtml},
        ServeCase{"Traversal", "velmora://localhost/../../etc/passwd", kStartPage, kHtml},
        ServeCase{"EncodedTraversal", "velmora://localhost/%2e%2e%2f%2e%2e%2fetc%2fpasswd", kStartPage, kHtml},
        ServeCase{"HugePath", "velmora://localhost/" + std::string(100 * 1024, 'a') + ".js", kStartPage, kHtml},
        ServeCase{"EmbeddedNul", std::string("velmora://localhost/index.html\0.js", 34), kStartPage, kHtml},
        ServeCase{"EncodedNul", "velmora://localhost/assets/index-abc.js%00", kStartPage, kHtml},
        ServeCase{"PrefixLookalike", "velmora://localhostevil/index.html", kStartPage, kHtml}),
    [](const testing::TestParamInfo<ServeCase>& info) { return std::string(info.param.name); });

// The resolver's result has its own csp field, which the header checks above cannot see.
TEST(WebAssetResolve, NeverCarriesAPolicy) {
  auto r = resolve_web_asset(standard().table(), "/");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().csp.has_value());
}

TEST(WebAssetResolve, InvalidUtf8InThePageBecomesReplacementCharacters) {
  Fixture f;
  // The literal is split after \xFF because b is a hex digit and would otherwise be read as part
  // of the escape.
  f.add("/index.html",
        "<!doctype html><p>a\xFF"
        "b\xE2\x82</p>");
  auto r = resolve_web_asset(f.table(), "/");
  ASSERT_TRUE(r.ok());
  // The lone 0xFF and the cut-off pair E2 82 each become one U+FFFD, so the two-byte fragment does
  // not yield two.
  EXPECT_EQ(r.value().body,
            "<!doctype html><p>a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD</p>");
}

TEST(WebAssetResolve, LeadingWhiteSpaceAndLetterCaseStillSniffAsHtml) {
  Fixture f;
  f.add("/index.html", kStartPage);
  // Sniffed HTML beats a .css suffix, even after white space and in capitals. The SVG row in the
  // shared table shows the opposite order for .svg.
  f.add("/page.css", " \n\t<HTML><body></body></HTML>");
  f.add("/notes.txt", "plain words");
  EXPECT_EQ(resolve_web_asset(f.table(), "/page.css").value().content_type, "text/html");
  EXPECT_EQ(resolve_web_asset(f.table(), "/notes.txt").value().content_type, "text/plain");
}

TEST(WebAssetCorruption, DamagedRowsCountAsMissing) {
  std::vector<std::uint8_t> truncated = brotli(kStyle + kStyle + kStyle);
  // Half a stream still starts out well, so the damage shows only when the input runs out before
  // the end.
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> trailing = brotli(kScript);
  trailing.push_back(0x42);

  Fixture f;
  f.add("/index.html", kStartPage);
  f.add_stored("/broken.js", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12}, 40);
  // Claims the true decoded size, as the trailing row does, so the size alone cannot give the
  // damage away.
  f.add_stored("/truncated.css", truncated, 3 * kStyle.size());
  f.add_stored("/trailing.js", trailing, kScript.size());
  // Zero stored bytes are not a complete Brotli stream, so this row counts as missing even though
  // its claimed size is 0.
  f.add_stored("/empty.js", {}, 0);

  for (const char* path : {"/broken.js", "/truncated.css", "/trailing.js", "/empty.js"}) {
    SCOPED_TRACE(path);
    SchemeResponse r = serve_web_asset(f.table(), std::string("velmora://localhost") + path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kStartPage);
  }
}

TEST(WebAssetCorruption, DamagedStartPageIsAServerError) {
  std::vector<std::uint8_t> page = brotli(kStartPage);
  // Dropping one byte leaves the stream unfinished, which takes away the page that every miss
  // falls back to.
  page.pop_back();
  Fixture f;
  f.add_stored("/index.html", page, kStartPage.size());
  f.add("/assets/index-abc.js", kScript);

  SchemeResponse r = serve_web_asset(f.table(), "velmora://localhost/assets/missing.js?v=1");
  EXPECT_EQ(r.status, 500);
  // The error names the path first asked for, not the start page that failed, without its leading
  // slash or query.
  EXPECT_EQ(r.body, "asset not found: assets/missing.js");
  ASSERT_EQ(r.headers.size(), 2U);
  EXPECT_EQ(r.headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(r.headers[0].second, "velmora://localhost");
  EXPECT_EQ(r.headers[1].first, "Content-Type");
  EXPECT_EQ(r.headers[1].second, "text/plain");

  EXPECT_EQ(serve_web_asset(f.table(), "velmora://localhost/").body, "asset not found: index.html");
  // Rows that are intact are still served.
  EXPECT_EQ(serve_web_asset(f.table(), "velmora://localhost/assets/index-abc.js").status, 200);
}

TEST(WebAssetDecompress, LargeRowsCrossManyBuffers) {
  std::string raw;
  // The product peaks at 59999 * 7919 = 475132081, which fits in an int. The values run 0, 7919,
  // 5831 and so on, giving about 293000 bytes of text.
  for (int i = 0; i < 60000; ++i) raw += std::to_string(i * 7919 % 10007) + ",";
  Fixture f;
  f.add("/index.html", kStartPage);
  f.add("/assets/big.js", raw);
  auto r = resolve_web_asset(f.table(), "/assets/big.js");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().body, raw);
}

TEST(WebAssetLookup, FindsEveryKeyAndNothingElse) {
  Fixture f;
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".js");
  keys.push_back("/");
  // Length 8 keeps the NUL inside the key. Looking up "/nul" below must then miss, which shows
  // that keys are compared over their full length.
  keys.push_back(std::string("/nul\0key", 8));
  // Each row's content is its own key, so a lookup that landed on the wrong row would return the
  // wrong text.
  for (const std::string& key : keys) f.add(key, key);
  const WebAssetTable& table = f.table();

  // At least two slots per key: 302 keys here need 604 or more.
  EXPECT_GE(table.slot_count, 2 * keys.size());
  for (const std::string& key : keys) {
    const WebAsset* row = table.find(key);
    ASSERT_NE(row, nullptr) << key;
    EXPECT_EQ(row->key, key);
    EXPECT_EQ(lookup_web_asset(table, key), key);
  }
  // Near misses: one past the last number, a key cut short, a lost leading slash, a trailing space
  // and a change of case.
  for (const char* miss : {"", "/assets/file-300.js", "/assets/file-1.j", "assets/file-1.js", "/assets/file-1.js ",
                           "/ASSETS/FILE-1.JS", "/nul"}) {
    EXPECT_EQ(table.find(miss), nullptr) << miss;
    EXPECT_EQ(lookup_web_asset(table, miss), std::nullopt) << miss;
  }
}

TEST(WebAssetLookup, EmptyAndDuplicateTables) {
  RuntimeWebAssetTable empty({});
  EXPECT_EQ(empty.table().find("/index.html"), nullptr);
  // With no rows there is no start page to fall back to, so the result is an error naming the path
  // without its slash.
  auto r = resolve_web_asset(empty.table(), "/x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "asset not found: x");

  const std::uint8_t byte = 0;
  // A repeated key is refused when the table is built, so one row cannot silently hide another.
  EXPECT_THROW(RuntimeWebAssetTable({{"/a", &byte, 1, 1}, {"/a", &byte, 1, 1}}), std::invalid_argument);
}

}  // namespace
}  // namespace velmora
