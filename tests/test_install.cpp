// make install's rules, into a scratch DESTDIR: the files land where desktops look, the entry
// validates and the file type maps ".nes" to the entry's MIME type.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Install, DestdirGetsTheProgramDemoEntryIconAndFileType) {
  const fs::path dest =
      fs::temp_directory_path() / ("korvalune-install-" + std::to_string(getpid()));
  fs::remove_all(dest);
  ASSERT_EQ(Shell("DESTDIR='" + dest.string() +
                  "' cmake --install '" KORVALUNE_BUILD_DIR "' --prefix /opt/kv > /dev/null"),
            0);
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dest))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dest).string());
  const std::set<std::string> expected = {
      "opt/kv/bin/korvalune",
      "opt/kv/bin/korvalune-headless",
      "opt/kv/share/korvalune/demo.nes",
      "opt/kv/share/applications/korvalune.desktop",
      "opt/kv/share/icons/hicolor/scalable/apps/korvalune.svg",
      "opt/kv/share/mime/packages/korvalune.xml",
  };
  EXPECT_EQ(files, expected);
  const fs::path share = dest / "opt/kv/share";
  EXPECT_EQ(
      Shell("desktop-file-validate '" + (share / "applications/korvalune.desktop").string() + "'"),
      0);
  const std::string entry = Slurp(share / "applications/korvalune.desktop");
  EXPECT_NE(entry.find("MimeType=application/x-nes-rom;"), std::string::npos);
  EXPECT_NE(entry.find("Exec=korvalune %f"), std::string::npos);
  EXPECT_NE(Slurp(share / "icons/hicolor/scalable/apps/korvalune.svg").find("<svg"),
            std::string::npos);
  // The database a file manager reads, built from our package file alone.
  ASSERT_EQ(Shell("update-mime-database '" + (share / "mime").string() + "' > /dev/null 2>&1"), 0);
  EXPECT_NE(Slurp(share / "mime/globs2").find("application/x-nes-rom:*.nes"), std::string::npos);
  EXPECT_EQ(Shell("'" + (dest / "opt/kv/bin/korvalune").string() + "' --version > /dev/null"), 0);
  fs::remove_all(dest);
}

}  // namespace
