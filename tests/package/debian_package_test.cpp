// The built Debian package, unpacked with dpkg-deb: what a user's system gets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Runs a tool with arguments that this file fixes (paths of the build, quoted
// for sh); answers its standard output.
std::string output_of(const std::vector<std::string>& argv, int* status = nullptr) {
  // Single quotes keep spaces and shell characters in a path literal; an argument must not contain
  // a single quote itself.
  std::string line;
  for (const auto& a : argv) line += "'" + a + "' ";
  std::string out;
  // Only standard output is captured. If the pipe cannot be opened, status is left untouched,
  // which is why callers preset it to -1.
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int rc = ::pclose(pipe);
  // A tool ended by a signal gives -1; one that the shell cannot find gives its exit code 127, so
  // both differ from success.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A file that cannot be opened gives an empty list, so callers check for that first.
std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The package is unpacked once for the whole suite into a shared folder, which the tests only
// read.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "velmora-deb-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so root_ may be set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_TRUE(fs::exists(VELMORA_DEB)) << VELMORA_DEB;
    int status = -1;
    // Extracts the files only: nothing is installed and no maintainer script runs.
    output_of({"dpkg-deb", "-x", VELMORA_DEB, root_.string()}, &status);
    ASSERT_EQ(status, 0);
  }
  static void TearDownTestSuite() {
    // The error code overload does not throw, so a failed cleanup does not fail the tests.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  static std::string field(const std::string& name) {
    // The tool ends the value with a newline, which is stripped so that tests can compare exactly.
    std::string value = output_of({"dpkg-deb", "-f", VELMORA_DEB, name});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  static fs::path root_;
};
fs::path DebianPackage::root_;

TEST_F(DebianPackage, Control) {
  EXPECT_EQ(field("Package"), "velmora") << "update packages reuse this name";
  std::ifstream package_json(std::string(VELMORA_SOURCE_DIR) + "/package.json");
  EXPECT_EQ(field("Version"), nlohmann::json::parse(package_json).at("version").get<std::string>())
      << "the version is written once, in package.json";
  EXPECT_EQ(field("Architecture"), "amd64");
  std::string depends = field("Depends");
  // A substring search, so version constraints and the order of the list do not matter.
  for (const char* needed : {"pkexec", "glib-networking", "gstreamer1.0-libav", "libwebkit2gtk-4.1-0", "libsodium23"})
    EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
}

TEST_F(DebianPackage, ExecutableAndIcons) {
  fs::path exe = root_ / "usr/bin/velmora";
  ASSERT_TRUE(fs::is_regular_file(exe));
  // The execute bit for others is what lets ordinary users start the program, whoever owns the
  // file.
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::others_exec, fs::perms::none);
  for (const char* size : {"32x32", "128x128", "256x256"})
    EXPECT_TRUE(fs::is_regular_file(root_ / "usr/share/icons/hicolor" / size / "apps/velmora.png")) << size;
}

TEST_F(DebianPackage, DesktopEntryHandsSchemeLinksOver) {
  auto lines = lines_of(root_ / "usr/share/applications/velmora.desktop");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[Desktop Entry]");
  auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  // Exactly one URL per launch: the single-instance hand-over expects the program and one link.
  EXPECT_TRUE(has("Exec=/usr/bin/velmora %u"));
  // The exact line was found above; the count rules out a second one with other arguments.
  EXPECT_EQ(count("Exec="), 1);
  EXPECT_TRUE(has("MimeType=x-scheme-handler/vmra;"));
  EXPECT_TRUE(has("Icon=velmora"));
  EXPECT_TRUE(has("Type=Application"));
  int status = -1;
  std::string complaints =
      output_of({"desktop-file-validate", (root_ / "usr/share/applications/velmora.desktop").string()}, &status);
  EXPECT_EQ(status, 0) << complaints;
  // Stricter than the exit status alone: a mere warning on standard output fails the test too.
  EXPECT_EQ(complaints, "") << "desktop-file-validate";
}

// Debian's own package checker: an error there is what a distribution's
// archive would refuse the package for.
TEST_F(DebianPackage, LintianFindsNoErrors) {
  int status = -1;
  std::string report = output_of({"lintian", "--fail-on", "error", VELMORA_DEB}, &status);
  std::istringstream lines(report);
  // The error lines are gathered separately so that a failure shows them without the rest of the
  // report. The status check still matters, because a lintian that could not run prints no such
  // lines.
  std::string errors;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("E: ")) errors += line + "\n";
  EXPECT_EQ(errors, "");
  EXPECT_EQ(status, 0) << report;
}

}  // namespace
