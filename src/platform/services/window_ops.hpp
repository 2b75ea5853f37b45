// Operations the page runs on its own window: the title bar's buttons and drag,
// and the player's full screen. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/services/service_types.hpp"

typedef struct _GtkWindow GtkWindow;

namespace velmora::window_ops {

Status minimize(GtkWindow* window);
Status toggle_maximize(GtkWindow* window);
// The title bar's double click: toggles only a window the user may resize.
Status internal_toggle_maximize(GtkWindow* window);
// As if the user closed it; closing the only window ends the application.
Status close(GtkWindow* window);
// Starts moving the window with the pointer button that is held right now.
// A press that has already ended starts nothing.
Status start_dragging(GtkWindow* window);

// These two answer once the window system has confirmed the new state, or
// after about a second when it never does, so the page is never left waiting.
void set_fullscreen(GtkWindow* window, bool on, std::function<void(Status)> done);
void unmaximize(GtkWindow* window, std::function<void(Status)> done);

// Bridge adapters: every one answers null. set_fullscreen takes {"value": bool}.
void op_minimize(GtkWindow* window, const nlohmann::json& args, Reply reply);
void op_toggle_maximize(GtkWindow* window, const nlohmann::json& args, Reply reply);
void op_internal_toggle_maximize(GtkWindow* window, const nlohmann::json& args, Reply reply);
void op_close(GtkWindow* window, const nlohmann::json& args, Reply reply);
void op_start_dragging(GtkWindow* window, const nlohmann::json& args, Reply reply);
void op_set_fullscreen(GtkWindow* window, const nlohmann::json& args, Reply reply);
void op_unmaximize(GtkWindow* window, const nlohmann::json& args, Reply reply);

// The argument check of op_set_fullscreen, on its own for tests without a display.
Result<bool> fullscreen_value(const nlohmann::json& args);

}  // namespace velmora::window_ops

namespace velmora {

// The window the page lives in, as the bridge sees it: the title bar's
// operations and full screen.
std::unique_ptr<Service> make_window_service();

}  // namespace velmora
