#include "platform/services/opener.hpp"

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/acl.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/services/service_types.hpp"

namespace velmora {

namespace {

using Done = std::function<void(Status)>;

Status from_gerror(GError* raw) {
  glib::unique_error err(raw);
  return error(err && err->message ? err->message : "Failed to open");
}

void launch_default(const std::string& uri, Done done) {
  auto* box = new Done(std::move(done));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* raw = nullptr;
        Status status = g_app_info_launch_default_for_uri_finish(result, &raw) ? ok() : from_gerror(raw);
        // Exceptions must never unwind into GIO's C callback.
        try {
          (*done)(std::move(status));
        } catch (const std::exception& e) {
          g_warning("opener: %s", e.what());
        } catch (...) {
          g_warning("opener: unknown exception");
        }
      },
      box);
}

// argv, never a command line: nothing in the target can change what runs.
Status launch_with(const std::string& program, const std::string& target) {
  if (program.empty()) return error("Invalid argument `with`: empty program name");
  const gchar* argv[] = {program.c_str(), target.c_str(), nullptr};
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw))
    return from_gerror(raw);
  return ok();
}

bool has_scheme(const std::string& text) { return g_uri_peek_scheme(text.c_str()) != nullptr; }

// A plain path opens through its file URI; an address keeps its own scheme.
std::string path_uri(const std::string& path) {
  if (has_scheme(path)) return path;
  auto file = glib::object_ptr<GFile>::adopt(g_file_new_for_path(path.c_str()));
  glib::unique_gchar uri(g_file_get_uri(file.get()));
  return uri.get();
}

// The launching half; the permission and scope check has already run.
void open_url(std::string url, std::optional<std::string> with, Done done) {
  if (!has_scheme(url)) return done(error("Invalid URL: " + url));
  if (with) return done(launch_with(*with, url));
  launch_default(url, std::move(done));
}

// A path, or an address with a scheme, which the default handler opens as it is.
void open_path(std::string path, std::optional<std::string> with, Done done) {
  if (path.empty()) return done(error("Invalid argument `path`: empty path"));
  if (with) return done(launch_with(*with, path));
  launch_default(path_uri(path), std::move(done));
}

// Reads {key: text, "with"?: text}, checks it against the call's scopes, then opens.
template <class Check, class Open>
void checked_open(OpCall& call, const char* key, Check check, Open open) {
  auto target = args::string_arg(call.args, key);
  if (!target) return call.reply(Error{target.error()});
  auto with = args::optional_string_arg(call.args, "with");
  if (!with) return call.reply(Error{with.error()});
  std::optional<std::string_view> program;
  if (with.value()) program = *with.value();
  // The bridge hands every admitted call its grant; without one nothing is in scope.
  Status allowed =
      call.grant ? check(*call.grant, target.value(), program) : check(AccessGrant{}, target.value(), program);
  if (!allowed) return call.reply(Error{allowed.error()});
  auto reply = call.reply;
  open(target.value(), with.value(), [reply](Status status) {
    if (!status) return reply(Error{status.error()});
    reply(nlohmann::json());
  });
}

}  // namespace

OpenerService::OpenerService(bool open_clicked_links)
    : TableService("opener"), open_clicked_links_(open_clicked_links) {
  add("open_url", [](App&, OpCall& call) { checked_open(call, "url", check_open_url, open_url); });
  add("open_path", [](App&, OpCall& call) { checked_open(call, "path", check_open_path, open_path); });
}

void OpenerService::open_clicked_link(const App& app, const std::string& url) const {
  if (!open_clicked_links_) return;
  // A clicked link carries no grant of its own: only the opener's global
  // scope (web, mail and telephone addresses) speaks for it.
  AccessGrant grant;
  if (const auto& table = app.context().permissions) {
    if (auto scope = table->global_scopes.find(std::string(name())); scope != table->global_scopes.end())
      grant.global_scope = scope->second;
  }
  if (Status allowed = check_open_url(grant, url, std::nullopt); !allowed) {
    g_message("%s", allowed.error().c_str());
    return;
  }
  open_url(url, std::nullopt, [url](Status status) {
    if (!status) g_warning("opening %s: %s", url.c_str(), status.error().c_str());
  });
}

std::unique_ptr<Service> make_opener_service(OpenerOptions options) {
  return std::make_unique<OpenerService>(options.open_clicked_links);
}

}  // namespace velmora
