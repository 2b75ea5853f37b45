// Exceptions must never unwind into GLib's, GTK's or libsoup's C callbacks:
// every C callback body runs through guarded(), which logs what escaped.
#pragma once

#include <glib.h>

#include <exception>

namespace velmora {

template <class F>
void guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    g_warning("%s: %s", where, e.what());
  } catch (...) {
    g_warning("%s: unknown exception", where);
  }
}

}  // namespace velmora
