// The host files: JSON texts the page stores by bare name in the per-user
// `cache` folder. The host never looks inside them; it keeps them byte for byte
// and owner-only, since the storage mirror carries the sign-in tokens.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/command.hpp"

namespace velmora {

// "<description> (os error N)": how an operating-system failure reaches the page.
// The description is the C locale's, so the text does not change with the
// user's language settings. Also used by the Discord presence client.
std::string os_error_text(int error_number);

// The path of a host file inside the cache folder, which it creates (0700, with
// every missing ancestor) on every call. Refuses names that could leave the folder.
Result<std::filesystem::path> get_file_path(AppHandle& app, const std::string& filename);

// The whole file as text; it must be a regular file (a link to one will do)
// no larger than the bridge can carry, and valid UTF-8.
Result<std::string> read_json(AppHandle& app, const std::string& filename);

// Replaces the file's content with `data`, verbatim. A reader sees either the
// old or the new content, never a mix, even after a crash or a full disk. A
// link in the file's place is replaced, never written through.
Status write_json(AppHandle& app, const std::string& filename, const std::string& data);

// Removes the temporary copies that interrupted writes (a kill, a power cut)
// left in the cache folder; they may hold part of the storage mirror with its
// tokens. Only for the start, before the page can write: a write in progress
// would lose its copy. What cannot be removed stays for the next start.
void remove_interrupted_writes(std::string_view identifier);

}  // namespace velmora
