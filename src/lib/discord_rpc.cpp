#include "lib/discord_rpc.hpp"

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"
#include "lib/file_store.hpp"

namespace velmora {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOpHandshake = 0;
constexpr std::uint32_t kOpFrame = 1;
constexpr int kSocketNumbers = 10;
// Where the Discord builds put their socket: the plain install, Flatpak, and the two snaps.
constexpr std::array<std::string_view, 4> kSubFolders = {"", "app/com.discordapp.Discord/", "snap.discord-canary/",
                                                         "snap.discord/"};
constexpr std::array<const char*, 4> kBaseVariables = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
// Start-up waits for the handshake on the main thread before the window
// exists; a Discord that accepts and never answers must not hold it longer.
constexpr auto kHandshakeWait = std::chrono::milliseconds(1000);

// Read anew for every attempt, as the environment may be changed between them.
std::string base_folder() {
  for (const char* name : kBaseVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && is_valid_utf8(value)) return value;
  }
  return {};
}

void append_component(std::string& path, std::string_view part) {
  if (part.empty()) return;
  if (!path.empty() && path.back() != '/') path += '/';
  path += part;
}

std::string socket_path(std::string_view sub_folder, int number) {
  std::string path = base_folder();
  append_component(path, sub_folder);
  append_component(path, "discord-ipc-" + std::to_string(number));
  return path;
}

int connect_unix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends what the socket takes now, never waiting: a Discord that stops
// reading must not hold the main thread. Answers how many bytes went out;
// MSG_NOSIGNAL makes a Discord that went away give EPIPE instead of killing
// the process with SIGPIPE.
Result<std::size_t> send_now(int fd, std::string_view bytes) {
  std::size_t total = 0;
  while (total < bytes.size()) {
    ssize_t sent = ::send(fd, bytes.data() + total, bytes.size() - total, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return error(os_error_text(errno));
    }
    total += static_cast<std::size_t>(sent);
  }
  return total;
}

Status receive_exact(int fd, char* out, std::size_t length, Clock::time_point deadline) {
  while (length > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return error(os_error_text(ETIMEDOUT));
    pollfd watch{fd, POLLIN, 0};
    int ready = ::poll(&watch, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return error(os_error_text(errno));
    }
    if (ready == 0) return error(os_error_text(ETIMEDOUT));
    ssize_t got = ::recv(fd, out, length, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return error(os_error_text(errno));
    }
    if (got == 0) return error("failed to fill whole buffer");
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return ok();
}

std::uint32_t read_le32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void write_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::array<unsigned char, 16> random_bytes() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled < bytes.size()) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device() & 0xFF);
  }
  return bytes;
}

// A random (version 4) UUID, lower-case, 8-4-4-4-12.
std::string new_nonce() {
  auto bytes = random_bytes();
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

// nlohmann's default object keeps keys sorted and dump() writes compact JSON
// with raw UTF-8 and only the escapes JSON needs: the layout Discord expects.
Result<std::string> compact(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception& e) {
    return error(e.what());
  }
}

}  // namespace

PresenceClient::PresenceClient(std::string client_id) : client_id_(std::move(client_id)) {}

PresenceClient::PresenceClient(PresenceClient&& other) noexcept
    : client_id_(std::move(other.client_id_)),
      socket_(std::exchange(other.socket_, -1)),
      unsent_(std::move(other.unsent_)) {}

PresenceClient& PresenceClient::operator=(PresenceClient&& other) noexcept {
  if (this != &other) {
    if (socket_ >= 0) ::close(socket_);
    client_id_ = std::move(other.client_id_);
    socket_ = std::exchange(other.socket_, -1);
    unsent_ = std::move(other.unsent_);
  }
  return *this;
}

PresenceClient::~PresenceClient() {
  if (socket_ >= 0) ::close(socket_);
}

Status PresenceClient::connect() {
  int found = -1;
  for (int number = 0; number < kSocketNumbers && found < 0; ++number) {
    for (std::string_view sub_folder : kSubFolders) {
      found = connect_unix(socket_path(sub_folder, number));
      if (found >= 0) break;
    }
  }
  if (found < 0) return error("Couldn't connect to the Discord IPC socket");
  if (socket_ >= 0) ::close(socket_);
  socket_ = found;
  unsent_.clear();
  return handshake();
}

Status PresenceClient::handshake() {
  json hello = json::object();
  hello["client_id"] = client_id_;
  hello["v"] = 1;
  auto body = compact(hello);
  if (!body) return error(body.error());
  if (auto sent = send_frame(kOpHandshake, body.value()); !sent) return sent;

  // Only that a well-formed reply arrives matters; Discord's verdict (an
  // error object for an unknown application, say) is not examined.
  const auto deadline = Clock::now() + kHandshakeWait;
  unsigned char header[8];
  if (auto got = receive_exact(socket_, reinterpret_cast<char*>(header), sizeof header, deadline); !got) return got;
  const std::uint32_t length = read_le32(header + 4);
  // Grown as bytes arrive: the announced length is the peer's claim, not a promise.
  std::string reply;
  char chunk[4096];
  while (reply.size() < length) {
    const std::size_t want = std::min<std::size_t>(sizeof chunk, length - reply.size());
    if (auto got = receive_exact(socket_, chunk, want, deadline); !got) return got;
    reply.append(chunk, want);
  }
  if (!is_valid_utf8(reply)) return error("stream did not contain valid UTF-8");
  if (json::parse(reply, nullptr, false).is_discarded()) return error("the handshake reply is not valid JSON");
  return ok();
}

Status PresenceClient::set_activity(const PresenceActivity& activity) {
  json assets = json::object();
  assets["large_image"] = activity.assets.large_image;
  assets["large_text"] = activity.assets.large_text;
  json presence = json::object();
  presence["assets"] = std::move(assets);
  presence["details"] = activity.details;
  presence["state"] = activity.state;
  json args = json::object();
  args["activity"] = std::move(presence);
  args["pid"] = static_cast<std::int64_t>(::getpid());
  json command = json::object();
  command["args"] = std::move(args);
  command["cmd"] = "SET_ACTIVITY";
  command["nonce"] = new_nonce();

  auto body = compact(command);
  if (!body) return error(body.error());
  return send_frame(kOpFrame, body.value());
}

Status PresenceClient::send_frame(std::uint32_t opcode, const std::string& body) {
  if (socket_ < 0) return error(os_error_text(ENOTCONN));
  if (body.size() > std::numeric_limits<std::uint32_t>::max()) return error(os_error_text(EMSGSIZE));
  // Discord reads frames back to back: the rest of a frame it took only in
  // part goes out before anything else, or both frames would be garbled.
  if (!unsent_.empty()) {
    auto sent = send_now(socket_, unsent_);
    if (!sent) return Error{sent.error()};
    unsent_.erase(0, sent.value());
    if (!unsent_.empty()) return error(os_error_text(EAGAIN));
  }
  std::string frame;
  frame.reserve(8 + body.size());
  write_le32(frame, opcode);
  write_le32(frame, static_cast<std::uint32_t>(body.size()));
  frame += body;
  auto sent = send_now(socket_, frame);
  if (!sent) return Error{sent.error()};
  if (sent.value() == frame.size()) return ok();
  // Nothing of it went out: the frame is dropped, the next update replaces it.
  if (sent.value() > 0) unsent_ = frame.substr(sent.value());
  return error(os_error_text(EAGAIN));
}

Status update_rich_presence(DiscordRPC& state, const std::string& details, const std::string& stateText,
                            const std::string& largeImage) {
  return state.with_client([&](std::optional<PresenceClient>& client) -> Status {
    if (!client) return error("Discord RPC client is not initialized");
    return client->set_activity(PresenceActivity{details, stateText, PresenceAssets{largeImage, kPresenceLargeText}});
  });
}

std::optional<PresenceClient> connect_presence(std::string client_id) {
  PresenceClient client(std::move(client_id));
  if (!client.connect()) return std::nullopt;
  return client;
}

}  // namespace velmora
