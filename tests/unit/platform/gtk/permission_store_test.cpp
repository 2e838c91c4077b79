#include "platform/gtk/browser/permissions/permission_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace vorlena::platform::gtk {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

class PermissionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("desk-permissions-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "permissions.json";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  fs::path file_;
};

TEST(PermissionSite, IsThePagesOrigin) {
  EXPECT_EQ(permission_site("https://app.vorlena.com/inbox?x=1#y"), "https://app.vorlena.com");
  EXPECT_EQ(permission_site("http://127.0.0.1:8080/page"), "http://127.0.0.1:8080");
  EXPECT_EQ(permission_site("https://APP.vorlena.com:443/"), "https://app.vorlena.com");
  EXPECT_EQ(permission_site("data:text/html,hi"), std::nullopt);
  EXPECT_EQ(permission_site("about:blank"), std::nullopt);
  EXPECT_EQ(permission_site("not a url"), std::nullopt);
}

TEST(PermissionsFile, WritesTheDocumentedShapeAndReadsItBack) {
  SiteAnswers answers;
  answers["https://app.vorlena.com"][SitePermission::Notifications] = PermissionAnswer::Allow;
  answers["https://app.vorlena.com"][SitePermission::Geolocation] = PermissionAnswer::Deny;
  answers["http://127.0.0.1:8080"][SitePermission::Camera] = PermissionAnswer::Allow;
  answers["http://127.0.0.1:8080"][SitePermission::MultipleDownloads] = PermissionAnswer::Deny;
  answers["http://127.0.0.1:8080"][PermissionKey::open_link("mailto")] = PermissionAnswer::Allow;
  answers["http://127.0.0.1:8080"][PermissionKey::open_link("tel")] = PermissionAnswer::Deny;
  const std::string text = permissions_file_text(answers);
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(R"({"version": 1, "sites": {
      "https://app.vorlena.com": {"notifications": "allow", "geolocation": "deny"},
      "http://127.0.0.1:8080": {"camera": "allow", "multiple-downloads": "deny",
                                "open-link:mailto": "allow", "open-link:tel": "deny"}}})"));
  auto back = parse_permissions_file(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, answers);
}

TEST(PermissionsFile, SkipsWhatANewerProgramAddsAndRefusesWhatIsNotTheFile) {
  auto newer = parse_permissions_file(R"({"version": 1, "sites": {"https://a.example": {
      "notifications": "allow", "teleport": "allow", "camera": "ask", "microphone": 3,
      "open-link": "allow", "open-link:": "allow", "open-link:Mailto": "allow", "open-link:x y": "allow",
      "open-link:web+app": "deny"}}, "extra": true})");
  ASSERT_TRUE(newer) << newer.error().message;
  SiteAnswers expected;
  expected["https://a.example"][SitePermission::Notifications] = PermissionAnswer::Allow;
  expected["https://a.example"][PermissionKey::open_link("web+app")] = PermissionAnswer::Deny;
  EXPECT_EQ(*newer, expected) << "an open-link answer names a scheme as a parsed URL writes it";

  for (const char* bad :
       {"", "[]", "{", R"({"sites": {}})", R"({"version": 2, "sites": {}})", R"({"version": 1, "sites": []})",
        R"({"version": 1, "sites": {"https://a.example": "allow"}})"}) {
    EXPECT_FALSE(parse_permissions_file(bad)) << bad;
  }
}

TEST_F(PermissionStoreTest, AnswersSurviveAReopen) {
  {
    PermissionStore store(file_);
    EXPECT_EQ(store.load_error(), std::nullopt) << "no file yet is an empty store";
    EXPECT_EQ(store.answer("https://a.example", SitePermission::Notifications), std::nullopt);
    ASSERT_TRUE(store.remember("https://a.example", SitePermission::Notifications, PermissionAnswer::Allow));
    ASSERT_TRUE(store.remember("https://b.example", SitePermission::Notifications, PermissionAnswer::Deny));
    ASSERT_TRUE(store.remember("https://a.example", SitePermission::Geolocation, PermissionAnswer::Deny));
  }
  PermissionStore reopened(file_);
  EXPECT_EQ(reopened.answer("https://a.example", SitePermission::Notifications), PermissionAnswer::Allow);
  EXPECT_EQ(reopened.answer("https://a.example", SitePermission::Geolocation), PermissionAnswer::Deny);
  EXPECT_EQ(reopened.answer("https://b.example", SitePermission::Geolocation), std::nullopt);
  EXPECT_EQ(reopened.sites(SitePermission::Notifications, PermissionAnswer::Allow),
            std::vector<std::string>{"https://a.example"});
  EXPECT_EQ(reopened.sites(SitePermission::Notifications, PermissionAnswer::Deny),
            std::vector<std::string>{"https://b.example"});
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
      << "no temporary file is left beside it";
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PermissionStoreTest, AnUnreadableFileIsKeptAsideNotWrittenOver) {
  write(file_, "{not json");
  PermissionStore store(file_);
  ASSERT_TRUE(store.load_error());
  EXPECT_NE(store.load_error()->find("permissions.json was not read"), std::string::npos) << *store.load_error();
  EXPECT_EQ(read(file_), "{not json") << "reading alone changes nothing";
  ASSERT_TRUE(store.remember("https://a.example", SitePermission::Camera, PermissionAnswer::Allow));
  EXPECT_EQ(read(folder_ / "permissions.json.unreadable"), "{not json");
  EXPECT_EQ(PermissionStore(file_).answer("https://a.example", SitePermission::Camera), PermissionAnswer::Allow);
}

TEST_F(PermissionStoreTest, AFailedWriteIsAnErrorAndTheAnswerHoldsForThisRun) {
  write(folder_ / "blocker", "a file where the folder should be");
  PermissionStore store(folder_ / "blocker" / "permissions.json");
  auto saved = store.remember("https://a.example", SitePermission::Microphone, PermissionAnswer::Deny);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("could not write"), std::string::npos) << saved.error().message;
  EXPECT_EQ(store.answer("https://a.example", SitePermission::Microphone), PermissionAnswer::Deny);
  EXPECT_EQ(read(folder_ / "blocker"), "a file where the folder should be");
}

TEST_F(PermissionStoreTest, AReplacementThatCannotTakeTheFilesPlaceLeavesNothingBehind) {
  fs::create_directories(file_ / "inside");  // a folder where the file should be: the rename fails
  auto written = replace_file_atomically(file_, "{}");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("could not write"), std::string::npos) << written.error().message;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
      << "no temporary file is left beside it";
  EXPECT_TRUE(fs::is_directory(file_ / "inside"));
}

}  // namespace
}  // namespace vorlena::platform::gtk
