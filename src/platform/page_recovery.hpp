// The page comes back by itself when its web process dies or stops answering
// for good (a deadlock inside the engine leaves the window with a page that
// never paints or takes input again, and the window has no frame to close).
#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

// For the whole life of `view` (main thread): a web process that has not
// answered for ten seconds (input WebKit waits on, or the host's own
// questions to the page) is ended; whenever the web process ends (ended
// here, crashed, over its memory limit) the window leaves full screen and
// the start page `url` is loaded again in a new one, and the page starts as
// at launch from what it stored (a page that died in the player gets back
// where it was: recovery_record.hpp). A page
// that ended more than three times within a minute is not loaded again:
// `window` then shows a short message with a button that closes it.
void keep_page_alive(GtkWindow* window, WebKitWebView* view, std::string url);

}  // namespace velmora
