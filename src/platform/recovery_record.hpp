// Where the user was when the page's web process died, handed to the page that
// replaces it. The page keeps it in its own address while the player is open
// (a fragment, changed in place, so nothing navigates and nothing is stored);
// the web process is gone then, but the view still knows the address it last
// had. The record lives no longer than the dead page and its one successor.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The address to load in place of a dead page: `start_url`, and when
// `last_uri` is that same page carrying the page's "watching:" record, the
// record again under the name "recovered:", the only one a new page acts on
// (a page that was itself loading a recovered record carries nothing on). A
// record holding anything but the characters of a form-encoded query, or
// longer than 2 KiB, is left behind.
std::string recovery_url(std::string_view start_url, std::string_view last_uri);

}  // namespace velmora
