/*
 * Drives the Discord presence client over real Unix sockets, with a threaded peer in the same
 * process playing the other end. A test binds a DiscordPeer under a private temporary folder,
 * connects a client to it, then waits for the peer's thread before it reads later frames from the
 * connection itself. Frames are checked as raw bytes, so header, key order and escapes count. The
 * remaining tests cover the search for a socket, bad or absent replies, a closed or stalled peer,
 * and the lock around the shared client. Environment variables, and in one test the working
 * folder, steer the search, and both belong to the whole process.
 */
#include "lib/discord_rpc.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include "env_guard.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The byte-exact handshake test spells out the same digits in its expected body, so the two must
// change together.
constexpr const char* kClientId = "1234567890123456789";
// Bounds one wait for data, not a whole transfer: read_exact starts a new wait after each chunk it
// receives.
constexpr int kPeerWaitMs = 5000;

using testing_support::EnvGuard;

// One message as read_frame took it apart; raw is kept so that a test can compare the header bytes
// too.
struct Frame {
  std::uint32_t opcode = 0;
  std::string body;
  std::string raw;  // header and body as they came over the socket
};

// Fills out completely or returns false, which covers a timeout, a socket error and the other side
// closing early. A stream socket may hand over a message in pieces, hence the loop. A length of
// zero succeeds without touching the socket, so a frame with an empty body is valid.
bool read_exact(int fd, char* out, std::size_t length) {
  while (length > 0) {
    // Polling first turns a sender that has gone quiet into a failed read; a bare recv would hang
    // the test.
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, kPeerWaitMs) <= 0) return false;
    ssize_t got = ::recv(fd, out, length, 0);
    if (got <= 0) return false;
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads an eight byte header, opcode then body length, and then exactly that many body bytes.
// Nothing beyond the frame is consumed, so back-to-back calls return consecutive frames. A header
// or body that stays incomplete gives nullopt.
std::optional<Frame> read_frame(int fd) {
  unsigned char header[8];
  if (!read_exact(fd, reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  // Assembles a little-endian number whatever the host's byte order: 29 00 00 00 in hex gives 41.
  // The casts come before the shifts because a plain byte would be promoted to signed int, where a
  // high byte shifted by 24 can overflow.
  auto le32 = [&](int at) {
    return static_cast<std::uint32_t>(header[at]) | static_cast<std::uint32_t>(header[at + 1]) << 8 |
           static_cast<std::uint32_t>(header[at + 2]) << 16 | static_cast<std::uint32_t>(header[at + 3]) << 24;
  };
  Frame frame;
  frame.opcode = le32(0);
  frame.body.resize(le32(4));
  if (!read_exact(fd, frame.body.data(), frame.body.size())) return std::nullopt;
  frame.raw = std::string(reinterpret_cast<char*>(header), sizeof header) + frame.body;
  return frame;
}

// The inverse of read_frame, used for the peer's answers and for expected values. The length
// counts bytes, not characters: opcode 1 with body {} gives 01 00 00 00 02 00 00 00 followed by
// the two braces.
std::string frame_bytes(std::uint32_t opcode, const std::string& body) {
  std::string out;
  // Low byte first, for the opcode and then for the length.
  for (std::uint32_t value : {opcode, static_cast<std::uint32_t>(body.size())})
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out + body;
}

// What the stand-in answers to the handshake.
enum class Reply { kReady, kErrorObject, kSilent, kHangUp, kNotJson, kNotUtf8, kShortBody };

// A stand-in for the Discord application: listens on one socket path, takes
// one connection, records the handshake frame and answers as told. Later
// frames are read by the test itself from connection().
class DiscordPeer {
 public:
  // The socket is bound and listening before the constructor returns, so a client may connect at
  // once; the connection waits in the backlog until serve() accepts it.
  DiscordPeer(const fs::path& path, Reply reply) : reply_(reply) {
    // Some tests put the socket in subfolders such as snap.discord, and bind does not create
    // folders.
    fs::create_directories(path.parent_path());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the copied path stays null-terminated
    // even if it fills the array.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // bind fails when the name already exists, and closing the socket does not remove its file.
    // Tests that use a path again must therefore delete the file between rounds.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
      throw std::runtime_error("cannot listen on " + path.string());
    // A byte written to this pipe wakes serve() when no client ever comes.
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe");
    // Started last because serve() reads the listener and the pipe straight away.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread works on a captured this and the destructor closes the descriptors, so the object
  // must not be copied or moved.
  DiscordPeer(const DiscordPeer&) = delete;
  DiscordPeer& operator=(const DiscordPeer&) = delete;
  // Wakes the thread, joins it, and closes the descriptors after that; closing first would pull
  // them away while serve() may still use them. The byte ends just the wait for a connection: a
  // serve() already reading a handshake runs on until that read finishes or times out. After
  // finish() the byte simply stays unread.
  ~DiscordPeer() {
    (void)!::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    hang_up();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  // May be called while the thread is running, which is why the flag is atomic. The other results
  // are plain members and need finish() first.
  bool accepted() const { return accepted_; }
  // Waits until the handshake has been answered; then the recorded frame and
  // the connection are the test's.
  void finish() {
    // The join also makes the thread's writes to handshake_ and connection_ visible to the test. A
    // second call does nothing.
    if (thread_.joinable()) thread_.join();
  }
  // Empty when nobody connected or when the handshake frame did not arrive whole.
  const std::optional<Frame>& handshake() const { return handshake_; }
  // The peer keeps ownership: callers read from the descriptor but must not close it. It is -1
  // before a connection and after hang_up().
  int connection() const { return connection_; }
  // Called by serve() on its own thread, and by tests once that thread has been joined. Resetting
  // to -1 makes a repeated call harmless, including the one in the destructor, where a second
  // close could hit a reused descriptor number.
  void hang_up() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

 private:
  // Body of the peer's thread: waits for one client, reads its first frame, sends the chosen
  // answer and ends. The connection stays open afterwards unless the chosen reply is to hang up or
  // cut the body short.
  void serve() {
    pollfd watch[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // The stop pipe wins if both descriptors are ready, so a peer being destroyed does not begin a
    // new conversation.
    if (::poll(watch, 2, kPeerWaitMs) <= 0 || (watch[1].revents & POLLIN) != 0) return;
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_ < 0) return;
    // Set before the handshake is read, so it reports the connection itself, whatever follows. A
    // client that has seen an answer can rely on the flag being set.
    accepted_ = true;
    handshake_ = read_frame(connection_);
    std::string answer;
    switch (reply_) {
      case Reply::kReady:
        answer = frame_bytes(1, R"({"cmd":"DISPATCH","data":{"v":1,"user":{"id":"1"}},"evt":"READY","nonce":null})");
        break;
      case Reply::kErrorObject:
        // A complete JSON object under another opcode and without an evt key; the outcome test
        // expects the client to accept it.
        answer = frame_bytes(2, R"({"code":4000,"message":"Invalid Client ID"})");
        break;
      case Reply::kNotJson:
        answer = frame_bytes(1, "{\"cmd\":");
        break;
      case Reply::kNotUtf8:
        // The bytes ff and fe cannot occur in UTF-8, while the JSON around them is otherwise well
        // formed.
        answer = frame_bytes(1, "{\"evt\":\"\xff\xfe\"}");
        break;
      case Reply::kShortBody:
        // The header announces 15 body bytes, but 12 bytes in total leave room for just 4 of them
        // after the 8 byte header.
        answer = frame_bytes(1, "{\"evt\":\"READY\"}").substr(0, 12);
        break;
      case Reply::kHangUp:
        hang_up();
        return;
      case Reply::kSilent:
        // Leaves the connection open without an answer, so the client gets neither data nor an end
        // of stream.
        return;
    }
    (void)!::send(connection_, answer.data(), answer.size(), MSG_NOSIGNAL);
    // Closing turns the missing 11 bytes into an end of stream in the middle of the body.
    if (reply_ == Reply::kShortBody) hang_up();
  }

  Reply reply_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int connection_ = -1;
  std::atomic<bool> accepted_ = false;
  std::optional<Frame> handshake_;
  std::thread thread_;
};

// Gives each test a fresh folder as XDG_RUNTIME_DIR, so sockets placed under root_ are where the
// client looks. TearDown removes the folder; the environment is left to env_.
class DiscordPresence : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/vdrpc-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards. The
    // short prefix matters because a socket address has little room for a path; the longest one
    // used under root_ comes to 58 bytes.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Clears the fallback variables, so a test that unsets XDG_RUNTIME_DIR starts from a known
    // state.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.unset(name);
    env_.set("XDG_RUNTIME_DIR", root_.string());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A client connected to a ready stand-in at the usual place.
  PresenceClient connected(DiscordPeer& peer) {
    PresenceClient client(kClientId);
    Status status = client.connect();
    EXPECT_TRUE(status.ok()) << status.error();
    // Joins the peer's thread, after which the test may use handshake(), connection() and
    // hang_up() without racing it.
    peer.finish();
    return client;
  }

  fs::path root_;
  EnvGuard env_;
};

// Gives an empty string when there is no quoted nonce, so "nonce":null counts as none.
std::string nonce_of(const std::string& body) {
  std::smatch match;
  static const std::regex kNonce(R"re("nonce":"([^"]*)")re");
  return std::regex_search(body, match, kNonce) ? match[1].str() : "";
}

TEST_F(DiscordPresence, HandshakeFrameIsByteExact) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
  PresenceClient client = connected(peer);
  ASSERT_TRUE(peer.handshake());
  // This text is 41 bytes long, so its length fits in the lowest of the four length bytes and the
  // other three are zero.
  const std::string body = R"({"client_id":"1234567890123456789","v":1})";
  // The s suffix is needed: as plain C strings these literals would end at their first null byte.
  EXPECT_EQ(peer.handshake()->raw, "\0\0\0\0"s + static_cast<char>(body.size()) + "\0\0\0"s + body);
}

TEST_F(DiscordPresence, ActivityFrameIsCompactSortedRawUtf8WithTheRequiredEscapes) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
  PresenceClient client = connected(peer);

  PresenceActivity activity{"Смотрит \"Наруто\" \\ серия\n2", "Озвучка: AniLibria\t\x01\x1f/",
                            PresenceAssets{"logo", kPresenceLargeText}};
  Status sent = client.set_activity(activity);
  ASSERT_TRUE(sent.ok()) << sent.error();
  // The peer sends no answer to an update, so getting this far on one thread also shows that
  // set_activity does not wait for one.
  auto frame = read_frame(peer.connection());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->opcode, 1u);
  // The nonce differs from run to run, so it is copied from the frame into the expected text; the
  // rest must match byte for byte, with sorted keys at every level.
  const std::string nonce = nonce_of(frame->body);
  const std::string expected = R"({"args":{"activity":{"assets":{"large_image":"logo","large_text":"Velmora"},)"
                               R"("details":"Смотрит \"Наруто\" \\ серия\n2",)"
                               R"("state":"Озвучка: AniLibria\t\u0001\u001f/"},"pid":)" +
                               std::to_string(::getpid()) + R"(},"cmd":"SET_ACTIVITY","nonce":")" + nonce + R"("})";
  EXPECT_EQ(frame->body, expected);
  // Adds the header to the comparison. With Cyrillic text a length counted in characters would be
  // too small and fail here.
  EXPECT_EQ(frame->raw, frame_bytes(1, expected));
}

TEST_F(DiscordPresence, EmptyTextsAreSentAsEmptyStrings) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
  PresenceClient client = connected(peer);
  // Empty fields must keep their keys in the JSON and not be dropped.
  Status sent = client.set_activity(PresenceActivity{"", "", PresenceAssets{"", kPresenceLargeText}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  auto frame = read_frame(peer.connection());
  ASSERT_TRUE(frame);
  EXPECT_NE(frame->body.find(R"({"assets":{"large_image":"","large_text":"Velmora"},"details":"","state":""})"),
            std::string::npos)
      << frame->body;
}

TEST_F(DiscordPresence, EveryUpdateCarriesAFreshV4NonceAndThisProcessId) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
  DiscordRPC rpc(connected(peer));
  // Two identical updates wait in the socket's buffer until they are read below, so what tells
  // them apart is the nonce.
  ASSERT_TRUE(update_rich_presence(rpc, "Главная", "В меню", "logo").ok());
  ASSERT_TRUE(update_rich_presence(rpc, "Главная", "В меню", "logo").ok());
  auto first = read_frame(peer.connection());
  auto second = read_frame(peer.connection());
  ASSERT_TRUE(first && second);

  // A version 4 UUID has 4 at the start of its third group and 8, 9, a or b at the start of its
  // fourth.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(nonce_of(first->body), v4)) << first->body;
  EXPECT_TRUE(std::regex_match(nonce_of(second->body), v4)) << second->body;
  EXPECT_NE(nonce_of(first->body), nonce_of(second->body));
  // The closing brace pins the end of the number; without it, process 123 would also match 1234.
  const std::string pid = "\"pid\":" + std::to_string(::getpid()) + "}";
  EXPECT_NE(first->body.find(pid), std::string::npos);
  EXPECT_NE(second->body.find(pid), std::string::npos);
}

// The search goes through the folders for one number before it tries the next number. Thus
// snap.discord/discord-ipc-0 beats discord-ipc-1 in the base folder, although the base folder
// comes first for equal numbers.
TEST_F(DiscordPresence, SearchTakesNumberZeroEverywhereBeforeNumberOne) {
  const fs::path flatpak = "app/com.discordapp.Discord";
  struct Case {
    std::vector<fs::path> sockets;  // relative to XDG_RUNTIME_DIR
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {{"discord-ipc-0", flatpak / "discord-ipc-0", "discord-ipc-1"}, "discord-ipc-0"},
      {{flatpak / "discord-ipc-0", "discord-ipc-1"}, flatpak / "discord-ipc-0"},
      {{"snap.discord/discord-ipc-0", "snap.discord-canary/discord-ipc-0"}, "snap.discord-canary/discord-ipc-0"},
      {{"discord-ipc-1", "snap.discord/discord-ipc-0"}, "snap.discord/discord-ipc-0"},
      {{"snap.discord/discord-ipc-9"}, "snap.discord/discord-ipc-9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    std::vector<std::unique_ptr<DiscordPeer>> peers;
    // Held by pointer because a peer cannot be moved into the vector.
    for (const auto& socket : c.sockets) peers.push_back(std::make_unique<DiscordPeer>(root_ / socket, Reply::kReady));
    PresenceClient client(kClientId);
    Status status = client.connect();
    ASSERT_TRUE(status.ok()) << status.error();
    // Checks the losers as well: a peer that was contacted and then passed over would show up as
    // accepted.
    for (std::size_t i = 0; i < peers.size(); ++i)
      EXPECT_EQ(peers[i]->accepted(), c.sockets[i] == c.expected) << c.sockets[i];
    // The peers go first: their destructors wake the threads that got no client, sparing the five
    // second wait. The files are then deleted because the next case binds some of the same names.
    peers.clear();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path(), ignored);
  }
}

TEST_F(DiscordPresence, BaseFolderIsTheFirstSetVariableThatIsValidUtf8) {
  // Both folders get a listening peer, so a wrong choice shows up as a connection to the decoy and
  // not merely as a failure.
  const std::string chosen = (root_ / "chosen").string();
  const std::string decoy = (root_ / "decoy").string();
  struct Case {
    const char* what;
    // nullopt means the variable is unset, which differs from being set to an empty value.
    std::vector<std::pair<const char*, std::optional<std::string>>> env;
  };
  const std::vector<Case> cases = {
      {"XDG_RUNTIME_DIR first", {{"XDG_RUNTIME_DIR", chosen}, {"TMPDIR", decoy}}},
      {"TMPDIR when XDG_RUNTIME_DIR is unset", {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", chosen}, {"TMP", decoy}}},
      {"then TMP", {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMP", chosen}, {"TEMP", decoy}}},
      {"then TEMP", {{"XDG_RUNTIME_DIR", std::nullopt}, {"TEMP", chosen}}},
      {"a value that is not UTF-8 is passed over",
       {{"XDG_RUNTIME_DIR", decoy + "\xff"}, {"TMPDIR", chosen}, {"TMP", decoy}}},
      {"a trailing separator is not doubled", {{"XDG_RUNTIME_DIR", chosen + "/"}, {"TMPDIR", decoy}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases list just the variables they care about, so each round has to begin from the state
    // SetUp left.
    EnvGuard scoped;
    for (const auto& [name, value] : c.env) {
      if (value) scoped.set(name, *value);
      else scoped.unset(name);
    }
    DiscordPeer expected(fs::path(chosen) / "discord-ipc-0", Reply::kReady);
    DiscordPeer other(fs::path(decoy) / "discord-ipc-0", Reply::kReady);
    PresenceClient client(kClientId);
    Status status = client.connect();
    EXPECT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(expected.accepted());
    EXPECT_FALSE(other.accepted());
    // The socket files outlive their peers' descriptors, and the next case binds both names again.
    fs::remove(fs::path(chosen) / "discord-ipc-0");
    fs::remove(fs::path(decoy) / "discord-ipc-0");
  }
}

TEST_F(DiscordPresence, WithoutABaseFolderThePathIsRelativeToTheWorkingFolder) {
  const fs::path old_cwd = fs::current_path();
  // The peer binds by absolute path while the client is expected to use a relative one; both name
  // the same file because root_ is now the working folder.
  fs::current_path(root_);
  // Nothing set, or XDG_RUNTIME_DIR set but empty (it is still the first set one).
  for (bool empty_runtime_dir : {false, true}) {
    SCOPED_TRACE(empty_runtime_dir);
    EnvGuard scoped;
    if (empty_runtime_dir) {
      scoped.set("XDG_RUNTIME_DIR", "");
      // If the empty value were skipped as though unset, the search would go to this folder and
      // find no socket.
      scoped.set("TMPDIR", "/nonexistent");
    } else {
      scoped.unset("XDG_RUNTIME_DIR");
    }
    DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
    PresenceClient client(kClientId);
    Status status = client.connect();
    EXPECT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(peer.accepted());
    fs::remove(root_ / "discord-ipc-0");
  }
  // Has to happen before TearDown deletes root_, or later tests would run in a folder that no
  // longer exists.
  fs::current_path(old_cwd);
}

TEST_F(DiscordPresence, NoSocketAnywhereFailsAfterTheWholeSearch) {
  // No peer exists in the fresh root_, so every candidate fails and one general message is left.
  // connect_presence reports the same failure as nullopt.
  PresenceClient client(kClientId);
  Status status = client.connect();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Couldn't connect to the Discord IPC socket");
  EXPECT_FALSE(connect_presence(kClientId).has_value());
}

TEST_F(DiscordPresence, HandshakeOutcomeDependsOnlyOnAWellFormedReply) {
  struct Case {
    Reply reply;
    bool connects;
  };
  // The silent peer is missing here because it has a timed test of its own. An error object counts
  // as connected: what matters is a whole frame holding valid JSON, not what it says.
  for (const auto& [reply, connects] : std::vector<Case>{{Reply::kReady, true},
                                                         {Reply::kErrorObject, true},
                                                         {Reply::kHangUp, false},
                                                         {Reply::kNotJson, false},
                                                         {Reply::kNotUtf8, false},
                                                         {Reply::kShortBody, false}}) {
    // Prints the position in Reply, so 0 is kReady and 3 is kHangUp.
    SCOPED_TRACE(static_cast<int>(reply));
    std::optional<PresenceClient> client;
    {
      DiscordPeer peer(root_ / "discord-ipc-0", reply);
      client = connect_presence(kClientId);
      // Shows that a failed connection came from the reply and not from missing the socket.
      EXPECT_TRUE(peer.accepted());
    }
    EXPECT_EQ(client.has_value(), connects);
    fs::remove(root_ / "discord-ipc-0");
  }
}

TEST_F(DiscordPresence, SilentPeerDoesNotHoldStartUp) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kSilent);
  // The peer keeps the connection open, so the attempt can end only through the client's own time
  // limit. A steady clock is immune to changes of the system time.
  const auto start = std::chrono::steady_clock::now();
  std::optional<PresenceClient> client = connect_presence(kClientId);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(client.has_value());
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(DiscordPresence, ClosedPeerGivesBrokenPipeOnEveryLaterUpdate) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
  DiscordRPC rpc(connected(peer));
  // Allowed from this thread because connected() has already joined the peer's. Writing to a
  // closed socket raises SIGPIPE by default, which would end the test process, so the client must
  // get an error code instead.
  peer.hang_up();
  // The second round shows that the failure is reported again, not replaced by another state after
  // the first one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Status status = update_rich_presence(rpc, "Главная", "В меню", "logo");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Broken pipe (os error 32)");
  }
}

// Updates run on a GLib main loop, as in the client, while the peer has
// taken the handshake and reads nothing more.
TEST_F(DiscordPresence, PeerThatStopsReadingNeverHoldsTheMainLoop) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
  DiscordRPC rpc(connected(peer));
  // With 300 filler characters in each update this comes to more than 300,000 bytes, meant to
  // overrun the socket's buffer; the checks after the loop confirm that it did.
  constexpr int kUpdates = 1000;
  constexpr auto kBound = std::chrono::milliseconds(500);

  // Shared by the two callbacks through their data pointer. Both run on the thread of the main
  // loop, so no lock is needed.
  struct Run {
    DiscordRPC* rpc = nullptr;
    GMainLoop* loop = nullptr;
    int done = 0;
    int ticks = 0;
    std::chrono::steady_clock::duration longest{};
    std::vector<std::string> errors;
  } run;
  run.rpc = &rpc;
  // A null context means the default one, which is also where g_idle_add and g_timeout_add attach
  // their sources.
  run.loop = g_main_loop_new(nullptr, FALSE);

  // Should an update block after all, this unblocks it, so that the test
  // fails instead of hanging.
  std::mutex mutex;
  std::condition_variable finished;
  bool over = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // Returns false only if 30 seconds pass with over still unset. The predicate also covers a
    // notification sent before the wait began.
    if (!finished.wait_for(lock, std::chrono::seconds(30), [&] { return over; }))
      ::shutdown(peer.connection(), SHUT_RDWR);
  });

  // One update per call, so the loop regains control between updates. The plus sign turns the
  // captureless lambda into the plain function pointer that GLib takes.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto& r = *static_cast<Run*>(data);
        const auto start = std::chrono::steady_clock::now();
        Status status = update_rich_presence(*r.rpc, "Серия " + std::to_string(r.done), std::string(300, 'x'), "logo");
        r.longest = std::max(r.longest, std::chrono::steady_clock::now() - start);
        if (!status) r.errors.push_back(status.error());
        return ++r.done < kUpdates ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      &run);
  g_timeout_add(
      1,
      +[](gpointer data) -> gboolean {
        auto& r = *static_cast<Run*>(data);
        ++r.ticks;
        // Quits once the updates are done and the timer has fired three times, which shows that
        // the loop kept serving other sources.
        if (r.done < kUpdates || r.ticks < 3) return G_SOURCE_CONTINUE;
        g_main_loop_quit(r.loop);
        return G_SOURCE_REMOVE;
      },
      &run);
  // Returns after both sources have removed themselves, so nothing keeps a pointer to run.
  g_main_loop_run(run.loop);
  g_main_loop_unref(run.loop);
  {
    // The flag changes under the lock, so the watchdog cannot check it, miss the change and then
    // sleep through the notification.
    std::lock_guard lock(mutex);
    over = true;
  }
  finished.notify_one();
  watchdog.join();

  EXPECT_EQ(run.done, kUpdates);
  EXPECT_LT(run.longest, kBound);
  // The socket's buffer filled up: from there on every update failed at once.
  ASSERT_FALSE(run.errors.empty());
  // Fewer errors than updates means that the early ones went through before the buffer was full.
  EXPECT_LT(run.errors.size(), static_cast<std::size_t>(kUpdates));
  for (const std::string& text : run.errors) ASSERT_EQ(text, "Resource temporarily unavailable (os error 11)");

  // Once Discord reads again, the next update goes through, and every frame
  // it reads is whole, including one it had taken only in part.
  const int connection = peer.connection();
  std::atomic<bool> drained = false;
  // Filled by the reader thread and looked at here only after the join.
  std::vector<Frame> frames;
  std::thread reader([&] {
    // Ends at the marker frame, or when the socket stays quiet for kPeerWaitMs, so the join below
    // cannot hang.
    while (auto frame = read_frame(connection)) {
      frames.push_back(*frame);
      if (frame->body.find("после") != std::string::npos) break;
    }
    drained = true;
  });
  Status after = error("not sent");
  // The first attempts may still find the buffer full while the reader drains it; 200 rounds with
  // pauses of 10 ms allow about two seconds.
  for (int attempt = 0; attempt < 200 && !after; ++attempt) {
    after = update_rich_presence(rpc, "после", "b", "c");
    if (!after) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ASSERT_TRUE(after.ok()) << after.error();
  ASSERT_TRUE(drained);
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames.back().body.find("после"), std::string::npos);
  // If the frame that was cut off were not completed first, the reader would take later bytes for
  // its body, and a wrong opcode or broken JSON would follow.
  for (const Frame& frame : frames) {
    EXPECT_EQ(frame.opcode, 1u);
    EXPECT_FALSE(nlohmann::json::parse(frame.body, nullptr, false).is_discarded()) << frame.body.substr(0, 80);
  }
}

TEST_F(DiscordPresence, AbsentClientIsNotInitialized) {
  // Default construction holds no client, so the update must fail before there is any socket to
  // use.
  DiscordRPC rpc;
  Status status = update_rich_presence(rpc, "a", "b", "c");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Discord RPC client is not initialized");
}

TEST_F(DiscordPresence, LockPoisonedByAFailedHolderRefusesLaterUpdates) {
  DiscordPeer peer(root_ / "discord-ipc-0", Reply::kReady);
  DiscordRPC rpc(connected(peer));
  // The exception passes through with_client to the caller and leaves the lock marked, so the next
  // update is refused although the client is still connected.
  EXPECT_THROW(rpc.with_client([](std::optional<PresenceClient>&) -> Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  Status status = update_rich_presence(rpc, "a", "b", "c");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "poisoned lock: another task failed inside");

  // The poisoned state never reaches the socket.
  pollfd watch{peer.connection(), POLLIN, 0};
  // Zero means that the wait ran out: no frame arrived, and the connection was not closed either,
  // since that would also wake poll.
  EXPECT_EQ(::poll(&watch, 1, 100), 0);
}

}  // namespace
}  // namespace velmora
