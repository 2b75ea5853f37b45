#include "platform/services/deep_link.hpp"

#include <glib.h>

#include <algorithm>

#include "platform/glib_ptr.hpp"

namespace velmora {

namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

bool valid_scheme(std::string_view s) {
  if (s.empty() || !g_ascii_isalpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::optional<std::string> parse_absolute_url(std::string_view text) {
  // Browsers trim C0 controls and spaces at both ends and drop tabs and line breaks anywhere.
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string input;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  if (!g_utf8_validate(input.data(), static_cast<gssize>(input.size()), nullptr)) return std::nullopt;

  auto colon = input.find(':');
  if (colon == std::string::npos || !valid_scheme(std::string_view(input).substr(0, colon))) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) input[i] = g_ascii_tolower(input[i]);

  GError* raw = nullptr;
  GUri* uri = g_uri_parse(input.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
                          &raw);
  glib::unique_error err(raw);
  if (!uri) return std::nullopt;
  glib::unique_gchar out(g_uri_to_string(uri));
  g_uri_unref(uri);
  return std::string(out.get());
}

std::optional<std::string> recognise_deep_link(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& schemes) {
  if (argv.size() != 2) return std::nullopt;
  auto url = parse_absolute_url(argv[1]);
  if (!url) return std::nullopt;
  std::string_view scheme = std::string_view(*url).substr(0, url->find(':'));
  if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return std::nullopt;
  return url;
}

DeepLinkService::DeepLinkService() {
  get_current_ = [this](App&, OpCall& call) {
    auto link = current();
    call.reply(link ? nlohmann::json::array({*link}) : nlohmann::json());
  };
}

Status DeepLinkService::setup(App& app) {
  const auto& settings = app.context().config.plugins;
  if (auto it = settings.find("deep-link"); it != settings.end()) {
    const auto& schemes = (*it)["desktop"]["schemes"];
    for (const auto& s : schemes)
      if (s.is_string()) schemes_.push_back(s.get<std::string>());
  }
  // The first launch's own link is emitted now, before any page listens.
  handle_args(app, app.argv());
  return ok();
}

const Operation* DeepLinkService::operation(std::string_view op) const {
  return op == "get_current" ? &get_current_ : nullptr;
}

void DeepLinkService::handle_args(App& app, const std::vector<std::string>& argv) {
  auto url = recognise_deep_link(argv, schemes_);
  if (!url) return;
  {
    std::lock_guard lock(mutex_);
    current_ = *url;
  }
  app.emit("deep-link://new-url", nlohmann::json::array({*url}));
}

std::optional<std::string> DeepLinkService::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace velmora
