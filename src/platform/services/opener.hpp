// The opener: hands a URL or a path to the system's default handler, or to a
// named program. Every open is checked against the call's command scope and
// the opener's global scope before anything is launched. With link-click
// handling on, a link the user clicks in the page opens in the user's browser
// (see navigation.hpp), within the opener's global scope. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/navigation.hpp"

namespace velmora {

// Operations "open_url" {"url": text, "with"?: text} and "open_path"
// {"path": text, "with"?: text}; both answer null. `with` names a program
// (looked up in PATH) or a path that receives the target as its only
// argument; no shell is involved. Without it the default handler opens.
class OpenerService : public TableService, public ClickedLinkOpener {
 public:
  explicit OpenerService(bool open_clicked_links);
  // Launches the default handler for `url` when link-click handling is on and
  // the opener's global scope admits it; otherwise nothing happens. Refusals
  // and launch failures are logged, never shown.
  void open_clicked_link(const App& app, const std::string& url) const override;

 private:
  bool open_clicked_links_;
};

struct OpenerOptions {
  bool open_clicked_links = false;
};
std::unique_ptr<Service> make_opener_service(OpenerOptions options = {});

}  // namespace velmora
