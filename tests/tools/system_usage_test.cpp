/*
 * Tests the system usage probes against temporary folders. disk_space asks the disk of a path or
 * of its nearest existing parent. path_size adds up the regular files below a path without
 * following links. collect_system_usage combines these with memory, CPU and core counts into one
 * snapshot of a data folder, including pellark.sqlite3 with its -wal and -shm files.
 */
#include "tools/system_usage.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/temp_dir.hpp"

namespace pellark {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

void write_file_of_size(const fs::path& path, std::size_t n) {
  std::ofstream(path, std::ios::binary) << std::string(n, 'x');
}

// The disk is asked of the folder (or its nearest existing parent), never
// looked up in the mount table, which a chroot may not list its root in.
TEST(SystemUsage, DiskSpaceOfTheFolderOrItsNearestExistingParent) {
  TempDir dir;
  struct statvfs expected {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &expected), 0);
  // The total that disk_space must report is blocks times fragment size; for example, 1000000
  // blocks of 4096 bytes is 4096000000 bytes.
  const std::uint64_t total = static_cast<std::uint64_t>(expected.f_blocks) * expected.f_frsize;
  ASSERT_GT(total, 0u);
  write_file_of_size(dir.path() / "a-file", 1);
  // An existing folder, a missing chain of folders below it, and a path under a regular file all
  // resolve to the temporary folder's disk.
  for (const fs::path& path : {dir.path(), dir.path() / "not" / "yet" / "there", dir.path() / "a-file" / "below"}) {
    const DiskSpace disk = disk_space(path);
    EXPECT_EQ(disk.total, total) << path;
    EXPECT_GT(disk.available, 0u) << path;
    EXPECT_LE(disk.available, disk.total) << path;
  }
  // A relative path is taken from the working folder.
  EXPECT_GT(disk_space("relative/data").total, 0u);
}

TEST(SystemUsage, PathSizeCountsFilesAndNeverFollowsLinks) {
  TempDir dir;
  fs::path root = dir.path() / "root";
  fs::create_directories(root / "a" / "b");
  write_file_of_size(root / "one", 100);
  write_file_of_size(root / "a" / "two", 20);
  write_file_of_size(root / "a" / "b" / "three", 3);
  fs::path big = dir.path() / "big";
  fs::create_directory(big);
  write_file_of_size(big / "large", 50000);
  fs::create_directory_symlink(big, root / "link-to-big");
  fs::create_symlink(root / "one", root / "link-to-file");
  // A link back to root makes a cycle that following directory links would walk without end.
  fs::create_directory_symlink(root, root / "a" / "cycle");
  // Only the three regular files count: 100 + 20 + 3 = 123. The 50000-byte file behind link-to-big
  // and the file behind link-to-file are left out.
  EXPECT_EQ(path_size(root), 123u);
  EXPECT_EQ(path_size(root / "one"), 100u);
  // A link given as the root is not followed either, so it measures 0.
  EXPECT_EQ(path_size(root / "link-to-big"), 0u);
  EXPECT_EQ(path_size(dir.path() / "missing"), 0u);
}

TEST(SystemUsage, SnapshotOfAFolder) {
  TempDir dir;
  write_file_of_size(dir.path() / "pellark.sqlite3", 4096);
  write_file_of_size(dir.path() / "pellark.sqlite3-wal", 1000);
  write_file_of_size(dir.path() / "pellark.sqlite3-shm", 32);
  write_file_of_size(dir.path() / "other.bin", 7);

  auto started = std::chrono::steady_clock::now();
  auto usage = collect_system_usage(dir.path());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  ASSERT_TRUE(usage.ok()) << usage.error();
  // The database counts pellark.sqlite3 with its -wal and -shm files, 5128 bytes here; other.bin
  // adds only to the folder's total of 5135.
  EXPECT_EQ(usage->localDatabaseBytes, 4096u + 1000u + 32u);
  EXPECT_EQ(usage->appDataBytes, 4096u + 1000u + 32u + 7u);
  EXPECT_GT(usage->processMemoryBytes, 0u);
  EXPECT_GT(usage->systemMemoryTotalBytes, usage->processMemoryBytes);
  EXPECT_GT(usage->systemMemoryUsedBytes, 0u);
  EXPECT_LE(usage->systemMemoryUsedBytes, usage->systemMemoryTotalBytes);
  EXPECT_GE(usage->processCpuPercent, 0.0f);
  EXPECT_GT(usage->diskTotalBytes, 0u);
  EXPECT_LE(usage->diskAvailableBytes, usage->diskTotalBytes);

  // The expected core count is the number that nproc prints.
  FILE* nproc = popen("nproc", "r");
  ASSERT_NE(nproc, nullptr);
  unsigned long long cpus = 0;
  EXPECT_EQ(fscanf(nproc, "%llu", &cpus), 1);
  pclose(nproc);
  EXPECT_EQ(usage->logicalCpuCount, cpus);

  // Only the database file itself: its size alone.
  fs::remove(dir.path() / "pellark.sqlite3-wal");
  fs::remove(dir.path() / "pellark.sqlite3-shm");
  EXPECT_EQ(collect_system_usage(dir.path())->localDatabaseBytes, 4096u);

  // A folder that does not exist measures 0 and still answers.
  auto missing = collect_system_usage(dir.path() / "not-there");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->localDatabaseBytes, 0u);
  EXPECT_EQ(missing->appDataBytes, 0u);
  EXPECT_GT(missing->diskTotalBytes, 0u);  // still on the disk of its parent folders
}

}  // namespace
}  // namespace pellark
