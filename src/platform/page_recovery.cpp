#include "platform/page_recovery.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <utility>

#include "platform/glib_ptr.hpp"
#include "platform/guarded.hpp"
#include "platform/page_liveness.hpp"
#include "platform/recovery_limit.hpp"
#include "platform/recovery_record.hpp"

namespace velmora {

namespace {

// WebKit calls a page unresponsive a few seconds after input it did not take,
// and the host's own questions find a page that nobody touches silent. A
// page that is merely busy (a long script, a slow decode) answers again well
// within this; a deadlocked one never does.
constexpr guint kGraceMs = 10'000;

// A freeze is noticed only after the grace (and a second or two more), so
// freezes come back at most every fifteen seconds or so, and a user who
// meets two independent ones in a minute still gets the page back. A page
// that dies at every load dies within a second or two of it: the fourth
// death within a minute stops that loop after a few seconds.
constexpr std::size_t kMostRecoveries = 3;
constexpr auto kRecoveryWindow = std::chrono::minutes(1);

struct Keeper {
  GtkWindow* window;
  WebKitWebView* view;
  std::string url;
  RecoveryLimit limit{kMostRecoveries, kRecoveryWindow};
  guint grace = 0;          // the pending end of an unresponsive process
  bool ended_here = false;  // the coming termination is our own
  PageLiveness liveness;

  Keeper(GtkWindow* w, WebKitWebView* v, std::string u)
      : window(w), view(v), url(std::move(u)), liveness(v, std::chrono::milliseconds(kGraceMs), [this] { end(); }) {}
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  ~Keeper() { cancel_grace(); }

  void cancel_grace() {
    if (grace) g_source_remove(grace);
    grace = 0;
  }

  // Both WebKit's signal and the host's questions may find one freeze: it is
  // ended, and counted, once.
  void end() {
    if (ended_here) return;
    ended_here = true;
    webkit_web_view_terminate_web_process(view);
  }
};

const char* why_it_ended(WebKitWebProcessTerminationReason reason, bool ended_here) {
  if (ended_here) return "it did not answer for 10 s and was ended";
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended on request";
  }
  return "for an unknown reason";
}

gboolean on_grace_over(gpointer data) {
  auto* keeper = static_cast<Keeper*>(data);
  keeper->grace = 0;
  guarded("page recovery: grace", [&] {
    if (webkit_web_view_get_is_web_process_responsive(keeper->view)) return;
    keeper->end();
  });
  return G_SOURCE_REMOVE;
}

void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* keeper = static_cast<Keeper*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    keeper->cancel_grace();
  } else if (!keeper->grace) {
    keeper->grace = g_timeout_add(kGraceMs, on_grace_over, keeper);
  }
}

constexpr const char* kMessageStyle = R"CSS(
.velmora-stopped > label { color: #e6e6e6; }
.velmora-stopped .velmora-stopped-title { font-size: 20px; font-weight: bold; }
)CSS";

// The page is gone for good: the window says so and offers to close, since
// it has no frame of its own to close by. The dead view stays in the window,
// hidden, so that whatever refers to it still finds it.
void show_stopped_message(GtkWindow* window, WebKitWebView* view) {
  glib::object_ptr<GtkCssProvider> css = glib::object_ptr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), kMessageStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  glib::object_ptr<GtkWidget> kept = glib::object_ptr<GtkWidget>::ref(GTK_WIDGET(view));
  gtk_container_remove(GTK_CONTAINER(window), kept.get());
  gtk_box_pack_start(GTK_BOX(content), kept.get(), FALSE, FALSE, 0);
  gtk_widget_hide(kept.get());

  GtkWidget* message = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_style_context_add_class(gtk_widget_get_style_context(message), "velmora-stopped");
  gtk_widget_set_halign(message, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(message, GTK_ALIGN_CENTER);
  GtkWidget* title = gtk_label_new("Страница перестала работать");
  gtk_style_context_add_class(gtk_widget_get_style_context(title), "velmora-stopped-title");
  GtkWidget* text = gtk_label_new(
      "Она несколько раз подряд завершилась с ошибкой и больше не загружается.\n"
      "Закройте окно и откройте приложение снова.");
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  GtkWidget* close = gtk_button_new_with_label("Закрыть окно");
  gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  gtk_box_pack_start(GTK_BOX(message), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(message), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(message), close, FALSE, FALSE, 8);
  gtk_box_pack_start(GTK_BOX(content), message, TRUE, TRUE, 0);

  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show_all(message);
  gtk_widget_show(content);
  gtk_widget_grab_focus(close);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* keeper = static_cast<Keeper*>(data);
  guarded("page recovery", [&] {
    keeper->cancel_grace();
    keeper->liveness.pause();
    const char* why = why_it_ended(reason, keeper->ended_here);
    keeper->ended_here = false;
    if (!keeper->limit.admit()) {
      g_warning("page: the web process ended (%s), more than %zu times within a minute; the page stays closed", why,
                kMostRecoveries);
      show_stopped_message(keeper->window, view);
      return;
    }
    g_message("page: the web process ended (%s); loading the start page again", why);
    // The start page never starts full screen, and the new page knows
    // nothing of the player that asked for it: a window left so would keep
    // the title bar away and ignore the keys that leave full screen.
    gtk_window_unfullscreen(keeper->window);
    // The view still holds the dead page's last address, and with it where
    // the user was when the player was open.
    const char* last = webkit_web_view_get_uri(view);
    webkit_web_view_load_uri(view, recovery_url(keeper->url, last ? last : "").c_str());
  });
}

}  // namespace

void keep_page_alive(GtkWindow* window, WebKitWebView* view, std::string url) {
  auto* keeper = new Keeper(window, view, std::move(url));
  // The keeper lives exactly as long as the view, and so do its handlers.
  g_object_set_data_full(G_OBJECT(view), "velmora-page-keeper", keeper,
                         [](gpointer data) { delete static_cast<Keeper*>(data); });
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), keeper);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), keeper);
  // A page is watched from the moment its document is in place in a web
  // process: a new web process still starting up is not asked anything.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Keeper*>(data)->liveness.watch();
                   }),
                   keeper);
}

}  // namespace velmora
