/*
 * Installs an update in one of two ways: it writes a Debian package to a private folder and runs
 * the system's installer on it, or it swaps the AppImage file on disk. install_mode() answers from
 * injected probes which way fits. install_debian() does the first; install_appimage() does the
 * second by unpacking the image into memory and passing it to replace_appimage(). Both ways work
 * in a mkdtemp folder with a fixed prefix, by which the two remove_interrupted functions later
 * find what a stopped install left behind.
 */
#include "platform/services/update_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/glib_ptr.hpp"

namespace velmora::update {

namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Reads errno at the moment of the call, so callers build this text before any clean-up that could
// set errno again.
std::string errno_text(std::string_view what) { return std::string(what) + ": " + os_error(errno); }

// Pieces of the image written at a time: a multi-megabyte image goes out in a
// few calls, and a replacement stopped between them leaves a partial file.
constexpr std::size_t kWritePiece = 4u << 20;

// Creates `path` anew (never through a link, never over an existing file) and
// writes all of `data` to it with `mode`; `between_pieces` runs after every
// piece but the last.
Status write_new_file(const std::string& path, std::string_view data, mode_t mode,
                      const std::function<void()>& between_pieces = {}) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error(errno_text("cannot create " + path));
  auto fail = [&](std::string what) {
    int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return error(what + ": " + os_error(saved));
  };
  // The umask trims the mode given to open but not the one given to fchmod, so an image meant to
  // be 0755 gets exactly that under a umask of 077 too.
  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of " + path);
  // write may take less than it was offered, so the view advances by n. With full writes a 10 MiB
  // image goes out as 4, 4 and 2 MiB and between_pieces runs twice; empty data leaves an empty
  // file.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), std::min(data.size(), kWritePiece));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    if (!data.empty() && between_pieces) between_pieces();
  }
  // The rename that follows must not expose a file whose bytes are still in flight.
  if (::fsync(fd) != 0) return fail("cannot write " + path);
  // Linux gives the descriptor up even when close reports an error. Calling fail() here would
  // close that number a second time, when another thread may already have it.
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(path.c_str());
    return error("cannot write " + path + ": " + os_error(saved));
  }
  return ok();
}

// Removes a private folder made by this file, with the few files it may hold.
void remove_private_folder(const std::string& dir) {
  if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) ::unlink((dir + "/" + name).c_str());
    g_dir_close(d);
  }
  ::rmdir(dir.c_str());
}

Result<std::string> make_private_folder(const std::string& parent, std::string_view prefix) {
  // mkdtemp writes its six characters over the X's in this buffer and creates the folder with mode
  // 0700.
  std::string tmpl = parent + "/" + std::string(prefix) + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) return error(errno_text("cannot create a private folder in " + parent));
  return tmpl;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

InstallProbes system_probes() {
  InstallProbes p;
  p.executable = [] {
    glib::unique_gchar target(g_file_read_link("/proc/self/exe", nullptr));
    return std::string(target ? target.get() : "");
  };
  p.is_directory = [](const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != FALSE; };
  p.package_database_owns = [](const std::string& path) {
    // dpkg-query ends with 0 when a package owns the path. If it cannot be started, the answer is
    // "not owned".
    auto status = system_runner(true)({"/usr/bin/dpkg-query", "--search", path});
    return status && status.value() == 0;
  };
  return p;
}

// The package database, which costs a process, is asked only when the path and both folders
// already point to Debian. An executable at /opt/velmora/app is settled by the first test.
InstallMode install_mode(const InstallProbes& probes) {
  std::string exe = probes.executable();
  if (!exe.starts_with("/usr/")) return InstallMode::AppImage;
  if (!probes.is_directory("/var/lib/dpkg") || !probes.is_directory("/etc/apt")) return InstallMode::AppImage;
  return probes.package_database_owns(exe) ? InstallMode::Debian : InstallMode::AppImage;
}

Runner system_runner(bool quiet) {
  return [quiet](const std::vector<std::string>& argv) -> Result<int> {
    if (argv.empty()) return error("nothing to run");
    std::vector<gchar*> raw;
    // The pointers borrow from argv, which outlives the synchronous call, and the array must end
    // in a null pointer. argv[0] has to be a path, since no flag asks for a search in PATH.
    for (const auto& a : argv) raw.push_back(const_cast<gchar*>(a.c_str()));
    raw.push_back(nullptr);
    gint wait_status = 0;
    GError* err = nullptr;
    auto flags =
        quiet ? static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL) : G_SPAWN_DEFAULT;
    if (!g_spawn_sync(nullptr, raw.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, &wait_status, &err)) {
      glib::unique_error e(err);
      return error("cannot run " + argv[0] + ": " + (e->message ? e->message : "unknown error"));
    }
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // Follows the shell's convention for a death by signal: SIGKILL, number 9, gives 137, so it
    // cannot be taken for success.
    return 128 + (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
  };
}

std::vector<std::string> debian_install_argv(const std::string& package_path) {
  return {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", package_path};
}

Status install_debian(std::span<const std::uint8_t> package, const Runner& run, const std::string& temp_dir) {
  auto folder = make_private_folder(temp_dir, kDebianFolderPrefix);
  if (!folder) return error(folder.error());
  // Held until the folder is gone; the installer does not inherit it, so it
  // ends with this process whatever becomes of the installer.
  int lock = ::open(folder.value().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The clean-up takes the same lock without waiting. Should it get there first, between the
  // folder's creation and this line, the install stops with an error and does not use a folder
  // that is about to be removed.
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::string why = errno_text("cannot lock " + folder.value());
    if (lock >= 0) ::close(lock);
    ::rmdir(folder.value().c_str());
    return error(why);
  }
  std::string path = folder.value() + "/" + std::string(kDebianPackageName);
  Status result = write_new_file(path, as_text(package), 0600);
  if (result) {
    auto status = run(debian_install_argv(path));
    if (!status) result = error(status.error());
    else if (status.value() != 0)
      result = error("the package installer failed with exit status " + std::to_string(status.value()));
  }
  remove_private_folder(folder.value());
  ::close(lock);
  return result;
}

Result<std::string> appimage_from_package(std::span<const std::uint8_t> package) {
  // These two bytes open a gzip stream. Without them the package is copied out as it is, which
  // includes a package of zero or one byte.
  if (package.size() < 2 || package[0] != 0x1f || package[1] != 0x8b) return std::string(as_text(package));

  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  if (!a) return error("cannot read the update archive: out of memory");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), package.data(), package.size()) != ARCHIVE_OK)
    return error(std::string("cannot read the update archive: ") + archive_error_string(a.get()));
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return error(std::string("cannot read the update archive: ") + archive_error_string(a.get()));
    const char* name = archive_entry_pathname(entry);
    // The suffix must end the name: a regular file "x/App.AppImage" is taken, while
    // "App.AppImage.sig" and a folder or link with a matching name are not. The next header call
    // steps over the skipped entry's data.
    if (archive_entry_filetype(entry) != AE_IFREG || !name || !std::string_view(name).ends_with(".AppImage")) continue;
    std::string image;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
      image.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
    char buffer[64 * 1024];
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
      if (n < 0) return error(std::string("cannot read the update archive: ") + archive_error_string(a.get()));
      if (n == 0) break;
      image.append(buffer, static_cast<std::size_t>(n));
    }
    return image;
  }
  return error("the update archive holds no AppImage");
}

ReplaceSteps system_steps() {
  return ReplaceSteps{[](const char* from, const char* to) { return ::rename(from, to); },
                      [](const char* from, const char* to) { return ::link(from, to); },
                      {}};
}

Status replace_appimage(const std::string& appimage_path, std::string_view image, const ReplaceSteps& steps) {
  // rename and link below are references into steps or into this object, so it must live to the
  // end of the function.
  const ReplaceSteps system = system_steps();
  const auto& rename = steps.rename ? steps.rename : system.rename;
  const auto& link = steps.link ? steps.link : system.link;
  auto reached = [&steps](ReplaceStep step) {
    if (steps.reached) steps.reached(step);
  };

  struct stat st {};
  // lstat does not follow links: a symbolic link at the path is refused, as the later rename would
  // replace the link and leave its target alone. The mode in st is reused for the new file.
  if (::lstat(appimage_path.c_str(), &st) != 0) return error(errno_text("cannot find the AppImage " + appimage_path));
  if (!S_ISREG(st.st_mode)) return error("the AppImage " + appimage_path + " is not a regular file");

  // Everything happens in the AppImage's own folder: a link or a rename never
  // crosses file systems there, and /tmp often is another one.
  glib::unique_gchar dir(g_path_get_dirname(appimage_path.c_str()));
  auto folder = make_private_folder(dir.get(), kUpdateFolderPrefix);
  if (!folder) return error(folder.error());
  reached(ReplaceStep::FolderMade);
  const std::string fresh = folder.value() + "/" + std::string(kFreshName);
  const std::string aside = folder.value() + "/" + std::string(kAsideName);

  // A hard link costs no copy and leaves the path untouched. Where the file system refuses it, the
  // replacement ends here, before any of the new image is written.
  if (link(appimage_path.c_str(), aside.c_str()) != 0) {
    std::string why = errno_text("cannot keep the old AppImage aside");
    remove_private_folder(folder.value());
    return error(why);
  }
  reached(ReplaceStep::OldLinked);

  // The mask keeps the permission bits and drops the file type: 0100755 becomes 0755.
  Status written = write_new_file(fresh, image, st.st_mode & 07777, [&] { reached(ReplaceStep::NewPartlyWritten); });
  if (!written) {
    remove_private_folder(folder.value());
    return written;
  }
  reached(ReplaceStep::NewWritten);

  if (rename(fresh.c_str(), appimage_path.c_str()) != 0) {
    std::string why = errno_text("cannot move the new AppImage into place");
    // A rename happens whole or not at all, so the old image is still in
    // place; should the path be empty all the same, it goes back.
    struct stat now {};
    // Tested in turn: the path cannot be examined, the reason is that nothing is there, and
    // linking the old image back fails. When that link works, the folder is removed, and the
    // caller still gets the rename's error.
    if (::lstat(appimage_path.c_str(), &now) != 0 && errno == ENOENT &&
        link(aside.c_str(), appimage_path.c_str()) != 0) {
      // Keep the folder: it holds the only copy of the old image.
      return error(why + "; the old AppImage could not be put back and is kept at " + aside);
    }
    remove_private_folder(folder.value());
    return error(why);
  }
  reached(ReplaceStep::Replaced);
  remove_private_folder(folder.value());
  return ok();
}

namespace {

// Removes the private folder `name` in `parent_fd` when it is ours, no install
// holds its lock, and it holds nothing but regular files named in `files_of_ours`;
// anything else stays untouched.
void remove_update_folder(int parent_fd, const char* name, std::initializer_list<std::string_view> files_of_ours) {
  int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;  // not a folder, or a link to one
  struct stat st {};
  // Asked of the open descriptor and not of the name, so the answers concern the very folder that
  // is listed below. A folder locked by install_debian() is passed over, not waited for.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  // On success the listing owns fd, which stays usable for fstatat and unlinkat until closedir
  // closes it; on failure it still has to be closed by hand.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  // Names are collected first and deleted only after the whole listing has passed. A folder with
  // "new.AppImage" and "notes.txt" keeps both.
  std::vector<std::string> files;
  bool only_ours = true;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view file = entry->d_name;
    if (file == "." || file == "..") continue;
    struct stat file_st {};
    if (std::find(files_of_ours.begin(), files_of_ours.end(), file) == files_of_ours.end() ||
        ::fstatat(fd, entry->d_name, &file_st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file_st.st_mode)) {
      only_ours = false;
      break;
    }
    files.emplace_back(file);
  }
  if (only_ours)
    for (const auto& file : files) ::unlinkat(fd, file.c_str(), 0);
  ::closedir(listing);
  if (only_ours) ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

// Offers each folder in `dir` named `prefix` and mkdtemp's six characters to
// remove_update_folder.
void remove_update_folders(const std::string& dir, std::string_view prefix,
                           std::initializer_list<std::string_view> files_of_ours) {
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* listing = ::fdopendir(dir_fd);
  if (listing == nullptr) {
    ::close(dir_fd);
    return;
  }
  // The exact length narrows the match: ".velmora-update-" has 16 characters, so only names of 22
  // count, and ".velmora-update-old" with 19 is left alone.
  const std::size_t name_size = prefix.size() + 6;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.size() == name_size && name.starts_with(prefix))
      remove_update_folder(dir_fd, entry->d_name, files_of_ours);
  }
  ::closedir(listing);
}

}  // namespace

void remove_interrupted_installs(const std::string& appimage_path) {
  struct stat st {};
  // When its path ended up empty, replace_appimage() may have left the old image's only copy in
  // such a folder. It also takes no lock, so the lock test further down does not hold this back
  // from a replacement in progress.
  if (appimage_path.empty() || ::lstat(appimage_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  glib::unique_gchar dir(g_path_get_dirname(appimage_path.c_str()));
  remove_update_folders(dir.get(), kUpdateFolderPrefix, {kFreshName, kAsideName});
}

void remove_interrupted_debian_installs(const std::string& temp_dir) {
  if (!temp_dir.empty()) remove_update_folders(temp_dir, kDebianFolderPrefix, {kDebianPackageName});
}

Status install_appimage(std::span<const std::uint8_t> package, const std::optional<std::string>& appimage_env,
                        const ReplaceSteps& steps) {
  if (!appimage_env || appimage_env->empty())
    return error("cannot install the update: this client does not run as an AppImage (APPIMAGE is not set)");
  // replace_appimage() makes the same check; making it here first spares the unpacking when the
  // replacement is bound to be refused.
  struct stat st {};
  if (::lstat(appimage_env->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return error("cannot install the update: the AppImage " + *appimage_env + " is not a regular file");
  auto image = appimage_from_package(package);
  if (!image) return error(image.error());
  return replace_appimage(*appimage_env, image.value(), steps);
}

}  // namespace velmora::update
