// Shared by the host tests: drives the default GLib main context from the test.
#pragma once

#include <glib.h>

namespace velmora::testing_support {

// Iterates the default main context until `done` holds; the bound only keeps
// a broken build from hanging the suite.
template <class Pred>
bool run_until(Pred done, guint seconds = 20) {
  bool expired = false;
  guint timer = g_timeout_add_seconds(
      seconds, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

}  // namespace velmora::testing_support
