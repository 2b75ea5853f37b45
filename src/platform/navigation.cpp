/*
 * Decides what becomes of the navigations and new windows the web view reports, and carries the
 * decision out. Both signal handlers start from refusal, read the address inside guarded() and
 * pass it to judge_navigation, which only returns a verdict. After that, apply() hands the address
 * to the service registered as "opener", and does so for open_in_browser alone.
 */
#include "platform/navigation.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/app.hpp"
#include "platform/bridge.hpp"
#include "platform/guarded.hpp"

namespace velmora {

NavigationVerdict judge_navigation(NavigationKind kind, std::string_view uri, bool link_click) {
  const bool local = is_local_origin(uri);
  switch (kind) {
    case NavigationKind::navigation:
      if (local) return NavigationVerdict::allow;
      // Without a click, a script or form heading elsewhere is dropped and no browser opens.
      return link_click ? NavigationVerdict::open_in_browser : NavigationVerdict::refuse;
    case NavigationKind::new_window:
      // The page has one window; a second one of its own is never opened.
      return local ? NavigationVerdict::refuse : NavigationVerdict::open_in_browser;
    case NavigationKind::response:
      return local ? NavigationVerdict::allow : NavigationVerdict::refuse;
  }
  return NavigationVerdict::refuse;
}

namespace {

struct Asked {
  NavigationKind kind;
  std::string uri;
  bool link_click = false;
};

// The type tells which WebKit class the decision belongs to, so it is tested before either cast. A
// null request or address becomes an empty string, because std::string cannot be built from null.
Asked asked(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return {NavigationKind::response, uri ? uri : ""};
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return {
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::new_window : NavigationKind::navigation,
      uri ? uri : "", webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED};
}

void apply(App& app, NavigationVerdict verdict, const std::string& uri) {
  if (verdict != NavigationVerdict::open_in_browser) return;
  // A null service, or one that is no ClickedLinkOpener, gives a null cast and nothing is opened.
  // The guard is needed here because both callers run this outside their own guarded().
  guarded("navigation: open in browser", [&] {
    if (auto* opener = dynamic_cast<const ClickedLinkOpener*>(app.service("opener")))
      opener->open_clicked_link(app, uri);
  });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Refused unless judged otherwise, also when judging fails.
  NavigationVerdict verdict = NavigationVerdict::refuse;
  std::string uri;
  guarded("navigation", [&] {
    Asked what = asked(decision, type);
    verdict = judge_navigation(what.kind, what.uri, what.link_click);
    // Moved only after judging, whose string_view looks into this string.
    uri = std::move(what.uri);
  });
  if (verdict == NavigationVerdict::allow) return FALSE;  // WebKit's own handling
  g_debug("navigation to %s refused", uri.c_str());
  // Returning TRUE tells WebKit the decision has been dealt with, so it is explicitly ignored
  // first.
  webkit_policy_decision_ignore(decision);
  apply(*static_cast<App*>(data), verdict, uri);
  return TRUE;
}

// window.open comes here rather than through a new-window decision. No view
// is ever created: the script's window.open answers null.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  NavigationVerdict verdict = NavigationVerdict::refuse;
  std::string uri;
  guarded("navigation: new window", [&] {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* text = request ? webkit_uri_request_get_uri(request) : nullptr;
    uri = text ? text : "";
    // The click flag can be false here because a new_window verdict does not depend on it.
    verdict = judge_navigation(NavigationKind::new_window, uri, false);
  });
  g_debug("new window for %s refused", uri.c_str());
  apply(*static_cast<App*>(data), verdict, uri);
  return nullptr;
}

}  // namespace

// Both handlers get `app` as a bare pointer that holds no reference, so it must outlive their
// connections to the view.
void guard_navigation(App& app, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &app);
}

}  // namespace velmora
