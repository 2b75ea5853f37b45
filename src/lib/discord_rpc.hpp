// Discord presence: one connection to the local Discord application's RPC
// socket, made once at start-up, over which the page replaces the activity
// shown to the user's friends.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace velmora {

struct PresenceAssets {
  std::string large_image;  // asset key of the application's large image
  std::string large_text;   // hover text of the large image
};

struct PresenceActivity {
  std::string details;
  std::string state;
  PresenceAssets assets;
};

// The hover text of the large image, the same on every update.
inline constexpr const char* kPresenceLargeText = "Velmora";

// A client of Discord's local RPC. Owns its socket; not thread-safe (the
// DiscordRPC state serialises its use).
class PresenceClient {
 public:
  explicit PresenceClient(std::string client_id);
  PresenceClient(PresenceClient&& other) noexcept;
  PresenceClient& operator=(PresenceClient&& other) noexcept;
  PresenceClient(const PresenceClient&) = delete;
  PresenceClient& operator=(const PresenceClient&) = delete;
  ~PresenceClient();

  // Finds Discord's socket and performs the handshake. A peer that accepts
  // and stays silent fails it after about a second.
  Status connect();

  // Sends one SET_ACTIVITY frame and does not wait for Discord's answer, nor
  // for Discord to take it: when the socket's buffer is full (a Discord that
  // stopped reading), the update fails at once with the send error
  // ("Resource temporarily unavailable (os error 11)") and is dropped; a frame
  // Discord took only in part is completed before the next one.
  Status set_activity(const PresenceActivity& activity);

  const std::string& client_id() const { return client_id_; }

 private:
  Status handshake();
  Status send_frame(std::uint32_t opcode, const std::string& body);

  std::string client_id_;
  int socket_ = -1;
  std::string unsent_;  // the rest of a frame Discord took only in part
};

// The managed state: the host's only lock, around the client that start-up
// connected (or nothing, for the whole run). Like a poisoning mutex, it
// refuses further use once a holder ended by an exception.
class DiscordRPC {
 public:
  explicit DiscordRPC(std::optional<PresenceClient> client = std::nullopt) : client_(std::move(client)) {}

  // Runs `fn(std::optional<PresenceClient>&)` under the lock; `fn` returns a Status.
  template <class Fn>
  Status with_client(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return error("poisoned lock: another task failed inside");
    PoisonOnUnwind guard{poisoned_};
    return fn(client_);
  }

 private:
  struct PoisonOnUnwind {
    bool& poisoned;
    int exceptions_before = std::uncaught_exceptions();
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions_before) poisoned = true;
    }
  };

  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<PresenceClient> client_;
};

// The `update_rich_presence` command: replaces the activity shown in Discord.
Status update_rich_presence(DiscordRPC& state, const std::string& details, const std::string& stateText,
                            const std::string& largeImage);

// Start-up's one attempt: create and connect; any failure leaves no client
// and is not reported.
std::optional<PresenceClient> connect_presence(std::string client_id);

}  // namespace velmora
