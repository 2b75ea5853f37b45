#include "platform/services/updater.hpp"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <map>
#include <thread>
#include <utility>
#include <variant>

#include "platform/bridge.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/main_thread.hpp"
#include "platform/services/minisign.hpp"
#include "platform/services/service_types.hpp"
#include "platform/services/update_install.hpp"

namespace velmora {

using nlohmann::json;

namespace update {

namespace {

// A Content-Length is a promise, not a fact: reserve no more than this up front.
constexpr std::uint64_t kMaxReserve = 256ull * 1024 * 1024;

bool is_success(unsigned status) { return status >= 200 && status < 300; }

}  // namespace

Result<std::optional<Offer>> check_for_update(const std::vector<std::string>& endpoints, const Version& current,
                                              const Fetch& fetch) {
  std::string last_error = "no update endpoint is configured";
  for (const std::string& url : endpoints) {
    Head head;
    std::string body;
    bool too_large = false;
    Status fetched = fetch(
        url, "application/json", kManifestLimits,
        [&](const Head& h) {
          head = h;
          too_large = h.content_length && *h.content_length > kMaxManifestBytes;
          return is_success(h.status) && h.status != 204 && !too_large;
        },
        [&](std::string_view chunk) {
          too_large = chunk.size() > kMaxManifestBytes - body.size();
          if (!too_large) body.append(chunk);
          return !too_large;
        });
    if (!fetched) {
      last_error = fetched.error();
      continue;
    }
    if (head.status == 204) return std::optional<Offer>{};
    if (!is_success(head.status)) {
      last_error = "the update server answered " + url + " with status " + std::to_string(head.status);
      continue;
    }
    if (too_large)
      return error("the update server's answer to " + url + " is larger than the " + std::to_string(kMaxManifestBytes) +
                   " bytes a manifest may take");
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return error("the update server's answer to " + url + " is not JSON");
    auto manifest = parse_manifest(parsed);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    if (manifest.value().version <= current) return std::optional<Offer>{};
    auto entry = entry_for(manifest.value(), kPlatformKey);
    if (!entry) return error(entry.error());
    return std::optional<Offer>(Offer{std::move(manifest).value(), std::move(entry).value()});
  }
  return error("could not fetch a valid update manifest: " + last_error);
}

Result<std::string> download_package(const std::string& url, const Fetch& fetch,
                                     const std::function<void(json)>& notify) {
  if (!is_https_url(url)) return error("the update package's address is not https: " + url);
  Head head;
  std::string bytes;
  bool started = false;
  Status fetched = fetch(
      url, "application/octet-stream", kPackageLimits,
      [&](const Head& h) {
        head = h;
        if (is_success(h.status) && h.content_length)
          bytes.reserve(static_cast<std::size_t>(std::min(*h.content_length, kMaxReserve)));
        return is_success(h.status);
      },
      [&](std::string_view chunk) {
        if (chunk.empty()) return true;
        if (!started) {
          started = true;
          json length = head.content_length ? json(*head.content_length) : json(nullptr);
          notify({{"event", "Started"}, {"data", {{"contentLength", length}}}});
        }
        notify({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        bytes.append(chunk);
        return true;
      });
  if (!fetched) return error("the update download failed: " + fetched.error());
  if (!is_success(head.status))
    return error("the update download failed: the server answered with status " + std::to_string(head.status));
  notify({{"event", "Finished"}});
  return bytes;
}

Status verify_package(std::string_view package, std::string_view signature_b64, std::string_view pubkey_b64) {
  auto key_text = minisign::decode_base64(pubkey_b64);
  if (!key_text) return error("the configured update key is not valid Base64");
  auto key = minisign::parse_public_key(key_text.value());
  if (!key) return error("the configured update key is unusable: " + key.error());
  auto signature = minisign::decode_base64(signature_b64);
  if (!signature) return error("the update's signature is not valid Base64");
  auto verified = minisign::verify(std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()),
                                   signature.value(), key.value());
  if (!verified) return error("the update package failed verification: " + verified.error());
  return ok();
}

}  // namespace update

// ---------------------------------------------------------------------------
// The service

namespace {

// A check's offer, which a download can be started from.
struct UpdateEntry {
  update::Offer offer;
  bool downloading = false;
};
// Bytes that passed verification, waiting for `install`.
struct DownloadEntry {
  std::shared_ptr<const std::string> bytes;
};

// The download-and-install under way, and the page that follows it.
//
// When the page dies in the middle, the work goes on: it cannot be stopped
// half-way through an install (the AppImage moved aside, the package
// installer holding the system's lock), and the page that comes back then
// follows it in place of the dead one, sees the steps done so far and gets
// its outcome, and relaunches. A download could be stopped safely, but the
// new page would then download the same bytes again for nothing.
struct Job {
  std::uint32_t rid;
  // The following page's channel and call; empty while no page follows.
  UpdaterService::Notify notify;
  Reply reply;
  std::optional<json> started;  // the "Started" notice, once sent
  bool finished = false;        // "Finished" was sent
  // How it ended, kept until a page follows it and is told.
  std::optional<Status> outcome;
};

Status install_for_this_client(std::span<const std::uint8_t> package) {
#ifdef VELMORA_E2E
  // The end-to-end tests take the Debian road with a program of their own in
  // place of pkexec and its password prompt; only this variant has the switch.
  if (const char* installer = g_getenv("VELMORA_E2E_INSTALLER")) {
    update::Runner stand_in = [program = std::string(installer)](const std::vector<std::string>& argv) {
      std::vector<std::string> replaced = argv;
      replaced.front() = program;
      return update::system_runner()(replaced);
    };
    return update::install_debian(package, stand_in, g_get_tmp_dir());
  }
#endif
  if (update::install_mode(update::system_probes()) == update::InstallMode::Debian)
    return update::install_debian(package, update::system_runner(), g_get_tmp_dir());
  std::optional<std::string> appimage;
  if (const char* value = g_getenv("APPIMAGE")) appimage = value;
  return update::install_appimage(package, appimage, update::system_steps());
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

struct UpdaterService::State {
  Backend backend;
  bool configured = false;
  std::vector<std::string> endpoints;
  std::string pubkey;
  update::Version current;
  std::map<std::uint32_t, std::variant<UpdateEntry, DownloadEntry>> handles;
  std::uint32_t next_handle = 1;
  // One installation at a time, whichever operation started it.
  bool installing = false;
  std::optional<Job> job;

  std::uint32_t keep(std::variant<UpdateEntry, DownloadEntry> entry) {
    while (next_handle == 0 || handles.count(next_handle)) ++next_handle;
    std::uint32_t id = next_handle++;
    handles.emplace(id, std::move(entry));
    return id;
  }
  template <class T>
  T* find(std::uint32_t id) {
    auto it = handles.find(id);
    return it == handles.end() ? nullptr : std::get_if<T>(&it->second);
  }
};

namespace {

using State = UpdaterService::State;

// Runs `work` on a thread of its own and hands its result to `done` on the main
// thread, unless the service has gone in the meantime.
template <class Work, class Done>
void in_background(const std::shared_ptr<State>& state, Work work, Done done) {
  using R = decltype(work());
  std::weak_ptr<State> weak = state;
  auto job = [weak, work = std::move(work), done]() mutable {
    std::optional<R> result;
    try {
      result.emplace(work());
    } catch (const std::exception& e) {
      result.emplace(error(std::string("the update failed: ") + e.what()));
    }
    post([weak, result = std::move(*result), done]() mutable {
      if (auto s = weak.lock()) done(*s, std::move(result));
    });
  };
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::exception& e) {
    done(*state, R(error(std::string("cannot start the update's worker: ") + e.what())));
  }
}

// Notices are produced on the worker and delivered on the main thread, in order.
std::function<void(json)> notify_from_worker(const std::shared_ptr<State>& state, UpdaterService::Notify notify) {
  std::weak_ptr<State> weak = state;
  return [weak, notify = std::move(notify)](json message) {
    post([weak, notify, message = std::move(message)] {
      if (weak.lock()) notify(message);
    });
  };
}

// The page names nothing but these keys; anything else would be a way to steer.
Status only_keys(const json& args, std::initializer_list<std::string_view> allowed) {
  if (auto s = args::require_object(args); !s) return s;
  for (const auto& [key, value] : args.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      return error(allowed.size() == 0 ? "The update check takes no arguments" : "Unexpected argument `" + key + "`");
  }
  return ok();
}

Result<std::uint32_t> handle_arg(const json& args) {
  auto value = args::unsigned_arg(args, "rid");
  if (!value) return error(value.error());
  if (value.value() > UINT32_MAX) return error(args::wrong_type("rid", "an update handle"));
  return static_cast<std::uint32_t>(value.value());
}

json check_answer(const State& state, const update::Offer& offer, std::uint32_t handle) {
  const update::Manifest& m = offer.manifest;
  return json{{"available", true},
              {"currentVersion", state.current.text()},
              {"version", m.version.text()},
              {"date", m.pub_date ? json(*m.pub_date) : json(nullptr)},
              {"body", m.notes ? json(*m.notes) : json(nullptr)},
              {"rawJson", m.raw},
              {"rid", handle}};
}

// The page that follows a download-and-install gets its notices; those that
// set the steps a screen shows are kept for a page that comes to it later.
void deliver(State& state, std::uint32_t rid, const json& notice) {
  if (!state.job || state.job->rid != rid) return;
  Job& job = *state.job;
  const std::string event = notice.value("event", "");
  if (event == "Started") job.started = notice;
  if (event == "Finished") job.finished = true;
  if (job.notify) job.notify(notice);
}

void job_done(State& state, Status status) {
  if (!state.job) return;
  if (!state.job->reply) {
    state.job->outcome = std::move(status);
    return;
  }
  Reply reply = std::move(state.job->reply);
  state.job.reset();
  if (!status) return reply(error(status.error()));
  reply(json(nullptr));
}

constexpr std::string_view kUnknownUpdate = "No update with this handle";
constexpr std::string_view kUnknownDownload = "No verified download with this handle";
constexpr std::string_view kBusyDownload = "This update is already being downloaded";
constexpr std::string_view kBusyInstall = "An update is already being installed";
constexpr std::string_view kPageGone = "The page that started the update is gone; the update goes on";

}  // namespace

UpdaterService::UpdaterService() : UpdaterService(Backend{}) {}

UpdaterService::UpdaterService(Backend backend) : state_(std::make_shared<State>()) {
  state_->backend = std::move(backend);
  if (!state_->backend.install) state_->backend.install = install_for_this_client;

  auto with_channel = [](App& app, OpCall& call) -> Notify {
    auto it = call.args.find("onEvent");
    if (it == call.args.end() || it->is_null()) return {};
    return app.bridge().channel_sink(*it);
  };
  ops_.emplace_back("check", [this](App&, OpCall& call) { op_check(call.args, call.reply); });
  ops_.emplace_back("download", [this, with_channel](App& app, OpCall& call) {
    op_download(call.args, with_channel(app, call), call.reply);
  });
  ops_.emplace_back("install", [this](App&, OpCall& call) { op_install(call.args, call.reply); });
  ops_.emplace_back("download_and_install", [this, with_channel](App& app, OpCall& call) {
    op_download_and_install(call.args, with_channel(app, call), call.reply);
  });
}

UpdaterService::~UpdaterService() = default;

const Operation* UpdaterService::operation(std::string_view op) const {
  for (const auto& [name, fn] : ops_)
    if (name == op) return &fn;
  return nullptr;
}

Status UpdaterService::setup(App& app) {
  app.bridge().on_page_gone([this] { page_gone(); });
  const auto& plugins = app.context().config.plugins;
  const SemanticVersion& v = app.context().package.version;
  std::string version = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  return configure(plugins.contains("updater") ? json(plugins["updater"]) : json::object(), version);
}

Status UpdaterService::configure(const json& settings, std::string_view current_version) {
  auto version = update::parse_version(current_version);
  if (!version) return error("the running version `" + std::string(current_version) + "` is not a semantic version");
  std::vector<std::string> endpoints;
  if (settings.is_object() && settings.contains("endpoints")) {
    const json& list = settings["endpoints"];
    if (!list.is_array()) return error("the updater's `endpoints` is not a list");
    for (const json& e : list) {
      if (!e.is_string()) return error("an updater endpoint is not a text");
      std::string url = update::endpoint_url(e.get<std::string>(), update::kTarget, update::kArch, version->text());
      // Both the manifest and the package travel over https only; there is no
      // switch that lets an endpoint opt out.
      if (!update::is_https_url(url)) return error(std::string(kInsecureEndpoint));
      endpoints.push_back(std::move(url));
    }
  }
  std::string pubkey;
  if (settings.is_object() && settings.contains("pubkey")) {
    if (!settings["pubkey"].is_string()) return error("the updater's `pubkey` is not a text");
    pubkey = settings["pubkey"].get<std::string>();
  }
  state_->endpoints = std::move(endpoints);
  state_->pubkey = std::move(pubkey);
  state_->current = std::move(*version);
  if (!state_->backend.fetch) state_->backend.fetch = update::soup_fetch("velmora-updater/" + state_->current.text());
  state_->configured = true;
  return ok();
}

void UpdaterService::op_check(const json& args, Reply reply) {
  if (auto s = only_keys(args, {}); !s) return reply(error(s.error()));
  if (!state_->configured) return reply(error("The updater is not configured"));
  // An update under way (or ended, unseen by any page) is the answer: asking
  // the server again could offer another download beside it.
  if (state_->job) {
    if (auto* entry = state_->find<UpdateEntry>(state_->job->rid))
      return reply(check_answer(*state_, entry->offer, state_->job->rid));
  }
  in_background(
      state_,
      [endpoints = state_->endpoints, current = state_->current, fetch = state_->backend.fetch] {
        return update::check_for_update(endpoints, current, fetch);
      },
      [reply](State& state, Result<std::optional<update::Offer>> result) {
        if (!result) return reply(error(result.error()));
        if (!result.value()) return reply(json(nullptr));
        update::Offer offer = std::move(*result.value());
        std::uint32_t handle = state.keep(UpdateEntry{offer});
        reply(check_answer(state, offer, handle));
      });
}

namespace {

// Reads {rid, onEvent} and finds the check's update that is free to download.
Result<std::uint32_t> download_request(State& state, const json& args, const UpdaterService::Notify& notify) {
  if (auto s = only_keys(args, {"rid", "onEvent"}); !s) return error(s.error());
  auto handle = handle_arg(args);
  if (!handle) return error(handle.error());
  auto channel = args.find("onEvent");
  if (channel == args.end() || channel->is_null()) return error(args::missing("onEvent"));
  if (!notify) return error(args::wrong_type("onEvent", "a channel"));
  UpdateEntry* entry = state.find<UpdateEntry>(handle.value());
  if (!entry) return error(std::string(kUnknownUpdate));
  if (entry->downloading) return error(std::string(kBusyDownload));
  return handle.value();
}

// Download and verification, on the worker.
Result<std::string> fetch_verified(const update::Offer& offer, const update::Fetch& fetch, const std::string& pubkey,
                                   const std::function<void(json)>& notify) {
  auto bytes = update::download_package(offer.entry.url, fetch, notify);
  if (!bytes) return bytes;
  if (Status s = update::verify_package(bytes.value(), offer.entry.signature, pubkey); !s) return error(s.error());
  return bytes;
}

}  // namespace

void UpdaterService::op_download(const json& args, Notify notify, Reply reply) {
  auto handle = download_request(*state_, args, notify);
  if (!handle) return reply(error(handle.error()));
  UpdateEntry& entry = *state_->find<UpdateEntry>(handle.value());
  entry.downloading = true;
  in_background(
      state_,
      [offer = entry.offer, fetch = state_->backend.fetch, pubkey = state_->pubkey,
       notify = notify_from_worker(state_, std::move(notify))] { return fetch_verified(offer, fetch, pubkey, notify); },
      [reply, id = handle.value()](State& state, Result<std::string> bytes) {
        if (auto* e = state.find<UpdateEntry>(id)) e->downloading = false;
        if (!bytes) return reply(error(bytes.error()));
        auto shared = std::make_shared<const std::string>(std::move(bytes).value());
        reply(json(state.keep(DownloadEntry{std::move(shared)})));
      });
}

void UpdaterService::op_install(const json& args, Reply reply) {
  if (auto s = only_keys(args, {"rid"}); !s) return reply(error(s.error()));
  auto handle = handle_arg(args);
  if (!handle) return reply(error(handle.error()));
  DownloadEntry* entry = state_->find<DownloadEntry>(handle.value());
  if (!entry) return reply(error(std::string(kUnknownDownload)));
  if (state_->installing) return reply(error(std::string(kBusyInstall)));
  state_->installing = true;
  in_background(
      state_, [bytes = entry->bytes, install = state_->backend.install] { return install(as_bytes(*bytes)); },
      [reply, id = handle.value()](State& state, Status status) {
        state.installing = false;
        // A failed install (a dismissed prompt) may be tried again with the same bytes.
        if (!status) return reply(error(status.error()));
        state.handles.erase(id);
        reply(json(nullptr));
      });
}

void UpdaterService::op_download_and_install(const json& args, Notify notify, Reply reply) {
  if (follow(args, notify, reply)) return;
  auto handle = download_request(*state_, args, notify);
  if (!handle) return reply(error(handle.error()));
  if (state_->installing) return reply(error(std::string(kBusyInstall)));
  UpdateEntry& entry = *state_->find<UpdateEntry>(handle.value());
  entry.downloading = true;
  state_->installing = true;
  const std::uint32_t rid = handle.value();
  state_->job.emplace(Job{rid, std::move(notify), std::move(reply), std::nullopt, false, std::nullopt});
  std::weak_ptr<State> weak = state_;
  auto to_job = [weak, rid](json notice) {
    post([weak, rid, notice = std::move(notice)] {
      if (auto s = weak.lock()) deliver(*s, rid, notice);
    });
  };
  in_background(
      state_,
      [offer = entry.offer, fetch = state_->backend.fetch, pubkey = state_->pubkey, install = state_->backend.install,
       notify = std::move(to_job)]() -> Status {
        auto bytes = fetch_verified(offer, fetch, pubkey, notify);
        if (!bytes) return error(bytes.error());
        return install(as_bytes(bytes.value()));
      },
      [rid](State& state, Status status) {
        state.installing = false;
        if (auto* e = state.find<UpdateEntry>(rid)) e->downloading = false;
        job_done(state, std::move(status));
      });
}

bool UpdaterService::follow(const json& args, Notify& notify, Reply& reply) {
  if (!state_->job || state_->job->reply) return false;
  if (!only_keys(args, {"rid", "onEvent"}) || !notify) return false;
  auto handle = handle_arg(args);
  if (!handle || handle.value() != state_->job->rid) return false;
  Job& job = *state_->job;
  job.notify = std::move(notify);
  // The steps done so far, as the dead page saw them.
  if (job.started) job.notify(*job.started);
  if (job.finished) job.notify(json{{"event", "Finished"}});
  job.reply = std::move(reply);
  if (job.outcome) {
    Status outcome = std::move(*job.outcome);
    job.outcome.reset();
    job_done(*state_, std::move(outcome));
  }
  return true;
}

void UpdaterService::page_gone() {
  // The dead page's call and channel lead nowhere now; the work goes on for
  // the page that comes next. The call is still answered, so that what it
  // holds of the dead page is let go.
  if (!state_->job) return;
  state_->job->notify = {};
  if (Reply reply = std::exchange(state_->job->reply, {})) reply(error(std::string(kPageGone)));
}

}  // namespace velmora
