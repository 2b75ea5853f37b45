// The platform services as the bridge sees them: each wraps its implementation
// in a table of operations the page calls as "plugin:<service>|<operation>".
#pragma once

#include <memory>

#include "platform/app.hpp"

namespace velmora {

std::unique_ptr<Service> make_websocket_service();
// `restart` releases the single-instance name first, so the new process does
// not hand over to the one that is ending.
std::unique_ptr<Service> make_process_service();
// Every open is checked against the call's command scope and the opener's
// global scope before anything is launched. With link-click handling on, a
// link the user clicks in the page opens in the user's browser (see
// navigation.hpp), within the opener's global scope.
class OpenerService : public TableService {
 public:
  explicit OpenerService(bool open_clicked_links);
  // Launches the default handler for `url` when link-click handling is on and
  // the opener's global scope admits it; otherwise nothing happens. Refusals
  // and launch failures are logged, never shown.
  void open_clicked_link(const App& app, const std::string& url) const;

 private:
  bool open_clicked_links_;
};
struct OpenerOptions {
  bool open_clicked_links = false;
};
std::unique_ptr<Service> make_opener_service(OpenerOptions options = {});
// The window the page lives in: the title bar's operations and full screen.
std::unique_ptr<Service> make_window_service();

}  // namespace velmora
