// The per-user folders the client keeps its data in. Everything the client
// creates there is owner-only: the host files and the web view's storage both
// carry the sign-in tokens.
#pragma once

#include <filesystem>
#include <optional>

namespace velmora {

// "XDG_DATA_HOME" when it holds an absolute path, else ~/.local/share.
// Nothing when neither that nor a home folder is known.
std::optional<std::filesystem::path> user_data_folder();

// "XDG_CACHE_HOME" when it holds an absolute path, else ~/.cache.
std::optional<std::filesystem::path> user_cache_folder();

// Creates `path` with every missing ancestor, each exactly 0700 whatever the
// umask; folders that already exist keep their modes. Returns 0 or the errno.
int make_private_folders(const std::filesystem::path& path);

}  // namespace velmora
