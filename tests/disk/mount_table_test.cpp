// The mount table read once and kept: its lines found by their id, read
// again only when the kernel says a mount changed since. The write guard
// reads it once however many inputs and places it is asked about, and once
// more for a place on a mount made since (in a child process with a mount
// namespace of its own, as root, so the mount goes with it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "disk/write_guard.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/source_text.h"
#include "tests/support/test_support.h"

namespace {

TEST(MountTable, LinesGivenAreFoundByTheirIdAndNeverRead) {
  std::vector<host_mount> lines;
  parse_mountinfo(
      "900000007 1 0:250 / /mnt/a rw - tmpfs tmpfs rw\n"
      "900000009 900000007 0:251 / /mnt/a/b rw - tmpfs tmpfs rw\n",
      lines);
  const mount_table table(lines);
  const struct {
    ulong64 id;
    const char* mount_point;  // nullptr: no line
  } cases[] = {{900000007, "/mnt/a"}, {900000009, "/mnt/a/b"}, {900000008, nullptr}, {0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const host_mount* found = table.with_id(c.id);
    if (!c.mount_point) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_mount_point, c.mount_point);
  }
  EXPECT_EQ(table.readings(), 0u);
  mount_table given(lines);
  EXPECT_FALSE(given.refresh());
  EXPECT_EQ(given.readings(), 0u);
}

// Three hundred inputs and the places asked about, many times: one reading.
TEST(MountTable, TheGuardReadsItOnceForEveryInputAndPlace) {
  const std::string dir = std::filesystem::canonical(nesk_test::make_temp_dir("mount_table")).string();
  write_guard guard;
  for (int i = 0; i < 300; ++i) {
    const std::string file = dir + "/input" + std::to_string(i);
    std::ofstream(file) << "an input\n";
    guard.add_input("-vmdk", file);
  }
  EXPECT_EQ(guard.inputs().size(), 300u);
  const int folder = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < 50; ++i) {
    std::string refusal;
    EXPECT_TRUE(guard.allows_folder(folder, "the folder", refusal)) << refusal;
  }
  ::close(folder);
  // A mount point of "-partition" is looked up in the guard's table, as
  // the walker and its engine ask it, however often.
  for (int i = 0; i < 3; ++i) {
    std::string device, why;
    mounted_volume_device("/", guard.mounts(), device, why);
  }
  EXPECT_EQ(guard.mount_table_readings(), 1u);
  mount_table table;
  EXPECT_FALSE(table.lines().empty());
  EXPECT_FALSE(table.refresh());
  EXPECT_EQ(table.readings(), 1u);
  std::filesystem::remove_all(dir);
}

// A mount made after the table was read: read again once, and the new
// mount's line is there.
TEST(MountTable, AMountMadeSinceIsReadAgainOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const std::string dir = std::filesystem::canonical(nesk_test::make_temp_dir("mount_table")).string();
  nesk_test::in_own_mount_namespace([&] {
    write_guard guard;
    mount_table table;
    EXPECT_FALSE(table.refresh());
    const std::string point = dir + "/m";
    ::mkdir(point.c_str(), 0755);
    EXPECT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k"), 0);
    const int folder = ::open(point.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ulong64 id = 0;
    EXPECT_TRUE(folder >= 0 && descriptor_mount_id(folder, id));
    EXPECT_EQ(table.with_id(id), nullptr);
    EXPECT_TRUE(table.refresh());
    const host_mount* line = table.with_id(id);
    EXPECT_NE(line, nullptr);
    if (line) {
      EXPECT_EQ(line->m_mount_point, point);
    }
    EXPECT_FALSE(table.refresh());
    EXPECT_EQ(table.readings(), 2u);
    for (int i = 0; i < 3; ++i) {
      std::string refusal;
      EXPECT_TRUE(guard.allows_folder(folder, "the tmpfs", refusal)) << refusal;
    }
    EXPECT_EQ(guard.mount_table_readings(), 2u);
    ::close(folder);
    ::umount(point.c_str());
  });
  std::filesystem::remove_all(dir);
}

// The process's mount table is opened by mount_table alone: no other
// product source names its file in code.
TEST(MountTable, NoProductFileButTheTableOpensTheMountTable) {
  const std::string root = NESK_SOURCE_DIR;
  const std::vector<std::string> sources = nesk_test::product_sources(root);
  ASSERT_GT(sources.size(), 100u) << "the product's sources were not found under " << root;
  std::string roads;
  for (const std::string& path : sources) {
    std::vector<std::pair<size_t, std::string>> literals;
    const std::string text = nesk_test::file_text(root + "/" + path);
    nesk_test::code_only(text, literals);
    for (const auto& [at, literal] : literals)
      if (literal.find("/proc/") == 0 && literal.find("mount") != std::string::npos && path != "disk/mount_table.cpp")
        roads += "\n  " + path + ":" + std::to_string(nesk_test::line_of(text, at)) + " \"" + literal + "\"";
  }
  EXPECT_TRUE(roads.empty()) << "the mount table is read by mount_table (disk/mount_table.h), once a run:" << roads;
}

}  // namespace
