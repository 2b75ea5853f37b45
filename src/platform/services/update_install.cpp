#include "platform/services/update_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/glib_ptr.hpp"

namespace velmora::update {

namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string errno_text(std::string_view what) { return std::string(what) + ": " + os_error(errno); }

// Creates `path` anew (never through a link, never over an existing file) and
// writes all of `data` to it with `mode`.
Status write_new_file(const std::string& path, std::string_view data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error(errno_text("cannot create " + path));
  auto fail = [&](std::string what) {
    int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return error(what + ": " + os_error(saved));
  };
  if (::fchmod(fd, mode) != 0) return fail("cannot set the mode of " + path);
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // The rename that follows must not expose a file whose bytes are still in flight.
  if (::fsync(fd) != 0) return fail("cannot write " + path);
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
    auto status = system_runner(true)({"/usr/bin/dpkg-query", "--search", path});
    return status && status.value() == 0;
  };
  return p;
}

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
    for (const auto& a : argv) raw.push_back(const_cast<gchar*>(a.c_str()));
    raw.push_back(nullptr);
    gint wait_status = 0;
    GError* err = nullptr;
    auto flags = quiet ? static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL)
                       : G_SPAWN_DEFAULT;
    if (!g_spawn_sync(nullptr, raw.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, &wait_status, &err)) {
      glib::unique_error e(err);
      return error("cannot run " + argv[0] + ": " + (e->message ? e->message : "unknown error"));
    }
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return 128 + (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
  };
}

std::vector<std::string> debian_install_argv(const std::string& package_path) {
  return {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", package_path};
}

Status install_debian(std::span<const std::uint8_t> package, const Runner& run, const std::string& temp_dir) {
  auto folder = make_private_folder(temp_dir, "velmora-update-");
  if (!folder) return error(folder.error());
  std::string path = folder.value() + "/" + std::string(kDebianPackageName);
  Status result = write_new_file(path, as_text(package), 0600);
  if (result) {
    auto status = run(debian_install_argv(path));
    if (!status) result = error(status.error());
    else if (status.value() != 0)
      result = error("the package installer failed with exit status " + std::to_string(status.value()));
  }
  remove_private_folder(folder.value());
  return result;
}

Result<std::string> appimage_from_package(std::span<const std::uint8_t> package) {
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
    if (archive_entry_filetype(entry) != AE_IFREG || !name || !std::string_view(name).ends_with(".AppImage"))
      continue;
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

ReplaceSteps system_steps() { return ReplaceSteps{[](const char* from, const char* to) { return ::rename(from, to); }}; }

Status replace_appimage(const std::string& appimage_path, std::string_view image, const ReplaceSteps& steps) {
  struct stat st {};
  if (::lstat(appimage_path.c_str(), &st) != 0) return error(errno_text("cannot find the AppImage " + appimage_path));
  if (!S_ISREG(st.st_mode)) return error("the AppImage " + appimage_path + " is not a regular file");

  // Everything happens in the AppImage's own folder: a rename never crosses
  // file systems there, and /tmp often is another one.
  glib::unique_gchar dir(g_path_get_dirname(appimage_path.c_str()));
  auto folder = make_private_folder(dir.get(), ".velmora-update-");
  if (!folder) return error(folder.error());
  const std::string fresh = folder.value() + "/new.AppImage";
  const std::string aside = folder.value() + "/" + std::string(kAsideName);

  if (Status s = write_new_file(fresh, image, st.st_mode & 07777); !s) {
    remove_private_folder(folder.value());
    return s;
  }
  if (steps.rename(appimage_path.c_str(), aside.c_str()) != 0) {
    std::string why = errno_text("cannot move the old AppImage aside");
    remove_private_folder(folder.value());
    return error(why);
  }
  if (steps.rename(fresh.c_str(), appimage_path.c_str()) != 0) {
    std::string why = errno_text("cannot move the new AppImage into place");
    if (steps.rename(aside.c_str(), appimage_path.c_str()) != 0) {
      // Keep the folder: it holds the only copy of the old image.
      return error(why + "; the old AppImage could not be put back and is kept at " + aside);
    }
    remove_private_folder(folder.value());
    return error(why);
  }
  remove_private_folder(folder.value());
  return ok();
}

Status install_appimage(std::span<const std::uint8_t> package, const std::optional<std::string>& appimage_env,
                        const ReplaceSteps& steps) {
  if (!appimage_env || appimage_env->empty())
    return error("cannot install the update: this client does not run as an AppImage (APPIMAGE is not set)");
  struct stat st {};
  if (::lstat(appimage_env->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return error("cannot install the update: the AppImage " + *appimage_env + " is not a regular file");
  auto image = appimage_from_package(package);
  if (!image) return error(image.error());
  return replace_appimage(*appimage_env, image.value(), steps);
}

}  // namespace velmora::update
