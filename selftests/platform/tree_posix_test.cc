// Trees on POSIX: what the copy of a home lists and never opens (FIFOs,
// sockets), the owner's execute bit, and the modes of what it makes.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "selftests/platform/files_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::join_path;
using platform_test::Files;

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A FIFO with no writer would hang a reader for good: it is listed, never
// opened; so is a socket. Everything made is owner-only.
TEST_F(Files, CopyListsWhatIsNotAFileAndNeverWaits) {
  const std::string home = at("home");
  ASSERT_TRUE(platform::create_dir(home).ok());
  ASSERT_EQ(::mkfifo(join_path(home, "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = join_path(home, "sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(sock);
  ASSERT_TRUE(platform::write_file(join_path(home, "tool"), "#!/bin/sh\n").ok());
  ASSERT_EQ(::chmod(join_path(home, "tool").c_str(), 0755), 0);
  ASSERT_TRUE(platform::write_file(join_path(home, "data"), "d").ok());
  ASSERT_EQ(::chmod(join_path(home, "data").c_str(), 0644), 0);
  ASSERT_TRUE(platform::create_dir(join_path(home, "open")).ok());
  ASSERT_EQ(::chmod(join_path(home, "open").c_str(), 0777), 0);

  auto records = platform::OwnedDir::create(at("records"));
  ASSERT_TRUE(records.ok()) << records.error().describe();
  auto copied = platform::copy_tree(home, records.value(), "home", {1 << 20, 100});
  ASSERT_TRUE(copied.ok()) << copied.error().describe();
  std::vector<std::string> left;
  for (const auto& entry : copied.value().not_copied) left.push_back(entry.path + ": " + entry.why);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"fifo: a FIFO", "sock: a socket"}));
  const std::string copy = join_path(at("records"), "home");
  EXPECT_EQ(mode_of(at("records")), 0700u);
  EXPECT_EQ(mode_of(copy), 0700u);
  EXPECT_EQ(mode_of(join_path(copy, "tool")), 0700u);
  EXPECT_EQ(mode_of(join_path(copy, "data")), 0600u);
  EXPECT_EQ(mode_of(join_path(copy, "open")), 0700u);
  auto run = records.value().create_dir("1");
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run.value().write_new_file("f", "x").ok());
  EXPECT_EQ(mode_of(join_path(run.value().path(), "f")), 0600u);
}

}  // namespace
