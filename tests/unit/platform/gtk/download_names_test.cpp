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

TEST(DownloadNames, HostileNamesComeOutVisibleAndNotHidden) {
  struct Case {
    const char* suggested;
    const char* kept;
  };
  const Case cases[] = {
      // Leading dots and spaces, in any order, until none is left.
      {". .bashrc", "bashrc"},
      {" . . .profile", "profile"},
      {".. ..", "download"},
      {"...config", "config"},
      // Format characters that hide what a name is go.
      {"Factura\u202Efdp.exe", "Facturafdp.exe"},                  // right-to-left override
      {"report\u2066.pdf\u2069.sh", "report.pdf.sh"},            // isolates
      {"in\u200Bvisible\u200D.txt", "invisible.txt"},            // zero-width space and joiner
      {"\uFEFFbom.txt", "bom.txt"},                                // byte-order mark
      {"\u200B.bashrc", "bashrc"},                                 // a hidden file behind an invisible one
      {".\u202E.bashrc", "bashrc"},
      {"\u2060\u2061", "download"},                               // nothing visible at all
      // C1 controls become "_" like the C0 ones.
      {"a\u0085b\u009bc.txt", "a_b_c.txt"},
      // Not format characters: letters of other scripts stay.
      {"\u062A\u0642\u0631\u064A\u0631.pdf", "\u062A\u0642\u0631\u064A\u0631.pdf"},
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
  EXPECT_EQ(unused_name("report.pdf", taken, "tag"), "report (2).pdf");
  EXPECT_EQ(unused_name("other.pdf", taken, "tag"), "other.pdf");
}

TEST(DownloadNames, UnusedNameLooksAtABoundedNumberOfNames) {
  // A folder that holds every numbered name: the search stops after the
  // numbers and the tag, however many files the folder holds.
  std::set<std::string> asked;
  auto numbered_taken = [&](const std::string& name) {
    asked.insert(name);
    return name.find("(tag)") == std::string::npos;
  };
  EXPECT_EQ(unused_name("data.tar.gz", numbered_taken, "tag"), "data (tag).tar.gz");
  EXPECT_EQ(asked.size(), kMostNumbered + 2);
  EXPECT_TRUE(asked.count("data (100).tar.gz"));

  unsigned checks = 0;
  auto all_taken = [&](const std::string&) { return ++checks, true; };
  EXPECT_EQ(unused_name("report.pdf", all_taken, "tag"), std::nullopt);
  EXPECT_EQ(checks, kMostNumbered + 2);
}

TEST(DownloadNames, FilesThatRunCodeWhenOpenedAreToldByTheirExtension) {
  struct Case {
    const char* name;
    bool runs_code;
  };
  const Case cases[] = {
      {"setup.exe", true},      {"SETUP.EXE", true},        {"install.msi", true},  {"run.bat", true},
      {"x.cmd", true},          {"x.com", true},            {"x.scr", true},        {"x.ps1", true},
      {"x.vbs", true},          {"x.js", true},             {"x.jar", true},        {"x.sh", true},
      {"x.run", true},          {"Tool.AppImage", true},    {"x.desktop", true},    {"x.deb", true},
      {"x.rpm", true},          {"report.pdf", false},      {"photo.jpeg", false},  {"notes.txt", false},
      {"archive.tar.gz", false}, {"exe", false},            {"file.", false},       {"report.pdf.exe", true},
      {"script.sh.txt", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(runs_code_when_opened(c.name), c.runs_code) << c.name;
}

TEST(DownloadNames, FolderIsTheDesktopsElseDownloadsAtHome) {
  EXPECT_EQ(download_folder(std::filesystem::path("/home/ana/Descargas"), "/home/ana"), "/home/ana/Descargas");
  EXPECT_EQ(download_folder(std::nullopt, "/home/ana"), "/home/ana/Downloads");
  EXPECT_EQ(download_folder(std::filesystem::path(), "/home/ana"), "/home/ana/Downloads");
}

}  // namespace
}  // namespace vorlena::platform::gtk
