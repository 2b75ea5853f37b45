/*
 * Carries out window requests from the page on a GtkWindow and answers each through a Reply.
 * Minimizing, toggling maximize, closing and dragging pass the request to GTK or GDK and return a
 * Status at once. Fullscreen and unmaximize go through change_state, which answers directly when
 * there is nothing to wait for and otherwise hands the callback to a StateWait until an event, the
 * timer or the window's end settles it. make_window_service registers the op_ adapters by name and
 * looks for a main window before each call.
 */
#include "platform/services/window_ops.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <memory>
#include <utility>
#include "platform/guarded.hpp"

namespace velmora::window_ops {

using nlohmann::json;

namespace {

// Longest time in milliseconds that a StateWait holds back the answer; running out counts as
// success, see on_timeout.
constexpr guint kConfirmTimeoutMs = 1000;
constexpr std::string_view kNoWindow = "Window not found";

// Without a GdkWindow, as before the widget is realized, no flag is set, so the window reads as
// neither maximized nor fullscreen.
GdkWindowState current_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// One request that waits for the window system to confirm a state change.
// It owns itself and ends exactly once: confirmed, timed out, or window gone.
class StateWait {
 public:
  static void start(GtkWindow* window, GdkWindowState flag, bool want, std::function<void(Status)> done) {
    auto* w = new StateWait(window, flag, want, std::move(done));
    // The raw pointer w goes to three sources: weak reference, signal and timer. Whichever fires
    // first calls finish, which detaches the others, because a later callback would reach a
    // deleted object.
    g_object_weak_ref(G_OBJECT(window), &StateWait::on_window_gone, w);
    w->handler_ = g_signal_connect(window, "window-state-event", G_CALLBACK(&StateWait::on_state), w);
    w->timer_ = g_timeout_add(kConfirmTimeoutMs, &StateWait::on_timeout, w);
  }

 private:
  StateWait(GtkWindow* window, GdkWindowState flag, bool want, std::function<void(Status)> done)
      : window_(window), flag_(flag), want_(want), done_(std::move(done)) {}

  void finish(Status status) {
    // Takes ownership, so the object is deleted when this scope ends, after done_ has run. A
    // caller must not touch its StateWait once finish has returned.
    std::unique_ptr<StateWait> self(this);
    if (window_) {
      // A destroyed window that someone still holds has already lost its handlers.
      if (g_signal_handler_is_connected(window_, handler_)) g_signal_handler_disconnect(window_, handler_);
      g_object_weak_unref(G_OBJECT(window_), &StateWait::on_window_gone, this);
    }
    if (timer_) g_source_remove(timer_);
    // The callback runs last, when signal, weak reference and timer are already detached, so
    // nothing it sets off can finish this wait a second time.
    guarded("window_ops: answer", [&] { done_(std::move(status)); });
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<StateWait*>(data);
    bool now = (event->new_window_state & w->flag_) != 0;
    // Events about other flags are passed over: while waiting for fullscreen, a focus change has
    // no fullscreen bit in changed_mask and leaves the wait running. After finish, w is gone and
    // only the constant is returned.
    if ((event->changed_mask & w->flag_) && now == w->want_) w->finish(ok());
    return GDK_EVENT_PROPAGATE;
  }

  // A window manager may ignore the request; the page must get its answer anyway.
  static gboolean on_timeout(gpointer data) {
    auto* w = static_cast<StateWait*>(data);
    // The return value below already removes this source; zeroing the id keeps finish from
    // removing it as well.
    w->timer_ = 0;
    w->finish(ok());
    return G_SOURCE_REMOVE;
  }

  // Signal handlers die with the window; only the timer is left to stop.
  static void on_window_gone(gpointer data, GObject*) {
    auto* w = static_cast<StateWait*>(data);
    // Cleared before finish so that it skips the disconnect and the weak unref: this weak
    // reference is already spent and the window is being disposed of.
    w->window_ = nullptr;
    w->finish(error("The window was closed"));
  }

  GtkWindow* window_;
  GdkWindowState flag_;
  bool want_;
  std::function<void(Status)> done_;
  gulong handler_ = 0;
  guint timer_ = 0;
};

// Asks for a state change and answers when it holds. A window that is not
// shown yet has no state to confirm: GTK applies the request when it maps.
void change_state(GtkWindow* window, GdkWindowState flag, bool want, void (*request)(GtkWindow*),
                  std::function<void(Status)> done) {
  if (!window) return done(error(std::string(kNoWindow)));
  bool now = (current_state(window) & flag) != 0;
  // Asking for a state that already holds would normally bring no change event, and the answer
  // would come only with the timeout.
  if (now == want) return done(ok());
  if (!gtk_widget_get_realized(GTK_WIDGET(window))) {
    request(window);
    return done(ok());
  }
  // The wait is set up before the request goes out, so a state event cannot slip by unheard. The
  // callback has been moved into it and must not be used here afterwards.
  StateWait::start(window, flag, want, std::move(done));
  request(window);
}

// Turns a modifier mask into one button number, the lowest winning: with buttons 1 and 3 held the
// result is 1. Zero means that none of the three is held.
guint held_button(GdkModifierType mask) {
  if (mask & GDK_BUTTON1_MASK) return 1;
  if (mask & GDK_BUTTON2_MASK) return 2;
  if (mask & GDK_BUTTON3_MASK) return 3;
  return 0;
}

// What GDK needs to begin a move drag. A null device or button 0 means there is no press to drag
// with.
struct Press {
  GdkDevice* device = nullptr;
  guint button = 0;
  gint root_x = 0;
  gint root_y = 0;
  guint32 time = GDK_CURRENT_TIME;
};

// The page's call arrives as a script message, not inside the press event,
// so the press usually has to be read back from the seat's pointer.
Press current_press(GdkWindow* gdk) {
  Press press;
  if (GdkEvent* event = gtk_get_current_event()) {
    std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> owned(event, gdk_event_free);
    guint button = 0;
    gdouble x = 0, y = 0;
    // A press event being handled right now is the best source, since it carries the exact button,
    // position and time. Any other current event falls through to the pointer query.
    if (gdk_event_get_event_type(event) == GDK_BUTTON_PRESS && gdk_event_get_button(event, &button) &&
        gdk_event_get_root_coords(event, &x, &y) && gdk_event_get_device(event)) {
      return Press{gdk_event_get_device(event), button, static_cast<gint>(x), static_cast<gint>(y),
                   gdk_event_get_time(event)};
    }
  }
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  press.device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!press.device) return press;
  GdkModifierType mask{};
  // Only the button mask is taken from this call; its coordinates would be relative to the window,
  // while the drag needs root coordinates, read separately below.
  gdk_window_get_device_position(gdk, press.device, nullptr, nullptr, &mask);
  press.button = held_button(mask);
  gdk_device_get_position(press.device, nullptr, &press.root_x, &press.root_y);
  press.time = gtk_get_current_event_time();
  return press;
}

Status no_window(GtkWindow* window) {
  if (!window) return error(std::string(kNoWindow));
  return ok();
}

void answer(const Reply& reply, Status s) {
  if (!s) return reply(error(s.error()));
  reply(json(nullptr));
}

// Wraps a Reply as a Status callback for operations that finish later; the closure owns the reply,
// so it outlives the adapter's call.
std::function<void(Status)> answer_later(Reply reply) {
  return [reply = std::move(reply)](Status s) { answer(reply, std::move(s)); };
}

}  // namespace

Status minimize(GtkWindow* window) {
  if (auto s = no_window(window); !s) return s;
  gtk_window_iconify(window);
  return ok();
}

Status toggle_maximize(GtkWindow* window) {
  if (auto s = no_window(window); !s) return s;
  if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
  else gtk_window_maximize(window);
  return ok();
}

Status internal_toggle_maximize(GtkWindow* window) {
  if (auto s = no_window(window); !s) return s;
  if (!gtk_window_get_resizable(window)) return ok();
  return toggle_maximize(window);
}

Status close(GtkWindow* window) {
  if (auto s = no_window(window); !s) return s;
  gtk_window_close(window);
  return ok();
}

Status start_dragging(GtkWindow* window) {
  if (auto s = no_window(window); !s) return s;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return error("Window is not shown");
  Press press = current_press(gdk);
  // The button may have been released before the page's message arrived. That counts as success,
  // with no drag started.
  if (!press.device || !press.button) return ok();
  gdk_window_begin_move_drag_for_device(gdk, press.device, static_cast<gint>(press.button), press.root_x, press.root_y,
                                        press.time);
  return ok();
}

void set_fullscreen(GtkWindow* window, bool on, std::function<void(Status)> done) {
  // The flag to wait for and the GTK call must belong together: a mismatched pair would wait for
  // an event the request never causes.
  change_state(window, GDK_WINDOW_STATE_FULLSCREEN, on, on ? gtk_window_fullscreen : gtk_window_unfullscreen,
               std::move(done));
}

void unmaximize(GtkWindow* window, std::function<void(Status)> done) {
  change_state(window, GDK_WINDOW_STATE_MAXIMIZED, false, gtk_window_unmaximize, std::move(done));
}

Result<bool> fullscreen_value(const json& args) { return args::bool_arg(args, "value"); }

void op_minimize(GtkWindow* window, const json&, Reply reply) { answer(reply, minimize(window)); }

void op_toggle_maximize(GtkWindow* window, const json&, Reply reply) { answer(reply, toggle_maximize(window)); }

void op_internal_toggle_maximize(GtkWindow* window, const json&, Reply reply) {
  answer(reply, internal_toggle_maximize(window));
}

void op_close(GtkWindow* window, const json&, Reply reply) { answer(reply, close(window)); }

void op_start_dragging(GtkWindow* window, const json&, Reply reply) { answer(reply, start_dragging(window)); }

void op_set_fullscreen(GtkWindow* window, const json& args, Reply reply) {
  auto value = fullscreen_value(args);
  // A bad argument is answered here, before the reply is moved into the callback, and the window
  // is left alone.
  if (!value) return reply(error(value.error()));
  set_fullscreen(window, value.value(), answer_later(std::move(reply)));
}

void op_unmaximize(GtkWindow* window, const json&, Reply reply) { unmaximize(window, answer_later(std::move(reply))); }

}  // namespace velmora::window_ops

namespace velmora {

std::unique_ptr<Service> make_window_service() {
  auto s = std::make_unique<TableService>("window");
  using Op = void (*)(GtkWindow*, const nlohmann::json&, Reply);
  const std::pair<const char*, Op> ops[] = {
      {"minimize", window_ops::op_minimize},
      {"toggle_maximize", window_ops::op_toggle_maximize},
      {"internal_toggle_maximize", window_ops::op_internal_toggle_maximize},
      {"close", window_ops::op_close},
      {"start_dragging", window_ops::op_start_dragging},
      {"set_fullscreen", window_ops::op_set_fullscreen},
      {"unmaximize", window_ops::op_unmaximize},
  };
  for (const auto& [name, op] : ops) {
    // The function pointer is captured by value because the ops array ends with this function,
    // while the handlers are called later.
    s->add(name, [op](App& app, OpCall& call) {
      if (!app.main_window()) return call.reply(Error{"the window does not exist"});
      op(app.main_window(), call.args, call.reply);
    });
  }
  return s;
}

}  // namespace velmora
