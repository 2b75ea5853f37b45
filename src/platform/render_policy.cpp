/*
 * Chooses the drawing mode from two environment variables and, when neither is set, from the entry
 * names in a device folder; a folder that cannot be opened counts as having no render node.
 */
#include "platform/render_policy.hpp"

#include <glib.h>

#include <cstdlib>
#include <cstring>

namespace velmora {

bool has_render_node(const std::string& dri_folder) {
  GDir* dir = g_dir_open(dri_folder.c_str(), 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (std::strncmp(name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

bool draw_without_compositing(const std::string& dri_folder) {
  // Presence alone counts, so even an empty value leaves the choice to WebKit.
  for (const char* name : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"})
    if (std::getenv(name) != nullptr) return false;
  return !has_render_node(dri_folder);
}

}  // namespace velmora
