#include "lib/file_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/utf8.hpp"
#include "platform/page_value.hpp"
#include "platform/private_folders.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoAppFolder = "Не удалось получить путь к AppData";
constexpr const char* kNoCacheFolder = "Не удалось создать папку cache";
constexpr const char* kNotFound = "Файл не найден";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
constexpr const char* kBadName = "Недопустимое имя файла";
constexpr const char* kNotRegular = "Это не обычный файл";
constexpr const char* kTooLarge = "Файл слишком большой";

// The page could never have written more than the bridge carries, nor take
// more back: a larger file is refused before any of it is read.
constexpr std::size_t kMaxFileBytes = kMaxMessageTextBytes;

constexpr mode_t kNewFileMode = 0600;

// The temporary copy a write fills before it takes the host file's place:
// hidden and not ending in ".json", so it is never mistaken for a host file.
constexpr std::string_view kTempPrefix = ".write-";
constexpr std::string_view kTempTemplate = ".write-XXXXXX";

Error os_error(int error_number) { return error(os_error_text(error_number)); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close can be reported (it may be the first
  // place a delayed write error shows up).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// A name is a bare file name in the cache folder. A NUL byte is refused as
// well: the C calls would silently cut the name there and use a different file.
bool is_bare_name(std::string_view name) {
  return name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The mode the new content must carry: an existing file keeps its own, a new
// one is owner-only. A link is never followed: it gives way to a file of our
// own, so the tokens never take the mode of whatever it pointed to. Opening
// for writing also answers exactly as a plain overwrite would (a folder, a
// read-only file), without touching the content; it never waits, so a FIFO
// cannot hold the window.
Result<mode_t> target_mode(const fs::path& target) {
  int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return kNewFileMode;
    // What a FIFO without a reader, a socket or a device without a driver answers.
    if (errno == ENXIO) return error(kNotRegular);
    return os_error(errno);
  }
  FileDescriptor file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return error(kNotRegular);
  return static_cast<mode_t>(st.st_mode & 07777);
}

// Writes into a fresh file beside the target and renames it over the target,
// so that a crash or a full disk never leaves a truncated mirror behind. No
// flush to stable storage: it would hold the event loop for a disk round trip
// on every preference change, and the rename alone already keeps the old
// content whenever the write does not complete.
Status replace_file(const fs::path& target, std::string_view data) {
  auto mode = target_mode(target);
  if (!mode) return error(mode.error());

  std::string temp = (target.parent_path() / kTempTemplate).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  FileDescriptor file(fd);

  auto fail = [&temp](int err) -> Status {
    ::unlink(temp.c_str());
    return os_error(err);
  };
  if (::fchmod(file.get(), mode.value()) != 0) return fail(errno);
  if (int err = write_all(file.get(), data); err != 0) return fail(err);
  if (file.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
  return ok();
}

}  // namespace

std::string os_error_text(int error_number) {
  const char* description = ::strerrordesc_np(error_number);
  std::string text = description != nullptr ? description : "Unknown error " + std::to_string(error_number);
  return text + " (os error " + std::to_string(error_number) + ")";
}

void remove_interrupted_writes(std::string_view identifier) {
  auto data = user_data_folder();
  if (!data) return;
  fs::path cache = *data / std::string(identifier) / "cache";
  DIR* folder = ::opendir(cache.c_str());
  if (folder == nullptr) return;
  const int fd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name.size() != kTempTemplate.size() || !name.starts_with(kTempPrefix)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(folder);
}

Result<fs::path> get_file_path(AppHandle& app, const std::string& filename) {
  if (!is_bare_name(filename)) return error(kBadName);
  auto data = user_data_folder();
  if (!data) return error(kNoAppFolder);
  fs::path cache = *data / std::string(app.identifier) / "cache";
  if (make_private_folders(cache) != 0) return error(kNoCacheFolder);
  return cache / filename;
}

Result<std::string> read_json(AppHandle& app, const std::string& filename) {
  auto path = get_file_path(app, filename);
  if (!path) return error(path.error());

  // Never waits: a FIFO opens at once and is refused below.
  int fd = ::open(path.value().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENXIO) return error(kNotRegular);  // a socket, or a device without a driver
    // A path without a status (absent, or behind a folder that cannot be
    // searched) counts as absent; anything else is the system's answer.
    struct stat st {};
    if (::stat(path.value().c_str(), &st) != 0) return error(kNotFound);
    return os_error(err);
  }
  FileDescriptor file(fd);

  // The opened file itself is judged, so nothing can be swapped in between.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return error(kNotRegular);
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) return error(kTooLarge);

  // Straight into the text. One byte past the limit is room enough to tell a
  // file that grew past it since the fstat; one that shrank ends where its
  // content does. Some regular files (under /proc) report no size at all.
  constexpr std::size_t kCap = kMaxFileBytes + 1;
  std::string content;
  std::size_t filled = 0;
  content.resize(std::min(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024, kCap));
  while (true) {
    if (filled == content.size()) {
      if (filled == kCap) return error(kTooLarge);
      content.resize(std::min(content.size() * 2, kCap));
    }
    ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  if (!is_valid_utf8(content)) return error(kNotUtf8);
  return content;
}

Status write_json(AppHandle& app, const std::string& filename, const std::string& data) {
  auto path = get_file_path(app, filename);
  if (!path) return error(path.error());
  if (int err = make_private_folders(path.value().parent_path()); err != 0) return os_error(err);
  return replace_file(path.value(), data);
}

}  // namespace velmora
