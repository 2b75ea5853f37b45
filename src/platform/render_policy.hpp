// Whether the web view should draw without accelerated compositing. Without a
// GPU render node (virtual machines, Xvfb) compositing runs in software, which
// costs start-up time, memory and CPU during playback; with one, compositing
// is what brings hardware-decoded video to the screen without copies.
#pragma once

#include <string>

namespace velmora {

// Whether `dri_folder` holds a render node ("renderD128" and so on).
bool has_render_node(const std::string& dri_folder = "/dev/dri");

// True when there is no render node and neither of WebKit's own switches
// (WEBKIT_DISABLE_COMPOSITING_MODE, WEBKIT_FORCE_COMPOSITING_MODE) is set:
// those decide for themselves.
bool draw_without_compositing(const std::string& dri_folder = "/dev/dri");

}  // namespace velmora
