#include "lib/file_store.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include "env_guard.hpp"
#include "platform/page_value.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* kIdentifier = "net.velmora.papp";
constexpr uid_t kNobody = 65534;

using testing_support::EnvGuard;

class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void chown_tree(const fs::path& root, uid_t uid) {
  ASSERT_EQ(::chown(root.c_str(), uid, uid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0);
}

// Runs `fn` in a child process and hands back the text it produced. With a
// limit, a child that has not finished in time is killed and nothing comes
// back, so a call that hangs fails its own case instead of the whole run.
std::optional<std::string> in_child(const std::function<std::string()>& fn,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return "fork failed";
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    const std::string out = fn();
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      ssize_t n = ::write(pipe_fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds::zero());
  std::string out;
  bool finished = false;
  while (true) {
    int wait_ms = -1;
    if (limit) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd ready{pipe_fds[0], POLLIN, 0};
    int rc = ::poll(&ready, 1, wait_ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      finished = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (!finished) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!finished) return std::nullopt;
  if (WIFSIGNALED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
  return out;
}

// Root ignores permission bits, so the permission cases run `fn` in a child
// that has dropped to `uid`; as an ordinary user they run in place. The child
// reports the text `fn` produced.
std::string as_unprivileged(uid_t uid, const std::function<std::string()>& fn) {
  if (::geteuid() != 0) return fn();
  return in_child([&] {
           if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
             return std::string("could not drop privileges");
           return fn();
         })
      .value_or("");
}

template <class T>
std::string outcome(const Result<T>& result) {
  return result.ok() ? "ok" : result.error();
}

class FileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_ = root_ / "data";
    env_.set("XDG_DATA_HOME", data_.string());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator(); ++it)
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path app_folder() const { return data_ / kIdentifier; }
  fs::path cache() const { return app_folder() / "cache"; }

  fs::path root_;
  fs::path data_;
  EnvGuard env_;
  ManagedState state_;
  AppHandle app_{kIdentifier, state_};
};

TEST_F(FileStore, FirstReadOfAFreshAccountCreatesTheOwnerOnlyCacheFolder) {
  EXPECT_EQ(outcome(read_json(app_, "userinfo.json")), "Файл не найден");
  EXPECT_EQ(mode_of(data_), 0700u);
  EXPECT_EQ(mode_of(app_folder()), 0700u);
  EXPECT_EQ(mode_of(cache()), 0700u);
  EXPECT_TRUE(names_in(cache()).empty());
}

TEST_F(FileStore, PathIsTheNameInsideTheCacheFolder) {
  auto path = get_file_path(app_, "home_0.json");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), cache() / "home_0.json");
}

TEST_F(FileStore, WriteThenReadGivesBackTheExactBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"local-storage.json", "{\n  \"access_token\": \"a.b.c\",\n  \"x\": [1, 2]\n}\n\n"},
      {"userinfo.json", "{\"username\":\"Тануки\",\"emoji\":\"🦝\"}\r\n\t "},
      {"empty.json", ""},
      {"nul.json", "a\0b"s},
      {"not json at all", "plain text, never parsed"},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(outcome(write_json(app_, name, data)), "ok");
    EXPECT_EQ(slurp(cache() / name), data);
    auto back = read_json(app_, name);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), data);
  }
  EXPECT_EQ(fs::file_size(cache() / "empty.json"), 0u);
  // Only the written names: no temporary file stays behind.
  EXPECT_EQ(names_in(cache()), (std::set<std::string>{"local-storage.json", "userinfo.json", "empty.json", "nul.json",
                                                      "not json at all"}));
}

TEST_F(FileStore, OverwriteReplacesLongerContentCompletely) {
  ASSERT_EQ(outcome(write_json(app_, "users.json", std::string(4096, 'x'))), "ok");
  ASSERT_EQ(outcome(write_json(app_, "users.json", "[]")), "ok");
  auto back = read_json(app_, "users.json");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), "[]");
}

TEST_F(FileStore, ContentThatIsNotUtf8IsRefused) {
  const std::vector<std::string> bad = {
      "\xff\xfe{}",        // never valid
      "{\"a\":\"\xd0\"}",  // truncated two-byte sequence
      "\xc0\xaf",          // overlong "/"
      "\xed\xa0\x80",      // UTF-16 surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
  };
  fs::create_directories(cache());
  for (const auto& bytes : bad) {
    put(cache() / "animes.json", bytes);
    EXPECT_EQ(outcome(read_json(app_, "animes.json")), "stream did not contain valid UTF-8");
  }
  put(cache() / "animes.json", "\xf0\x9f\xa6\x9d \xd0\x96 \xe2\x82\xac");
  EXPECT_EQ(outcome(read_json(app_, "animes.json")), "ok");
}

TEST_F(FileStore, NamesThatCouldLeaveTheCacheFolderAreRefusedWithoutTouchingTheDisk) {
  const std::vector<std::string> names = {
      "/etc/passwd", (root_ / "outside.json").string(), "a/b.json", "x/", "..", "../outside.json", "..json", "a..b",
      "a\0b"s,
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome(read_json(app_, name)), "Недопустимое имя файла");
    EXPECT_EQ(outcome(write_json(app_, name, "{}")), "Недопустимое имя файла");
    EXPECT_EQ(outcome(get_file_path(app_, name)), "Недопустимое имя файла");
  }
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_EQ(names_in(root_), std::set<std::string>{});
}

TEST_F(FileStore, EmptyNameNamesTheCacheFolderItself) {
  EXPECT_EQ(outcome(read_json(app_, "")), "Is a directory (os error 21)");
  EXPECT_EQ(outcome(write_json(app_, "", "{}")), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(cache()));
  EXPECT_TRUE(names_in(cache()).empty());
}

TEST_F(FileStore, CreatedFoldersAndFilesAreOwnerOnlyWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    std::error_code ignored;
    fs::remove_all(data_, ignored);
    {
      UmaskGuard umask(mask);
      ASSERT_EQ(outcome(write_json(app_, "local-storage.json", "{}")), "ok");
    }
    EXPECT_EQ(mode_of(data_), 0700u);
    EXPECT_EQ(mode_of(app_folder()), 0700u);
    EXPECT_EQ(mode_of(cache()), 0700u);
    EXPECT_EQ(mode_of(cache() / "local-storage.json"), 0600u);
  }
}

TEST_F(FileStore, ExistingFoldersAndFilesKeepTheirModes) {
  UmaskGuard umask(0);
  fs::create_directories(cache());
  ASSERT_EQ(::chmod(data_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(app_folder().c_str(), 0751), 0);
  ASSERT_EQ(::chmod(cache().c_str(), 0750), 0);
  put(cache() / "userinfo.json", "old");
  ASSERT_EQ(::chmod((cache() / "userinfo.json").c_str(), 0640), 0);

  ASSERT_EQ(outcome(write_json(app_, "userinfo.json", "new")), "ok");
  ASSERT_EQ(outcome(read_json(app_, "users.json")), "Файл не найден");

  EXPECT_EQ(slurp(cache() / "userinfo.json"), "new");
  EXPECT_EQ(mode_of(data_), 0755u);
  EXPECT_EQ(mode_of(app_folder()), 0751u);
  EXPECT_EQ(mode_of(cache()), 0750u);
  EXPECT_EQ(mode_of(cache() / "userinfo.json"), 0640u);
}

TEST_F(FileStore, UnusableXdgDataHomeFallsBackToTheHomeFolder) {
  const fs::path home = root_ / "home";
  env_.set("HOME", home.string());
  const std::vector<std::optional<std::string>> values = {std::nullopt, "", "relative/data", "data"};
  const fs::path old_cwd = fs::current_path();
  fs::current_path(root_);
  for (const auto& value : values) {
    SCOPED_TRACE(value.value_or("(unset)"));
    if (value) env_.set("XDG_DATA_HOME", *value);
    else env_.unset("XDG_DATA_HOME");
    auto path = get_file_path(app_, "home_1.json");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(), home / ".local/share/net.velmora.papp/cache/home_1.json");
  }
  fs::current_path(old_cwd);
  EXPECT_FALSE(fs::exists(root_ / "relative"));
  EXPECT_FALSE(fs::exists(root_ / "data"));
  EXPECT_EQ(mode_of(home), 0700u);
  EXPECT_EQ(mode_of(home / ".local"), 0700u);
  EXPECT_EQ(mode_of(home / ".local/share/net.velmora.papp/cache"), 0700u);
}

TEST_F(FileStore, WithoutAnyHomeFolderTheAppFolderCannotBeResolved) {
  constexpr uid_t kUnknownUser = 54321;
  if (::geteuid() != 0 || ::getpwuid(kUnknownUser) != nullptr)
    GTEST_SKIP() << "needs root and a uid without a passwd entry";
  env_.set("XDG_DATA_HOME", "relative");
  env_.unset("HOME");
  std::string read = as_unprivileged(kUnknownUser, [&] { return outcome(read_json(app_, "userinfo.json")); });
  std::string write = as_unprivileged(kUnknownUser, [&] { return outcome(write_json(app_, "userinfo.json", "{}")); });
  EXPECT_EQ(read, "Не удалось получить путь к AppData");
  EXPECT_EQ(write, "Не удалось получить путь к AppData");
}

TEST_F(FileStore, CacheFolderThatCannotBeCreatedIsReported) {
  // data folder is a file; the app folder is a file; "cache" itself is a file
  const std::vector<fs::path> blockers = {data_, app_folder(), cache()};
  for (const auto& blocker : blockers) {
    SCOPED_TRACE(blocker.string());
    std::error_code ignored;
    fs::remove_all(data_, ignored);
    fs::create_directories(blocker.parent_path());
    put(blocker, "not a folder");
    EXPECT_EQ(outcome(read_json(app_, "userinfo.json")), "Не удалось создать папку cache");
    EXPECT_EQ(outcome(write_json(app_, "userinfo.json", "{}")), "Не удалось создать папку cache");
    EXPECT_EQ(slurp(blocker), "not a folder");
  }
}

TEST_F(FileStore, PermissionErrorsCarryTheSystemText) {
  ASSERT_EQ(outcome(write_json(app_, "userinfo.json", "old")), "ok");
  ASSERT_EQ(outcome(write_json(app_, "secret.json", "s")), "ok");
  ASSERT_EQ(::chmod((cache() / "secret.json").c_str(), 0), 0);
  ASSERT_EQ(::chmod((cache() / "userinfo.json").c_str(), 0400), 0);
  chown_tree(root_, ::geteuid() == 0 ? kNobody : ::geteuid());

  // A read-only file is not replaced behind the user's back.
  EXPECT_EQ(as_unprivileged(kNobody, [&] { return outcome(write_json(app_, "userinfo.json", "new")); }),
            "Permission denied (os error 13)");
  EXPECT_EQ(as_unprivileged(kNobody, [&] { return outcome(read_json(app_, "secret.json")); }),
            "Permission denied (os error 13)");

  // A cache folder we may not write into refuses new files.
  ASSERT_EQ(::chmod(cache().c_str(), 0500), 0);
  EXPECT_EQ(as_unprivileged(kNobody, [&] { return outcome(write_json(app_, "users.json", "[]")); }),
            "Permission denied (os error 13)");

  // A folder that cannot be searched gives no status: the file counts as absent.
  ASSERT_EQ(::chmod(cache().c_str(), 0600), 0);
  EXPECT_EQ(as_unprivileged(kNobody, [&] { return outcome(read_json(app_, "userinfo.json")); }), "Файл не найден");

  ASSERT_EQ(::chmod(cache().c_str(), 0700), 0);
  EXPECT_EQ(slurp(cache() / "userinfo.json"), "old");
  EXPECT_EQ(names_in(cache()), (std::set<std::string>{"userinfo.json", "secret.json"}));
}

TEST_F(FileStore, FailedWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
  const std::string old = "{\n  \"refresh_token\": \"keep me\"\n}";
  ASSERT_EQ(outcome(write_json(app_, "local-storage.json", old)), "ok");

  // A file size limit makes the write fail half-way, as a full disk would.
  // Root is bound by it too. SIGXFSZ would otherwise end the test process.
  const std::string big(64 * 1024, 'n');
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status written = write_json(app_, "local-storage.json", big);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(outcome(written), "File too large (os error 27)");
  EXPECT_EQ(read_json(app_, "local-storage.json").value(), old);
  EXPECT_EQ(names_in(cache()), std::set<std::string>{"local-storage.json"});
}

mode_t lmode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode;
}

// Whatever sits under a host file's name, both commands answer at once, read
// nothing past what the bridge can carry, and never write through a link.
TEST_F(FileStore, SpecialFilesNeitherHangNorFloodTheHost) {
  const fs::path outside = root_ / "outside.json";
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: this machine cannot make it
    std::string read;                           // what read_json answers: the content or the error text
    std::string write;                          // the outcome of write_json
    // What the name holds after the write: a regular 0600 file with the new
    // content, or the special file left as it was.
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "Это не обычный файл",
       "Это не обычный файл", false},
      {"device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0; },
       "Это не обычный файл", "Это не обычный файл", false},
      {"socket",
       [](const fs::path& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (p.string().size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, p.c_str());
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (fd >= 0) ::close(fd);
         return made;
       },
       "Это не обычный файл", "Это не обычный файл", false},
      {"link_to_zero_device", [](const fs::path& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
       "Это не обычный файл", "ok", true},
      {"link_to_fifo",
       [&](const fs::path& p) {
         return ::mkfifo((root_ / "fifo").c_str(), 0666) == 0 && ::symlink((root_ / "fifo").c_str(), p.c_str()) == 0;
       },
       "Это не обычный файл", "ok", true},
      {"folder", [](const fs::path& p) { return ::mkdir(p.c_str(), 0700) == 0; }, "Is a directory (os error 21)",
       "Is a directory (os error 21)", false},
      {"sparse_past_the_limit",
       [](const fs::path& p) {
         int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kMaxMessageTextBytes) + 1) == 0;
         if (fd >= 0) ::close(fd);
         return made;
       },
       "Файл слишком большой", "ok", true},
      {"link_to_a_world_writable_file",
       [&](const fs::path& p) {
         put(outside, "{\"outside\": true}");
         return ::chmod(outside.c_str(), 0666) == 0 && ::symlink(outside.c_str(), p.c_str()) == 0;
       },
       "{\"outside\": true}", "ok", true},
      {"dangling_link", [&](const fs::path& p) { return ::symlink((root_ / "nowhere").c_str(), p.c_str()) == 0; },
       "Файл не найден", "ok", true},
  };
  // Each call runs in a child with a deadline of its own: one that hangs
  // fails by its case's name at once instead of holding the whole test until
  // CTest's limit. A guard against a hang, not a timing: answering at once
  // takes milliseconds.
  constexpr std::chrono::seconds kHangLimit{5};
  // A read without end runs out of memory in the child instead of taking
  // the machine's; what the bridge carries fits many times over.
  constexpr rlim_t kMemoryLimit = rlim_t{256} << 20;
  auto bounded = [&](const char* name, const char* call, const std::function<std::string()>& fn) {
    auto answer = in_child(
        [&] {
          const rlimit memory{kMemoryLimit, kMemoryLimit};
          ::setrlimit(RLIMIT_DATA, &memory);
          try {
            return fn();
          } catch (const std::exception& e) {
            return std::string(call) + " threw: " + e.what();
          }
        },
        kHangLimit);
    if (!answer) ADD_FAILURE() << name << ": " << call << " did not answer within " << kHangLimit.count() << " s";
    return answer;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(data_, ignored);
    fs::remove(outside, ignored);
    fs::remove(root_ / "fifo", ignored);
    fs::create_directories(cache());
    const fs::path file = cache() / "animes.json";
    if (!c.make(file)) {
      std::cout << "[  SKIPPED ] " << c.name << ": cannot be made here\n";
      continue;
    }
    const mode_t before = lmode_of(file);

    auto read = bounded(c.name, "read_json", [&] {
      auto r = read_json(app_, "animes.json");
      return r.ok() ? r.value() : r.error();
    });
    if (!read) continue;
    EXPECT_EQ(*read, c.read);
    auto written = bounded(c.name, "write_json", [&] { return outcome(write_json(app_, "animes.json", "[]")); });
    if (!written) continue;
    EXPECT_EQ(*written, c.write);

    if (c.replaced) {
      // Read back only a regular file: through a link to a device this
      // check would flood the test itself.
      const bool regular = S_ISREG(lmode_of(file));
      EXPECT_TRUE(regular) << "still " << std::oct << lmode_of(file);
      if (regular) {
        EXPECT_EQ(mode_of(file), 0600u) << "a new file of our own, not the target's mode";
        EXPECT_EQ(slurp(file), "[]");
      }
    } else {
      EXPECT_EQ(lmode_of(file), before) << "left as it was";
    }
    // The link's target is never written through nor changed.
    if (fs::exists(outside)) {
      EXPECT_EQ(slurp(outside), "{\"outside\": true}");
      EXPECT_EQ(mode_of(outside), 0666u);
    }
    if (fs::exists(root_ / "fifo")) {
      EXPECT_TRUE(fs::is_fifo(root_ / "fifo"));
    }
    // No temporary copy stays behind, whatever the answer.
    EXPECT_EQ(names_in(cache()), std::set<std::string>{"animes.json"});
  }
}

// Up to the limit a file is read whole, and so is a regular file that reports
// no size at all.
TEST_F(FileStore, FilesAreReadUpToWhatTheBridgeCarries) {
  fs::create_directories(cache());
  const fs::path file = cache() / "home_0.json";
  {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxMessageTextBytes)), 0);
    ::close(fd);
  }
  auto whole = read_json(app_, "home_0.json");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole.value().size(), kMaxMessageTextBytes);

  // A regular file whose size says nothing: its content is still read whole.
  ASSERT_EQ(::symlink("/proc/self/status", (cache() / "status.json").c_str()), 0);
  auto status = read_json(app_, "status.json");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_NE(status.value().find("Name:"), std::string::npos);
}

// A kill between the temporary copy's creation and its rename leaves the copy
// behind, with part of the mirror and its tokens; the next start removes it
// and nothing else.
TEST_F(FileStore, LeftoversOfInterruptedWritesAreRemovedAndNothingElse) {
  ASSERT_EQ(outcome(write_json(app_, "local-storage.json", "{}")), "ok");
  put(cache() / ".write-Ab12Cd", "{\n  \"refresh\": \"half");
  put(cache() / ".write-zzzzzz", "");
  const std::set<std::string> kept{"local-storage.json", ".write-toolong1", "write-Ab12Cd", ".write-abc",
                                   "notes.write-Ab12Cd"};
  for (const auto& name : kept)
    if (name != "local-storage.json") put(cache() / name, "x");
  ASSERT_TRUE(fs::create_directory(cache() / ".write-folder"));

  remove_interrupted_writes(kIdentifier);

  std::set<std::string> expected = kept;
  expected.insert(".write-folder");  // not a file a write could have left
  EXPECT_EQ(names_in(cache()), expected);
  EXPECT_EQ(read_json(app_, "local-storage.json").value(), "{}");
}

TEST_F(FileStore, RemovingLeftoversWithoutAnyCacheFolderDoesNothing) {
  remove_interrupted_writes(kIdentifier);
  EXPECT_FALSE(fs::exists(data_));
}

TEST_F(FileStore, OsErrorTextNamesTheErrorAndItsNumber) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOTDIR), "Not a directory (os error 20)");
  EXPECT_EQ(os_error_text(EPIPE), "Broken pipe (os error 32)");
}

}  // namespace
}  // namespace velmora
