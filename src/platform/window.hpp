// The window and its one web view, built from a WindowRecord.
#pragma once

#include "platform/context.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

class App;

struct CreatedWindow {
  GtkWindow* window;
  WebKitWebView* view;
};

// Creates the window, its web view (private page scheme, bridge, start-of-page
// scripts, persistent web storage) and starts loading the record's page.
CreatedWindow create_window(App& app, const WindowRecord& record, bool automation);

// "index.html" -> "velmora://localhost/index.html"; absolute URLs stay as they are.
std::string window_page_url(std::string_view url);

}  // namespace velmora
