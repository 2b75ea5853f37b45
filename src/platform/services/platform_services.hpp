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
// global scope before anything is launched.
std::unique_ptr<Service> make_opener_service();
// The window the page lives in: the title bar's operations and full screen.
std::unique_ptr<Service> make_window_service();

}  // namespace velmora
