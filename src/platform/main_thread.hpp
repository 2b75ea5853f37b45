// The one way onto the main thread. Background work (the WebSocket reader,
// downloads, the D-Bus callback) hands its results to the UI only through post().
#pragma once

#include <functional>

namespace velmora {

// Thread-safe. Runs `fn` once on the GLib main context, in posting order.
void post(std::function<void()> fn);

}  // namespace velmora
