// The one web view never leaves the client's page: every navigation away from
// it is refused, in the top frame and in any frame inside the page (the page
// uses none). A link the user clicks and a new-window request (a link with a
// target, window.open) go to the user's browser through the opener instead,
// within the opener's scope; nothing navigates either way.
#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

class App;

enum class NavigationKind {
  navigation,  // a frame is about to load an address
  new_window,  // the page asks for another window
  response,    // a frame's document has answered
};

enum class NavigationVerdict { allow, refuse, open_in_browser };

// `link_click`: the user clicked a link (not a script, a form or a reload).
NavigationVerdict judge_navigation(NavigationKind kind, std::string_view uri, bool link_click);

// What the service registered as "opener" offers the navigation guard; the
// guard knows no service beyond this.
class ClickedLinkOpener {
 public:
  virtual ~ClickedLinkOpener() = default;
  // Opens `url` outside the window, or does nothing when it may not.
  virtual void open_clicked_link(const App& app, const std::string& url) const = 0;
};

// Applies the verdicts to the view's navigations for the whole of its life.
void guard_navigation(App& app, WebKitWebView* view);

}  // namespace velmora
