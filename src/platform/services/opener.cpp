#include "platform/services/opener.hpp"

#include <gio/gio.h>

#include <exception>
#include <memory>
#include <utility>

#include "platform/glib_ptr.hpp"

namespace velmora::opener {

using nlohmann::json;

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
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &raw))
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

void answer(Reply reply, Status s) {
  if (!s) return reply(error(s.error()));
  reply(json(nullptr));
}

template <class Open>
void adapt(const json& args, const char* key, Open open, Reply reply) {
  auto target = args::string_arg(args, key);
  if (!target) return reply(error(target.error()));
  auto with = args::optional_string_arg(args, "with");
  if (!with) return reply(error(with.error()));
  open(std::move(target).value(), std::move(with).value(),
       [reply = std::move(reply)](Status s) { answer(reply, std::move(s)); });
}

}  // namespace

void open_url(std::string url, std::optional<std::string> with, Done done) {
  if (!has_scheme(url)) return done(error("Invalid URL: " + url));
  if (with) return done(launch_with(*with, url));
  launch_default(url, std::move(done));
}

void open_path(std::string path, std::optional<std::string> with, Done done) {
  if (path.empty()) return done(error("Invalid argument `path`: empty path"));
  if (with) return done(launch_with(*with, path));
  launch_default(path_uri(path), std::move(done));
}

void op_open_url(const json& args, Reply reply) { adapt(args, "url", open_url, std::move(reply)); }

void op_open_path(const json& args, Reply reply) { adapt(args, "path", open_path, std::move(reply)); }

}  // namespace velmora::opener
