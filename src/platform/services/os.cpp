/*
 * Tells the page about the system in two ways: a script, built once at setup, that defines a
 * frozen window.__velmoraOs, and operations that answer on call. Type, platform, family and
 * architecture are fixed texts in both, while the kernel release, locale and host name are read at
 * run time.
 */
#include "platform/services/os.hpp"

#include <glib.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace velmora {

namespace {

std::string kernel_release() {
  utsname info{};
  if (uname(&info) != 0) return "";
  return info.release;
}

std::string locale_tag() {
  const gchar* const* names = g_get_language_names();
  // "C" stands for no chosen language; the empty tag reaches the page as null.
  if (!names || !names[0] || g_strcmp0(names[0], "C") == 0) return "";
  std::string tag = names[0];
  // "de_DE.UTF-8" loses its encoding here and becomes "de-DE" below.
  if (auto dot = tag.find('.'); dot != std::string::npos) tag.resize(dot);
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

nlohmann::json os_info() {
  return {{"type", "linux"}, {"platform", "linux"}, {"family", "unix"},           {"arch", "x86_64"},
          {"eol", "\n"},     {"exeExtension", ""},  {"version", kernel_release()}};
}

}  // namespace

std::string os_info_script() {
  return "Object.defineProperty(window,'__velmoraOs',{value:Object.freeze(" + os_info().dump() +
         "),configurable:false,writable:false});";
}

OsService::OsService() : TableService("os") {
  auto constant = [](std::string value) { return [value](App&, OpCall& call) { call.reply(nlohmann::json(value)); }; };
  add("os_type", constant("linux"));
  add("platform", constant("linux"));
  add("family", constant("unix"));
  add("arch", constant("x86_64"));
  add("exe_extension", constant(""));
  add("version", [](App&, OpCall& call) { call.reply(nlohmann::json(kernel_release())); });
  add("locale", [](App&, OpCall& call) {
    std::string tag = locale_tag();
    call.reply(tag.empty() ? nlohmann::json() : nlohmann::json(tag));
  });
  add("hostname", [](App&, OpCall& call) {
    // The size passed is one less than the buffer, so the last byte stays zero even if the name is
    // cut short.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return call.reply(nlohmann::json());
    call.reply(nlohmann::json(std::string(name)));
  });
}

Status OsService::setup(App& app) {
  app.add_init_script(os_info_script());
  return ok();
}

}  // namespace velmora
