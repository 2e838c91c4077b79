#include "platform/gtk/browser/downloads/download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vorlena::platform::gtk {
namespace {

TEST(DownloadNames, SuggestedNamesNeverLeaveTheFolder) {
  struct Case {
    const char* suggested;
    const char* kept;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"a/b/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"   ", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {"bad\xff"
       "byte.txt",
       "bad\xef\xbf\xbd"
       "byte.txt"},
      {"informe año.pdf", "informe año.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.kept) << c.suggested;
  }
}

TEST(DownloadNames, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
  const std::string long_stem(300, 'x');
  const std::string cut = safe_download_name(long_stem + ".tar.gz");
  EXPECT_EQ(cut.size(), kLongestDownloadName);
  EXPECT_EQ(cut.substr(cut.size() - 7), ".tar.gz");

  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "é";  // two bytes each
  const std::string cut_accented = safe_download_name(accented + "x.txt");
  EXPECT_LE(cut_accented.size(), kLongestDownloadName);
  EXPECT_EQ(cut_accented.substr(cut_accented.size() - 4), ".txt");
  EXPECT_EQ((cut_accented.size() - 4) % 2, 0u) << "no character is split";
}

TEST(DownloadNames, NumbersGoBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* numbered;
  };
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"data.tar.gz", 2, "data (2).tar.gz"},
      {"README", 3, "README (3)"},
      {"Report v1.2 final", 1, "Report v1.2 final (1)"},
      {"archive.tar", 1, "archive (1).tar"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.numbered) << c.name;
}

TEST(DownloadNames, UnusedNameTakesTheFirstFreeNumber) {
  const std::set<std::string> folder = {"report.pdf", "report (1).pdf", "report (3).pdf"};
  auto taken = [&](const std::string& name) { return folder.count(name) > 0; };
  EXPECT_EQ(unused_name("report.pdf", taken), "report (2).pdf");
  EXPECT_EQ(unused_name("other.pdf", taken), "other.pdf");
}

TEST(DownloadNames, FolderIsTheDesktopsElseDownloadsAtHome) {
  EXPECT_EQ(download_folder(std::filesystem::path("/home/ana/Descargas"), "/home/ana"), "/home/ana/Descargas");
  EXPECT_EQ(download_folder(std::nullopt, "/home/ana"), "/home/ana/Downloads");
  EXPECT_EQ(download_folder(std::filesystem::path(), "/home/ana"), "/home/ana/Downloads");
}

}  // namespace
}  // namespace vorlena::platform::gtk
