/*
 * Runs judge_navigation over a table of requests, each a kind, an address and whether a link was
 * clicked, and compares the verdicts. Navigating to the page's own address is allowed and a
 * foreign address is refused, unless the user clicked it or it asks for a new window, in which
 * case it goes to the browser.
 */
#include "platform/navigation.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Navigation, TheViewNeverLeavesThePageAndClickedLinksGoToTheBrowser) {
  using K = NavigationKind;
  using V = NavigationVerdict;
  struct Case {
    K kind;
    const char* uri;
    bool link_click;
    V verdict;
  };
  const Case cases[] = {
      {K::navigation, "velmora://localhost/index.html", false, V::allow},
      {K::navigation, "velmora://localhost/index.html#top", true, V::allow},
      {K::response, "velmora://localhost/index.html", false, V::allow},
      // A script, a form, a dropped file, a frame inside the page: refused.
      {K::navigation, "https://example.org/", false, V::refuse},
      {K::navigation, "file:///home/user/film.mkv", false, V::refuse},
      {K::navigation, "about:blank", false, V::refuse},
      {K::navigation, "about:srcdoc", false, V::refuse},
      {K::navigation, "data:text/html,<p>x</p>", false, V::refuse},
      {K::navigation, "velmora://localhost.example.org/", false, V::refuse},
      {K::navigation, "velmora://other/index.html", false, V::refuse},
      {K::response, "https://example.org/", false, V::refuse},
      // The user's click: the opener decides within its scope (a file: link
      // is not in it).
      {K::navigation, "https://example.org/", true, V::open_in_browser},
      {K::navigation, "mailto:someone@example.org", true, V::open_in_browser},
      {K::navigation, "file:///etc/passwd", true, V::open_in_browser},
      {K::new_window, "https://example.org/", false, V::open_in_browser},
      {K::new_window, "velmora://localhost/index.html", false, V::refuse},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judge_navigation(c.kind, c.uri, c.link_click), c.verdict)
        << c.uri << " kind " << static_cast<int>(c.kind);
}

}  // namespace
}  // namespace velmora
