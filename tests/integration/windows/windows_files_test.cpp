// The Windows file and process behaviours the product leans on, in a real Windows process
// (Wine in CI): where the per-user state lives, a replace while another program reads the
// file, the instance lock seen from a second process, and names that reach the 260-character
// path limit.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <windows.h>

#include "engine/mychron_downloader.h"
#include "engine/support/instance_lock.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/state_dirs.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Wine runs on Linux and answers for Windows only as far as it implements it.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Another program holding the file open, with the sharing it chose.
struct OpenHandle {
  OpenHandle(const fs::path& p, DWORD share)
      : h(CreateFileW(p.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~OpenHandle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  std::string read_all() const {
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    std::string out(4096, '\0');
    DWORD n = 0;
    if (!ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr)) return "<error>";
    out.resize(n);
    return out;
  }
  HANDLE h;
};

TEST(WindowsStateFolder, LivesUnderAppData) {
  test::TempHome home;  // points APPDATA at a fresh folder
  const auto expected = home.path() / "AppData" / "ZEK";
  EXPECT_EQ(platform::user_state_dir(), expected);
  // The engine's own folder is the same one and is made on first use.
  EXPECT_EQ(MychronDownloader::zek_appdata_dir(), expected);
  EXPECT_TRUE(fs::is_directory(expected));
}

// Another program holding the file open, whatever sharing it chose, blocks a replace: the
// writer retries for about a second, then gives up cleanly.
class WindowsReplaceUnderAReader : public ::testing::TestWithParam<DWORD> {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::atomic_write_file(target, "old")); }
  test::TempDir dir;
  fs::path target = dir.path() / "config.json";
};

TEST_P(WindowsReplaceUnderAReader, AReaderThatStaysLeavesTheOldFileAndNoTemporary) {
  OpenHandle reader(target, GetParam());
  ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
  auto status = platform::atomic_write_file(target, "new");
  EXPECT_FALSE(status);
  EXPECT_TRUE(status.permission_denied) << status.error;
  EXPECT_EQ(reader.read_all(), "old");
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "config.json.tmp"));
}

TEST_P(WindowsReplaceUnderAReader, AReaderThatLetsGoWithinTheRetriesIsWaitedFor) {
  auto reader = std::make_unique<OpenHandle>(target, GetParam());
  ASSERT_NE(reader->h, INVALID_HANDLE_VALUE);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.reset();
  });
  auto status = platform::atomic_write_file(target, "new");
  closer.join();
  ASSERT_TRUE(status) << status.error;
  EXPECT_EQ(slurp(target), "new");
}

// What a plain C runtime fopen asks for, and what sync clients and viewers ask for.
INSTANTIATE_TEST_SUITE_P(Sharing, WindowsReplaceUnderAReader,
                         ::testing::Values(DWORD{FILE_SHARE_READ},
                                           DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                 FILE_SHARE_DELETE}));

// The second process of the process tests: this same binary, told by the environment what to
// do ("lock:<folder>" tries the instance lock there and prints what it got, "chatty" writes
// more than a pipe holds, "sleep" outlives any limit).
TEST(WindowsSecondCopy, DoesWhatItIsTold) {
  const char* job = std::getenv("ZEK_TEST_CHILD");
  if (!job || !*job) GTEST_SKIP() << "only run as the second process of the process tests";
  std::string what = job;
  if (what.starts_with("lock:")) {
    InstanceLock lock{fs::path(what.substr(5))};
    std::printf("lock=%s\n", lock.acquire() ? "acquired" : "refused");
    std::fflush(stdout);
    lock.release();
  } else if (what == "chatty") {
    std::string line(999, 'x');
    for (int i = 0; i < 300; ++i) std::printf("%s\n", line.c_str());
  } else if (what == "sleep") {
    Sleep(30000);
  }
}

platform::ProcessResult second_copy(const std::string& job, std::chrono::milliseconds limit) {
  EXPECT_TRUE(platform::set_process_env("ZEK_TEST_CHILD", job));
  auto self = ::testing::internal::GetArgvs().front();
  auto r = platform::run_process({self, "--gtest_filter=WindowsSecondCopy.*"}, limit);
  platform::set_process_env("ZEK_TEST_CHILD", "");
  return r;
}

std::string second_copy_answer(const fs::path& state_dir) {
  auto r = second_copy("lock:" + state_dir.string(), seconds(60));
  EXPECT_TRUE(r.ok()) << r.output;
  auto at = r.output.find("lock=");
  if (at == std::string::npos) return "<no answer>";
  auto end = r.output.find_first_of("\r\n", at);
  return r.output.substr(at + 5, end == std::string::npos ? end : end - at - 5);
}

TEST(WindowsProcess, CapturesMoreThanAPipeHoldsAndKillsAChildPastItsLimit) {
  auto chatty = second_copy("chatty", seconds(60));
  ASSERT_TRUE(chatty.ok());
  EXPECT_GE(chatty.output.size(), 300u * 1000u);

  auto t0 = std::chrono::steady_clock::now();
  auto sleepy = second_copy("sleep", std::chrono::milliseconds(1500));
  EXPECT_TRUE(sleepy.started);
  EXPECT_TRUE(sleepy.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, seconds(15));

  EXPECT_FALSE(platform::run_process({"zek-no-such-program-anywhere"}, seconds(5)).started);
}

TEST(WindowsInstanceLock, ASecondProcessIsRefusedUntilTheFirstLetsGo) {
  test::TempDir dir;
  InstanceLock lock(dir.path());
  ASSERT_TRUE(lock.acquire());
  EXPECT_EQ(second_copy_answer(dir.path()), "refused");
  lock.release();
  EXPECT_EQ(second_copy_answer(dir.path()), "acquired");
}

TEST(WindowsLongPaths, AFileWhosePathPassesTheLimitIsWrittenReplacedAndLocked) {
  test::TempDir dir;
  // The folder stays under the 248 characters a folder may have; the file's full path passes
  // 260, so every file call on it needs the extended-length form.
  std::size_t room = 240 - dir.path().native().size();
  auto folder = dir.path() / std::string(room / 2, 'd') / std::string(room / 2 - 2, 'e');
  ASSERT_LT(folder.native().size(), 248u);
  auto target = folder / (std::string(60, 'f') + ".xrk");
  ASSERT_GT(target.native().size(), 260u);
  std::error_code ec;
  fs::create_directories(folder, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(platform::atomic_write_file(target, "one"));
  auto status = platform::atomic_write_file(target, "two");
  ASSERT_TRUE(status) << status.error;
  EXPECT_EQ(slurp(target), "two");
  platform::FileLock lock;
  EXPECT_EQ(lock.try_lock(folder / (std::string(60, 'l') + ".lock")),
            platform::FileLock::Outcome::locked)
      << lock.error();
  if (under_wine())
    std::printf("note: Wine does not enforce the 260-character limit, so this passes there "
                "with or without the extended-length form\n");
}

}  // namespace
}  // namespace zek
