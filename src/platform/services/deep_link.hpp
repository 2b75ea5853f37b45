// Deep links of the configured URL schemes ("vmra"). A link counts only when it
// is the one argument after the program path; the service then records it and
// emits "deep-link://new-url" to the page with a one-element list.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace velmora {

// Parses an absolute URL and returns its serialisation (scheme lower-cased,
// surrounding control characters and spaces trimmed, tabs and line breaks
// removed); nullopt for relative or malformed text, and for an authority that
// the WHATWG URL rules refuse (see deep_link.cpp).
std::optional<std::string> parse_absolute_url(std::string_view text);

// The URL of argv when argv is exactly [program, one URL of `schemes`].
std::optional<std::string> recognise_deep_link(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& schemes);

class DeepLinkService : public Service {
 public:
  DeepLinkService();
  std::string_view name() const override { return "deep-link"; }
  Status setup(App& app) override;
  const Operation* operation(std::string_view op) const override;

  // Thread-safe: the current link sits behind its own lock; the event goes out on the main thread.
  void handle_args(App& app, const std::vector<std::string>& argv);
  std::optional<std::string> current() const;

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
  Operation get_current_;
};

}  // namespace velmora
