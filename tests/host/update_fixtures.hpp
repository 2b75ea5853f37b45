// Shared by the updater suites: a temporary folder, files in it, and
// signatures made by the real `minisign` tool with key pairs made at run time.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::testing_support {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velmora-update-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Runs a tool from an argument vector; answers its exit status (-1: not started).
inline int run_tool(const std::vector<std::string>& argv, const std::string& input = "") {
  std::vector<gchar*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<gchar*>(a.c_str()));
  raw.push_back(nullptr);
  GPid pid = 0;
  gint in_fd = -1;
  GError* err = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, raw.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &pid, &in_fd, nullptr, nullptr, &err)) {
    if (err) g_error_free(err);
    return -1;
  }
  if (!input.empty()) (void)!::write(in_fd, input.data(), input.size());
  ::close(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// A minisign key pair in `dir`, made without a password.
struct MinisignKey {
  std::string pub_path;
  std::string secret_path;
  std::string pub_text() const { return read_file(pub_path); }

  static MinisignKey make(const TempDir& dir, const std::string& name) {
    MinisignKey k{dir / (name + ".pub"), dir / (name + ".key")};
    EXPECT_EQ(run_tool({"minisign", "-G", "-W", "-p", k.pub_path, "-s", k.secret_path}), 0)
        << "the minisign tool is needed for these tests";
    return k;
  }

  // The text of the signature file for `file`; `legacy` signs the file itself
  // instead of its hash.
  std::string sign(const std::string& file, bool legacy = false, const std::string& comment = "velmora test") const {
    std::string sig = file + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S", "-s", secret_path, "-m", file, "-x", sig, "-t", comment};
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    EXPECT_EQ(run_tool(argv), 0);
    return read_file(sig);
  }
};

}  // namespace velmora::testing_support
