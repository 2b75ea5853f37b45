#include "platform/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/asset_scheme.hpp"
#include "platform/bridge.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/navigation.hpp"
#include "platform/page_recovery.hpp"
#include "platform/private_folders.hpp"
#include "platform/render_policy.hpp"
#include "platform/web_assets.hpp"

namespace velmora {

namespace {

// The web view's own folder under a per-user base, made owner-only before the
// web view starts: left to itself it would create them under the umask, and
// its local storage holds the sign-in tokens.
std::string web_view_folder(std::optional<std::filesystem::path> base, const char* glib_base,
                            const std::string& identifier) {
  std::filesystem::path folder = base ? *base : std::filesystem::path(glib_base);
  folder = folder / identifier / "webview";
  if (int err = make_private_folders(folder); err != 0)
    g_warning("cannot create %s: %s", folder.c_str(), g_strerror(err));
  return folder.string();
}

void set_default_icon(GtkWindow* window, const std::uint8_t* rgba) {
  if (!rgba) return;
  // The pixbuf borrows the compiled-in pixels; they outlive the process' windows.
  glib::object_ptr<GdkPixbuf> icon = glib::object_ptr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr));
  gtk_window_set_icon(window, icon.get());
}

// The page's own background. The window and the web view paint it from the
// first frame, so the start never flashes the desktop theme's light grey.
constexpr double kPageBackground = 0x19 / 255.0;

void paint_dark_background(GtkWidget* window, WebKitWebView* view) {
  GdkRGBA colour{kPageBackground, kPageBackground, kPageBackground, 1.0};
  webkit_web_view_set_background_color(view, &colour);
  // The theme's background is skipped (app-paintable) and ours drawn instead;
  // returning FALSE lets the window go on to draw the web view over it.
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_set_source_rgb(cr, kPageBackground, kPageBackground, kPageBackground);
                     cairo_paint(cr);
                     return FALSE;
                   }),
                   nullptr);
}

#ifdef VELMORA_E2E
// WebDriver support exists only in the end-to-end variant and only with --automation.
void enable_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "velmora");
                     webkit_application_info_set_version(info, 0, 5, 3);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) -> WebKitWebView* {
                                        return static_cast<WebKitWebView*>(view);
                                      }),
                                      view);
                   }),
                   view);
}
#endif

}  // namespace

std::string window_page_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  std::string path(url);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return "velmora://localhost" + path;
}

CreatedWindow create_window(App& app, const WindowRecord& record, bool automation) {
  const std::string& id = app.context().config.identifier;
  std::string data_dir = web_view_folder(user_data_folder(), g_get_user_data_dir(), id);
  std::string cache_dir = web_view_folder(user_cache_folder(), g_get_user_cache_dir(), id);
  glib::object_ptr<WebKitWebsiteDataManager> data =
      glib::object_ptr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
          "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  glib::object_ptr<WebKitWebContext> context =
      glib::object_ptr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  register_asset_scheme(context.get(), *app.context().assets);

  glib::object_ptr<WebKitUserContentManager> ucm =
      glib::object_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const std::string& source : app.init_scripts()) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm.get(), script);
    webkit_user_script_unref(script);
  }

  // The player starts its video by itself, sound and all: the user asked for
  // it by opening the player, also when a page back from a recovery reopens
  // it before any input has reached the new page.
  glib::object_ptr<WebKitWebsitePolicies> policies = glib::object_ptr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                            ucm.get(), "website-policies", policies.get(),
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
#ifdef VELMORA_E2E
  if (automation) enable_automation(context.get(), view);
#else
  (void)automation;
#endif
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#ifdef VELMORA_E2E
  // Under automation the page's console goes to standard error from its first
  // line, which the tests read through the driver; no script of theirs can
  // start listening that early.
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  if (draw_without_compositing())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  guard_navigation(app, view);
  app.bridge().attach(view, ucm.get());

  // The page starts loading (and the web view's helper processes starting)
  // as soon as the view is guarded and its bridge is in place; the window
  // around it is built meanwhile. The page reaches the host only once the
  // main loop runs, after all of this.
  std::string url = window_page_url(record.url);
  webkit_web_view_load_uri(view, url.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, record.title.c_str());
  gtk_window_set_decorated(w, record.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(w, record.resizable ? TRUE : FALSE);
  gtk_window_set_default_size(w, static_cast<int>(record.width), static_cast<int>(record.height));
  if (record.min_width || record.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(record.min_width.value_or(0));
    hints.min_height = static_cast<int>(record.min_height.value_or(0));
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (record.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_skip_taskbar_hint(w, record.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_keep_above(w, record.always_on_top ? TRUE : FALSE);
  set_default_icon(w, app.context().default_window_icon);

  paint_dark_background(window, view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  app.attach_window(w, view);
  keep_page_alive(w, view, url);

  // Closing the window (or WebDriver closing the session's view) ends the app.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer app) { static_cast<App*>(app)->exit(0); }),
                   &app);
  g_signal_connect(view, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }),
                   window);

  if (record.visible) {
    gtk_widget_show_all(window);
    if (record.focus) gtk_window_present(w);
  }
  if (record.maximized) gtk_window_maximize(w);
  if (record.fullscreen) gtk_window_fullscreen(w);
  return {w, view};
}

}  // namespace velmora
