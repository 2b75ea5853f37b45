/*
 * Finds the user's data and cache folders and creates owner-only folders. Both lookups take an
 * absolute XDG path first and otherwise append a fixed suffix to the home folder, which comes from
 * HOME or, failing that, the password database. Creation tries the full path first and climbs to
 * the parents only on ENOENT.
 */
#include "platform/private_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0700;

std::optional<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles while it is under 1 MiB; ERANGE at that size falls through and counts as
    // no home folder.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// A relative XDG_* value is invalid by the XDG rules and is ignored.
std::optional<fs::path> xdg_folder(const char* variable, const char* under_home) {
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return fs::path(*home) / under_home;
}

// stat follows links, so a link to a folder counts as one.
bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir under the caller's umask may drop owner bits; the folders we create
// must end up exactly owner-only.
int make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), kFolderMode) != 0) return errno;
  if (::chmod(path.c_str(), kFolderMode) != 0) return errno;
  return 0;
}

}  // namespace

std::optional<fs::path> user_data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> user_cache_folder() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

int make_private_folders(const fs::path& path) {
  int err = make_folder(path);
  if (err == 0) return 0;
  if (err == EEXIST) return is_folder(path) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  fs::path parent = path.parent_path();
  // The parent of "/" is "/" and that of a bare relative name is empty, so the climb ends here.
  if (parent.empty() || parent == path) return err;
  if (int parent_err = make_private_folders(parent); parent_err != 0) return parent_err;
  err = make_folder(path);
  // Another process may have made it meanwhile, or, with a trailing slash, the parent step created
  // this very folder.
  if (err == EEXIST && is_folder(path)) return 0;
  return err;
}

}  // namespace velmora
