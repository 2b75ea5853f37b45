// The updater service: asks the maker's update server whether a newer
// version exists, downloads its package, verifies the package's minisign
// signature with the compiled-in key and installs it.
//
// The page never steers an update: `check` takes no options, `download` and
// `download_and_install` take only a check's handle and a channel for the
// notices, and `install` only the handle of a completed, verified download.
// Addresses, headers and paths all come from the configuration and the signed
// manifest. Network and file work run on worker threads; their results come
// back through post(), so the service's own state is main-thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/services/service_types.hpp"
#include "platform/services/update_manifest.hpp"
#include "platform/services/update_transport.hpp"

namespace velmora {

namespace update {

// What a check found: the manifest and the package for this platform.
struct Offer {
  Manifest manifest;
  PlatformEntry entry;
};

// Asks each endpoint in turn. 204 means no update; a 2xx body that is not JSON,
// or longer than kMaxManifestBytes, fails at once; a transport error, another status or an invalid manifest
// moves on to the next endpoint. No answer: the check fails.
Result<std::optional<Offer>> check_for_update(const std::vector<std::string>& endpoints, const Version& current,
                                              const Fetch& fetch);

// Downloads a package into memory, sending the "Started", "Progress" and
// "Finished" notices to `notify` (on the calling thread).
Result<std::string> download_package(const std::string& url, const Fetch& fetch,
                                     const std::function<void(nlohmann::json)>& notify);

// Checks the package against the manifest's signature (Base64 of a minisign
// signature file) and the configured key (Base64 of a minisign public-key file).
Status verify_package(std::string_view package, std::string_view signature_b64, std::string_view pubkey_b64);

}  // namespace update

class UpdaterService : public Service {
 public:
  // Where the work happens; tests replace the network and the installation.
  struct Backend {
    update::Fetch fetch;
    // Installs verified bytes in the form this client was installed in. Blocking.
    std::function<Status(std::span<const std::uint8_t>)> install;
  };

  UpdaterService();
  explicit UpdaterService(Backend backend);
  ~UpdaterService() override;

  std::string_view name() const override { return "updater"; }
  // Reads the `updater` settings and the running version from the context.
  Status setup(App& app) override;
  const Operation* operation(std::string_view op) const override;

  // `settings`: {"endpoints": [template, …], "pubkey": Base64, …}. Every
  // endpoint must be https.
  Status configure(const nlohmann::json& settings, std::string_view current_version);

  using Notify = std::function<void(nlohmann::json)>;
  // args: none. Answers null (no update) or {available, currentVersion, version,
  // date, body, rawJson, rid}.
  void op_check(const nlohmann::json& args, Reply reply);
  // args: {rid, onEvent}. Answers the verified download's handle.
  void op_download(const nlohmann::json& args, Notify notify, Reply reply);
  // args: {rid} of a verified download. Answers null once installed.
  void op_install(const nlohmann::json& args, Reply reply);
  // args: {rid, onEvent}. Answers null once installed. The update keeps
  // going when the page that started it dies; the next page's check answers
  // it again, and this call with its handle follows it to its end.
  void op_download_and_install(const nlohmann::json& args, Notify notify, Reply reply);

  // The page's web process ended: its calls and channels are gone.
  void page_gone();

  struct State;

 private:
  // Takes a download-and-install that no page follows any more over for
  // this call; false when there is none to take for it.
  bool follow(const nlohmann::json& args, Notify& notify, Reply& reply);

  std::shared_ptr<State> state_;
  std::vector<std::pair<std::string, Operation>> ops_;
};

// The error the set-up answers for an endpoint that is not https.
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

}  // namespace velmora
