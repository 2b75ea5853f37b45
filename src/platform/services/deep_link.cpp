#include "platform/services/deep_link.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/glib_ptr.hpp"

namespace velmora {

namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

bool valid_scheme(std::string_view s) {
  if (s.empty() || !g_ascii_isalpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool is_forbidden_host_char(char c) {
  constexpr std::string_view kForbidden{" #/:<>?@[\\]^|\0", 14};
  return kForbidden.find(c) != std::string_view::npos;
}

// The authority's failures by the WHATWG URL rules for a scheme that is not
// one of the web's special ones (the client's own "vmra" is such a scheme):
// a host with a forbidden character, a bad bracketed IPv6 address, a port
// that is not a number up to 65535, credentials or a port without a host.
// The page parses each link with those rules; a link it would refuse must
// not reach it. `rest` is the text after "scheme:".
bool authority_acceptable(std::string_view rest) {
  if (!rest.starts_with("//")) return true;  // no authority: the path never fails
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host_port = authority;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    host_port = authority.substr(at + 1);
    if (host_port.empty()) return false;
  }
  std::string_view port;
  if (host_port.starts_with('[')) {
    auto close = host_port.find(']');
    if (close == std::string_view::npos) return false;
    std::string address(host_port.substr(1, close - 1));
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
    std::string_view after = host_port.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) port = after.substr(1);
  } else {
    auto colon = host_port.find(':');
    std::string_view host = host_port.substr(0, colon);
    if (colon != std::string_view::npos) {
      if (host.empty()) return false;
      port = host_port.substr(colon + 1);
    }
    if (std::any_of(host.begin(), host.end(), is_forbidden_host_char)) return false;
  }
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::string_view digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
  return digits.size() < 5 || (digits.size() == 5 && digits <= "65535");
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
  std::string_view scheme = std::string_view(input).substr(0, colon);
  if (!is_special_scheme(scheme) && !authority_acceptable(std::string_view(input).substr(colon + 1))) {
    return std::nullopt;
  }

  GError* raw = nullptr;
  GUri* uri = g_uri_parse(input.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), &raw);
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
