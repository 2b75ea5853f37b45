// Installing a verified update package, in the form that matches how this
// client was installed: a Debian package through the system's installer with
// administrator rights, or an AppImage that replaces the running one.
// These functions block (file writes, the installer's prompt): call them off
// the main thread. The probes and runners are injectable for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmora::update {

enum class InstallMode { Debian, AppImage };

// What the mode decision looks at.
struct InstallProbes {
  std::function<std::string()> executable;  // path of the running executable
  std::function<bool(const std::string&)> is_directory;
  std::function<bool(const std::string&)> package_database_owns;  // the file belongs to an installed package
};
InstallProbes system_probes();

// Debian when the executable lies under /usr, dpkg's and apt's folders exist
// and the package database owns the executable; AppImage otherwise.
InstallMode install_mode(const InstallProbes& probes);

// Runs a program from an argument vector (no shell) and answers its exit status.
// A quiet runner discards the program's output.
using Runner = std::function<Result<int>(const std::vector<std::string>& argv)>;
Runner system_runner(bool quiet = false);

// The installer's command for a package file at an absolute path.
std::vector<std::string> debian_install_argv(const std::string& package_path);

// The fixed name the package is written under; nothing is taken from its URL.
inline constexpr std::string_view kDebianPackageName = "velmora-update.deb";
// The package's private folder in the temporary folder: this prefix and six
// characters of mkdtemp's.
inline constexpr std::string_view kDebianFolderPrefix = "velmora-update-";

// Writes the package into a fresh private folder under `temp_dir`, runs the
// installer on it and removes both afterwards. Any non-zero exit (a dismissed
// prompt, no authentication agent) is a failure. The folder is locked while
// it is in use, so that a start never takes it from a running install.
Status install_debian(std::span<const std::uint8_t> package, const Runner& run, const std::string& temp_dir);

// Removes the private folders in `temp_dir` that installs stopped half-way (a
// client closed or killed at the password prompt) left there with their
// package. Only folders of ours (named so, owned by this user, not links) that
// hold nothing but the package, and only those no running install has locked.
void remove_interrupted_debian_installs(const std::string& temp_dir);

// The AppImage inside a package: from a gzip-compressed tar, the first regular
// file whose name ends in ".AppImage", read into memory; any other package is
// the AppImage itself.
Result<std::string> appimage_from_package(std::span<const std::uint8_t> package);

// The points an AppImage replacement passes, in this order.
enum class ReplaceStep {
  FolderMade,        // the private folder beside the AppImage exists
  OldLinked,         // the old image has its second name in that folder
  NewPartlyWritten,  // after each piece of the new image but the last
  NewWritten,        // the new image is complete and on stable storage
  Replaced,          // the new image holds the AppImage's path
};

// File-system steps the replacement takes; tests swap them to make a step
// fail, or stop the process at a step as a kill would. An empty step is the
// system's own.
struct ReplaceSteps {
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* from, const char* to)> link;
  std::function<void(ReplaceStep)> reached;
};
ReplaceSteps system_steps();

// The private folders of a replacement, hidden beside the AppImage:
// this prefix and six characters of mkdtemp's.
inline constexpr std::string_view kUpdateFolderPrefix = ".velmora-update-";
// The old image's second name inside the private folder while the new one moves in.
inline constexpr std::string_view kAsideName = "current_app.AppImage";
// The new image inside the private folder until it takes the AppImage's place.
inline constexpr std::string_view kFreshName = "new.AppImage";

// Replaces the AppImage at `appimage_path` (which must be a regular file) by
// `image`, written and flushed beside it with the old file's mode, then
// renamed over it in one step: the path holds the old or the new image, whole,
// whatever stops the process. The old image keeps a second name (a hard link)
// in the private folder until then, and goes back from there should the path
// ever be found empty.
Status replace_appimage(const std::string& appimage_path, std::string_view image, const ReplaceSteps& steps);

// Removes the private folders that interrupted replacements left beside the
// AppImage at `appimage_path`, with the partial new image or the old image's
// second name they hold. Only folders of ours (named so, owned by this user,
// not links) that hold nothing else, and only while the path holds an
// AppImage: then nothing in them is the only copy. Only for the start, in the
// one running instance: a replacement in progress would lose its folder.
void remove_interrupted_installs(const std::string& appimage_path);

// The whole AppImage-mode install: `appimage_env` is the APPIMAGE variable.
Status install_appimage(std::span<const std::uint8_t> package, const std::optional<std::string>& appimage_env,
                        const ReplaceSteps& steps);

}  // namespace velmora::update
