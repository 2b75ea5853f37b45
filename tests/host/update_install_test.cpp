// Installing a verified package: the mode decision, the Debian installer's
// command and its private file, and the AppImage replacement with its restore,
// all in a temporary folder with injected probes and steps.
#include "platform/services/update_install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "update_fixtures.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::write_file;

// The span only points into the string and copies nothing. A temporary may be passed as long as
// the span is used within the same full expression, as the calls below do.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits. If the call fails, the zeroed struct makes the answer 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Lists one level only, dot names included, so a hidden leftover folder shows up too. The set
// makes comparisons independent of the order in which the directory is read.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Debian mode needs four things at once: an executable under /usr, both directories, and a package
// database that owns the executable. The first row has them all and each other row lacks one.
// `/usrlocal` shares only letters with `/usr`, and the AppImage mount has `/usr` in the middle of
// its path, so neither counts.
TEST(UpdateInstallMode, Decision) {
  struct Case {
    const char* name;
    std::string exe;
    std::set<std::string> dirs;
    bool owned;
    update::InstallMode mode;
  } cases[] = {
      {"debian", "/usr/bin/velmora", {"/var/lib/dpkg", "/etc/apt"}, true, update::InstallMode::Debian},
      {"not_owned", "/usr/bin/velmora", {"/var/lib/dpkg", "/etc/apt"}, false, update::InstallMode::AppImage},
      {"outside_usr", "/opt/velmora/velmora", {"/var/lib/dpkg", "/etc/apt"}, true, update::InstallMode::AppImage},
      {"usr_prefix_only", "/usrlocal/velmora", {"/var/lib/dpkg", "/etc/apt"}, true, update::InstallMode::AppImage},
      {"appimage_mount",
       "/tmp/.mount_velXY/usr/bin/velmora",
       {"/var/lib/dpkg", "/etc/apt"},
       true,
       update::InstallMode::AppImage},
      {"no_dpkg", "/usr/bin/velmora", {"/etc/apt"}, true, update::InstallMode::AppImage},
      {"no_apt", "/usr/bin/velmora", {"/var/lib/dpkg"}, true, update::InstallMode::AppImage},
  };
  for (const auto& c : cases) {
    // Records what the database is asked about. It may stay empty, since the mode can be settled
    // without that question; the loop below then has nothing to check.
    std::vector<std::string> asked;
    update::InstallProbes probes{[&] { return c.exe; }, [&](const std::string& d) { return c.dirs.count(d) > 0; },
                                 [&](const std::string& p) {
                                   asked.push_back(p);
                                   return c.owned;
                                 }};
    EXPECT_EQ(update::install_mode(probes), c.mode) << c.name;
    for (const auto& p : asked) EXPECT_EQ(p, c.exe) << c.name << ": the database is asked about the executable";
  }
}

// The real probes on this Debian machine: dpkg owns its own program.
TEST(UpdateInstallMode, SystemProbes) {
  auto probes = update::system_probes();
  EXPECT_TRUE(probes.package_database_owns("/usr/bin/dpkg"));
  // A path that no package owns must come back as a plain no.
  EXPECT_FALSE(probes.package_database_owns("/usr/bin/velmora-never-installed"));
  EXPECT_TRUE(probes.is_directory("/var/lib/dpkg"));
  // The path exists but is a file, so existence alone is not enough for this probe.
  EXPECT_FALSE(probes.is_directory("/usr/bin/dpkg"));
  EXPECT_TRUE(fs::path(probes.executable()).is_absolute());
}

// The runner stands in for the real installer. It has to look at the package during the call,
// because the copy and its folder are gone by the time `install_debian` returns.
TEST(UpdateInstallDebian, RunsInstallerOnPrivateCopy) {
  TempDir tmp;
  // The explicit length keeps the final zero byte: 8 bytes up to the newline, 13 for
  // `debian-binary` and 1 for the zero make 22. Without it the string would end at 21, and a copy
  // cut at a zero byte would go unnoticed.
  const std::string package = std::string("!<arch>\ndebian-binary\0", 22);
  struct Case {
    const char* name;
    Result<int> exit;
    // A part of the expected message, or null where the install must succeed.
    const char* error;
  } cases[] = {
      {"installed", 0, nullptr},
      {"prompt_dismissed", 126, "exit status 126"},
      {"no_agent", 127, "exit status 127"},
      {"not_started", error("cannot run /usr/bin/pkexec: No such file"), "No such file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv;
    std::string seen_bytes;
    mode_t folder_mode = 0, file_mode = 0;
    update::Runner runner = [&](const std::vector<std::string>& a) -> Result<int> {
      argv = a;
      // Guards the reads of `a[3]`; an argument list of another length is then reported by the
      // ASSERT after the call.
      if (a.size() == 4) {
        seen_bytes = read_file(a[3]);
        folder_mode = mode_of(fs::path(a[3]).parent_path().string());
        file_mode = mode_of(a[3]);
      }
      return c.exit;
    };
    // The last argument is the folder in which the private one is made, here the test's own so
    // that leftovers can be counted.
    Status s = update::install_debian(bytes_of(package), runner, tmp.path().string());
    ASSERT_EQ(argv.size(), 4u) << c.name;
    EXPECT_EQ(argv[0], "/usr/bin/pkexec") << c.name;
    EXPECT_EQ(argv[1], "/usr/bin/dpkg") << c.name;
    EXPECT_EQ(argv[2], "-i") << c.name;
    fs::path file(argv[3]);
    EXPECT_TRUE(file.is_absolute()) << c.name;
    EXPECT_EQ(file.filename(), "velmora-update.deb") << c.name;
    EXPECT_EQ(file.parent_path().parent_path(), tmp.path()) << c.name << ": a fresh folder of its own";
    EXPECT_EQ(seen_bytes, package) << c.name;
    // The modes were taken while the installer would be running. They keep other users from
    // reading or replacing the package before dpkg, started through pkexec with raised rights,
    // opens it.
    EXPECT_EQ(folder_mode, 0700u) << c.name;
    EXPECT_EQ(file_mode, 0600u) << c.name;
    // This is checked for the failing rows as well: a refused prompt must not leave the package
    // lying about.
    EXPECT_TRUE(names_in(tmp.path()).empty()) << c.name << ": the copy and its folder are removed afterwards";
    if (!c.error) {
      EXPECT_TRUE(s) << c.name << ": " << s.error();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_NE(s.error().find(c.error), std::string::npos) << c.name << ": " << s.error();
    }
  }
  // Each element is one argument and no shell reads it, so the space and the `$(x)` stay in the
  // path as they are.
  EXPECT_EQ(update::debian_install_argv("/tmp/a b/$(x).deb"),
            (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", "/tmp/a b/$(x).deb"}));
}

// A client killed at the password prompt leaves its package behind; the next
// start removes it, but never while the install that owns it still runs.
TEST(UpdateInstallDebian, AKilledInstallsPackageGoesAtTheNextStart) {
  TempDir tmp;
  const std::string package(64 * 1024, 'p');
  // The child writes a byte here from inside its runner, which tells the parent that the package
  // is on disk and the install is under way.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // This runner never returns, so `install_debian` cannot reach its own removal of the package,
    // just as when the client is killed while the prompt is open.
    update::Runner at_the_prompt = [&](const std::vector<std::string>&) -> Result<int> {
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    };
    ::_exit(update::install_debian(bytes_of(package), at_the_prompt, tmp.path().string()) ? 0 : 1);
  }
  ::close(ready[1]);
  char byte = 0;
  // Blocks until the child's runner has started. The parent has closed its own write end, so a
  // child that ends early gives 0 bytes here and fails the test instead of hanging it.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the install reached its prompt";
  ::close(ready[0]);
  const std::set<std::string> running = names_in(tmp.path());
  ASSERT_EQ(running.size(), 1u);
  const fs::path folder = tmp.path() / *running.begin();
  EXPECT_TRUE(folder.filename().string().starts_with("velmora-update-")) << folder;

  // The child is still alive inside its runner, so this clearing must pass its folder by.
  update::remove_interrupted_debian_installs(tmp.path().string());
  EXPECT_EQ(read_file(folder / "velmora-update.deb"), package) << "the running install keeps its package";

  ::kill(child, SIGKILL);
  int status = 0;
  // A signal is only sent by `kill`; once waitpid returns, the child has ended and its open files
  // are closed. Clearing before that could still meet a running install.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(names_in(tmp.path()), running) << "the kill left the package behind";
  update::remove_interrupted_debian_installs(tmp.path().string());
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

// What a start clears in the temporary folder: our own folders holding nothing
// but the package. Nothing else is touched, and no link is followed.
TEST(UpdateInstallDebian, TheStartRemovesOnlyOurLeftFolders) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path outside = dir / "outside";
  fs::create_directory(outside);
  write_file(outside / "velmora-update.deb", "not ours to remove");
  // Makes a folder of the given name in the temporary directory, with a small file for each listed
  // name.
  auto folder = [&](const std::string& name, const std::vector<std::string>& files) {
    fs::path f = dir / name;
    fs::create_directory(f);
    for (const auto& file : files) write_file(f / file, "package");
    return f;
  };
  // These two are the ones that must go: one holding just the package, and one left empty, as by a
  // kill before the package was written.
  folder("velmora-update-a1B2c3", {"velmora-update.deb"});
  folder("velmora-update-empty1", {});
  // Collects the names that must survive; at the end the directory has to match this set exactly.
  std::set<std::string> kept = {"outside"};
  auto keep = [&](const fs::path& p) { kept.insert(p.filename().string()); };
  keep(folder("velmora-update-test-Q1w2E3", {"velmora-update.deb"}));  // not a name of ours
  keep(folder(".velmora-update-b1C2d3", {"velmora-update.deb"}));      // an AppImage's, and not here
  // One unknown file is enough to keep the whole folder.
  keep(folder("velmora-update-other1", {"velmora-update.deb", "notes.txt"}));
  // The folder and the entry in it have the right names, but the entry is a link, so neither it
  // nor its target may be removed.
  const fs::path inner_link = folder("velmora-update-inlink", {});
  fs::create_symlink(outside / "velmora-update.deb", inner_link / "velmora-update.deb");
  keep(inner_link);
  // Here the folder itself is a link with a fitting name. Following it would empty `outside`,
  // which holds a file named just like a package.
  fs::create_directory_symlink(outside, dir / "velmora-update-link01");
  keep(dir / "velmora-update-link01");
  write_file(dir / "velmora-update-file01", "a file");
  keep(dir / "velmora-update-file01");
  // Only root can give a folder away, so the case of a folder owned by another user is left out of
  // ordinary runs.
  if (::geteuid() == 0) {
    const fs::path foreign = folder("velmora-update-nobody", {"velmora-update.deb"});
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    keep(foreign);
  }

  update::remove_interrupted_debian_installs(dir.string());
  EXPECT_EQ(names_in(dir), kept);
  EXPECT_EQ(read_file(outside / "velmora-update.deb"), "not ours to remove");
  EXPECT_TRUE(fs::is_symlink(inner_link / "velmora-update.deb"));
  // A folder that is kept must be kept whole: its package may not be deleted before the second
  // file is noticed.
  EXPECT_EQ(names_in(dir / "velmora-update-other1"), (std::set<std::string>{"velmora-update.deb", "notes.txt"}));
}

// A tar.gz made by the tar tool from files in `dir`, in the order given.
std::string make_tarball(const TempDir& dir, const std::vector<std::string>& members) {
  // `-C` stores the members under names relative to the folder. The archive is written into that
  // same folder, so a test that later lists it has to remove `pkg.tar.gz` first.
  std::vector<std::string> argv = {"tar", "-czf", dir / "pkg.tar.gz", "-C", dir.path().string()};
  argv.insert(argv.end(), members.begin(), members.end());
  EXPECT_EQ(run_tool(argv), 0);
  return read_file(dir / "pkg.tar.gz");
}

TEST(UpdateInstallAppImage, ImageFromPackage) {
  TempDir dir;
  write_file(dir / "README", "read me");
  // A directory whose name fits the pattern. It comes before the real image in the archive, so a
  // search by name alone would stop at it.
  fs::create_directory(dir.path() / "folder.AppImage");
  write_file(dir / "Velmora_0.5.4_amd64.AppImage", "#!/bin/sh\necho 0.5.4\n");
  write_file(dir / "Second.AppImage", "second");
  std::string tarball =
      make_tarball(dir, {"README", "folder.AppImage", "Velmora_0.5.4_amd64.AppImage", "Second.AppImage"});
  auto image = update::appimage_from_package(bytes_of(tarball));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image.value(), "#!/bin/sh\necho 0.5.4\n") << "the first regular file named *.AppImage";

  // A package that begins with the ELF mark is no archive and is handed back unchanged. The
  // literal is split because the `E` would otherwise count as a hex digit of the escape.
  EXPECT_EQ(update::appimage_from_package(bytes_of("\x7f"
                                                   "ELF plain image"))
                .value(),
            "\x7f"
            "ELF plain image");

  std::string no_image = make_tarball(dir, {"README"});
  auto none = update::appimage_from_package(bytes_of(no_image));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the update archive holds no AppImage");
  // Half of the compressed stream is missing. What could be unpacked up to the cut must not pass
  // for an image.
  auto broken = update::appimage_from_package(bytes_of(tarball.substr(0, tarball.size() / 2)));
  EXPECT_FALSE(broken) << "a truncated archive is an error, not an empty image";
}

// Each test gets a new fixture object, and with it a temporary folder of its own holding one old
// image. Its mode 0751 is an unusual one, so a replacement that merely used a common default would
// be noticed.
class AppImageReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_ / "Velmora.AppImage";
    write_file(image_, "old image");
    ::chmod(image_.c_str(), 0751);
  }
  TempDir dir_;
  std::string image_;
};

TEST_F(AppImageReplace, ReplacesInPlace) {
  std::vector<std::pair<std::string, std::string>> renames, links;
  std::vector<update::ReplaceStep> reached;
  // Both functions note their arguments and then do the real work, so the replacement runs in full
  // while the test sees which paths it used.
  update::ReplaceSteps steps{[&](const char* from, const char* to) {
                               renames.emplace_back(from, to);
                               return ::rename(from, to);
                             },
                             [&](const char* from, const char* to) {
                               links.emplace_back(from, to);
                               return ::link(from, to);
                             },
                             [&](update::ReplaceStep step) { reached.push_back(step); }};
  Status s = update::replace_appimage(image_, "new image", steps);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(read_file(image_), "new image");
  EXPECT_EQ(mode_of(image_), 0751u) << "the old file's mode";
  // The private folder has a dot name, and `names_in` lists those too.
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"Velmora.AppImage"}) << "nothing left behind";
  // The old image got a second name in a private folder inside the same
  // folder, and the new one came in with one rename over the path.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].first, image_);
  fs::path aside(links[0].second);
  EXPECT_EQ(aside.filename(), "current_app.AppImage");
  EXPECT_EQ(aside.parent_path().parent_path(), dir_.path());
  EXPECT_TRUE(aside.parent_path().filename().string().starts_with(".velmora-update-"));
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].second, image_);
  // Both images live in the one private folder beside the AppImage. That keeps the rename within
  // one filesystem, where it swaps the file in a single step.
  EXPECT_EQ(fs::path(renames[0].first).parent_path(), aside.parent_path());
  // No `NewPartlyWritten` appears, as the nine bytes of the new image are not written in several
  // pieces.
  EXPECT_EQ(reached,
            (std::vector<update::ReplaceStep>{update::ReplaceStep::FolderMade, update::ReplaceStep::OldLinked,
                                              update::ReplaceStep::NewWritten, update::ReplaceStep::Replaced}));
}

// An empty function in `ReplaceSteps` stands for the real system call, so each row below breaks
// just one step and leaves the others working.
TEST_F(AppImageReplace, AFailedStepKeepsTheOldImage) {
  auto fail_with = [](int err) {
    return [err](const char*, const char*) {
      errno = err;
      return -1;
    };
  };
  // The rename takes the old image away and fails all the same.
  auto lose_then_fail = [](const char*, const char* to) {
    ::unlink(to);
    // Set after the unlink, which may change errno itself; the expected message is built from this
    // value.
    errno = EIO;
    return -1;
  };
  // In the first two rows the old image never leaves its path. In `path_emptied` it does, and has
  // to be put back from its second name in the private folder.
  struct Case {
    const char* name;
    update::ReplaceSteps steps;
    const char* error;
  } cases[] = {
      {"no_second_name",
       {{}, fail_with(EPERM), {}},
       "cannot keep the old AppImage aside: Operation not permitted (os error 1)"},
      {"rename_refused",
       {fail_with(EXDEV), {}, {}},
       "cannot move the new AppImage into place: Invalid cross-device link (os error 18)"},
      {"path_emptied",
       {lose_then_fail, {}, {}},
       "cannot move the new AppImage into place: Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    // Every row starts from the same image and mode, whatever the row before it did.
    write_file(image_, "old image");
    ::chmod(image_.c_str(), 0751);
    Status s = update::replace_appimage(image_, "new image", c.steps);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
    EXPECT_EQ(read_file(image_), "old image") << c.name;
    EXPECT_EQ(mode_of(image_), 0751u) << c.name;
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"Velmora.AppImage"}) << c.name;
  }
}

// Should the old image be gone from its path and not go back, the private
// folder keeps the only copy, and the next start leaves it alone.
TEST_F(AppImageReplace, TheOnlyCopyOfTheOldImageIsKept) {
  // The first link gives the old image its second name, and the second link tries to put it back.
  // Only the second is made to fail, which leaves the copy in the private folder as the last one.
  int links = 0;
  update::ReplaceSteps steps{[](const char*, const char* to) {
                               ::unlink(to);
                               errno = EIO;
                               return -1;
                             },
                             [&](const char* from, const char* to) {
                               if (++links == 2) {
                                 errno = EACCES;
                                 return -1;
                               }
                               return ::link(from, to);
                             },
                             {}};
  Status s = update::replace_appimage(image_, "new image", steps);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().find("the old AppImage could not be put back and is kept at "), std::string::npos) << s.error();
  // The message ends with the path, so the text after its last space is taken. This needs a
  // temporary folder whose path has no space in it.
  const std::string kept = s.error().substr(s.error().rfind(' ') + 1);
  EXPECT_EQ(read_file(kept), "old image");

  // Nothing is at the AppImage's path any more, and that is what must stop the clearing from
  // deleting the copy.
  update::remove_interrupted_installs(image_);
  EXPECT_EQ(read_file(kept), "old image");
}

// Images that tell themselves apart when run, large enough to be written in
// several pieces.
std::string script_image(int exit_status, std::size_t size) {
  // The padding follows a `#`, so the shell takes it for a comment however long it is. The letter
  // depends on the status, `d` for 3 and `e` for 4, so old and new bytes differ all the way
  // through. `size` must be larger than the script's two lines, or resize would cut them off; the
  // final newline makes the file one byte longer than `size`.
  std::string image = "#!/bin/sh\nexit " + std::to_string(exit_status) + "\n#";
  image.resize(size, static_cast<char>('a' + exit_status));
  return image + "\n";
}

// A kill at any point of the replacement leaves a whole, runnable AppImage at
// its path, the old one or the new one, and the next start clears what it
// left beside it.
TEST_F(AppImageReplace, AKillAtAnyStepNeverLosesTheAppImage) {
  using Step = update::ReplaceStep;
  const std::string old_image = script_image(3, (5u << 20) + 17);
  // The size has to stay large enough for `NewPartlyWritten` to be reached twice, or the second of
  // those cases would never be stopped.
  const std::string new_image = script_image(4, (9u << 20) + 5);  // three pieces
  struct Case {
    const char* name;
    Step at;
    int nth;  // stop at the nth time the step is reached; 0: never
    // Only a kill after the rename finds the new image at the path; at every earlier step the old
    // one is still there.
    bool replaced;
  } cases[] = {
      {"folder_made", Step::FolderMade, 1, false},
      {"old_linked", Step::OldLinked, 1, false},
      {"first_piece_written", Step::NewPartlyWritten, 1, false},
      {"second_piece_written", Step::NewPartlyWritten, 2, false},
      {"new_written", Step::NewWritten, 1, false},
      {"replaced", Step::Replaced, 1, true},
      {"not_stopped", Step::Replaced, 0, true},
  };
  for (const auto& c : cases) {
    write_file(image_, old_image);
    ::chmod(image_.c_str(), 0751);
    // The replacement runs in a child that kills itself, and the parent then looks at the files as
    // the next start would find them.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      update::ReplaceSteps steps{{}, {}, [&](Step step) {
                                   // The count goes up only when the step matches. For the second
                                   // piece, the first arrival makes `seen` 1 and goes on, the next
                                   // makes it 2 and kills. With `nth` 0 the two are never equal,
                                   // as `seen` is at least 1 when compared. SIGKILL cannot be
                                   // caught, so no destructor or cleanup of the child runs.
                                   if (step == c.at && ++seen == c.nth) ::raise(SIGKILL);
                                 }};
      ::_exit(update::replace_appimage(image_, new_image, steps) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Without this check a case whose step was never reached would pass as an ordinary, finished
    // replacement.
    if (c.nth > 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }

    const std::string& expected = c.replaced ? new_image : old_image;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing images of several
    // megabytes.
    EXPECT_TRUE(read_file(image_) == expected) << c.name << ": the " << (c.replaced ? "new" : "old") << " image, whole";
    EXPECT_EQ(mode_of(image_), 0751u) << c.name;
    // Running the file proves that it is executable and not held open for writing: the old image
    // exits with 3, the new one with 4.
    EXPECT_EQ(run_tool({image_}), c.replaced ? 4 : 3) << c.name;

    // After the clearing, the folder holds the AppImage alone, and its content is compared once
    // more to show that it was left as it was.
    update::remove_interrupted_installs(image_);
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"Velmora.AppImage"}) << c.name;
    EXPECT_TRUE(read_file(image_) == expected) << c.name;
  }
}

// What a start clears beside the AppImage: our own folders holding nothing
// but a replacement's files. Nothing else is touched, and no link is followed.
TEST_F(AppImageReplace, TheStartRemovesOnlyOurInterruptedFolders) {
  const fs::path dir = dir_.path();
  const fs::path outside = dir / "outside";
  fs::create_directory(outside);
  write_file(outside / "new.AppImage", "not ours to remove");
  // Works like the helper of the Debian test, but takes only the part after the fixed prefix. The
  // suffix must have six characters to count as ours, as mkdtemp fills in six.
  auto folder = [&](const std::string& suffix, const std::vector<std::string>& files) {
    fs::path f = dir / (".velmora-update-" + suffix);
    fs::create_directory(f);
    for (const auto& name : files) write_file(f / name, "part");
    return f;
  };
  const fs::path interrupted = folder("a1B2c3", {"new.AppImage"});
  // The folder looks as after a kill before the rename: a partly written new image and a second
  // name for the old one. Removing that name takes away one link only, so the image at its own
  // path must still read the same at the end.
  ASSERT_EQ(::link(image_.c_str(), (interrupted / "current_app.AppImage").c_str()), 0);
  folder("empty1", {});
  folder("aside1", {"current_app.AppImage"});
  std::set<std::string> kept = {"Velmora.AppImage", "outside"};
  auto keep = [&](const fs::path& p) { kept.insert(p.filename().string()); };
  keep(folder("x", {"new.AppImage"}));  // not a name mkdtemp gives
  keep(folder("toolong", {"new.AppImage"}));
  // The extra file is unknown to a replacement, so the folder stays along with the new image in
  // it.
  keep(folder("other1", {"new.AppImage", "notes.txt"}));  // holds something not ours
  // A link in place of the new image: neither it nor the file it points to may go.
  const fs::path inner_link = folder("inlink", {});
  fs::create_symlink(outside / "new.AppImage", inner_link / "new.AppImage");
  keep(inner_link);
  // A link in place of the folder: following it would reach the `new.AppImage` in `outside`.
  fs::create_directory_symlink(outside, dir / ".velmora-update-link01");
  keep(dir / ".velmora-update-link01");
  write_file(dir / ".velmora-update-file01", "a file");
  keep(dir / ".velmora-update-file01");
  // Giving a folder to another user needs root, so this case is tried only then.
  if (::geteuid() == 0) {
    const fs::path foreign = folder("nobody", {"new.AppImage"});
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    keep(foreign);
  }

  // Without an AppImage at its path nothing is removed: a folder may hold the only copy.
  const std::set<std::string> before = names_in(dir);
  // The missing image is named in the same folder, so the leftovers would be found there if its
  // absence were not noticed first. The empty path stands for having no AppImage at all.
  update::remove_interrupted_installs(dir_ / "Missing.AppImage");
  update::remove_interrupted_installs("");
  EXPECT_EQ(names_in(dir), before);

  update::remove_interrupted_installs(image_);
  // The same folders that were passed over above are cleared now that the path given holds an
  // image.
  EXPECT_EQ(names_in(dir), kept);
  EXPECT_EQ(read_file(image_), "old image");
  EXPECT_EQ(names_in(dir / ".velmora-update-other1"), (std::set<std::string>{"new.AppImage", "notes.txt"}));
  EXPECT_EQ(read_file(outside / "new.AppImage"), "not ours to remove");
  EXPECT_TRUE(fs::is_symlink(inner_link / "new.AppImage"));
}

TEST_F(AppImageReplace, RefusesWhatIsNotTheRunningImage) {
  fs::create_directory(dir_.path() / "folder");
  fs::create_symlink(image_, dir_.path() / "link.AppImage");
  // In turn: no path, an empty path, a missing file, a directory, and a link. The link is refused
  // although it points to the real image, since a rename over it would replace the link and leave
  // the image old.
  const std::optional<std::string> cases[] = {std::nullopt, std::string(), dir_ / "missing.AppImage", dir_ / "folder",
                                              dir_ / "link.AppImage"};
  int renames = 0;
  // The one counter covers renames and links alike. The comma operator counts first and then
  // returns the real call's result.
  update::ReplaceSteps steps{[&](const char* from, const char* to) { return ++renames, ::rename(from, to); },
                             [&](const char* from, const char* to) { return ++renames, ::link(from, to); },
                             {}};
  for (const auto& env : cases) {
    Status s = update::install_appimage(bytes_of("new image"), env, steps);
    EXPECT_FALSE(s) << env.value_or("(unset)");
  }
  // Zero shows that the path was refused before either step was tried, and the names below that no
  // private folder stayed behind.
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(read_file(image_), "old image");
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"Velmora.AppImage", "folder", "link.AppImage"}));

  // The same function does install when given the image's real path, here from an archive, so the
  // refusals above are due to the paths. The archive and its member are removed from the folder
  // first, as the package is already in memory.
  write_file(dir_ / "Velmora_0.5.4.AppImage", "from the archive");
  std::string tarball = make_tarball(dir_, {"Velmora_0.5.4.AppImage"});
  fs::remove(dir_.path() / "Velmora_0.5.4.AppImage");
  fs::remove(dir_.path() / "pkg.tar.gz");
  Status s = update::install_appimage(bytes_of(tarball), image_, update::system_steps());
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(read_file(image_), "from the archive");
}

}  // namespace
}  // namespace velmora
