// The scans of a volume's bytes for FILE records look at the run's stop
// as they go: on a sparse volume of 256 GiB made in the test's folder, a
// stop that comes once a gigabyte has been read ends each scan there, with
// false and nothing kept, far short of the volume's end (which the uncut
// scan reads whole).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "disk/raw_disk_io.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/support/sparse_volume.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "walk/carved_record.h"

namespace {

const unsigned long long GIB = 1ull << 30;
const unsigned long long VOLUME_BYTES = 256 * GIB;

// The bytes this process has read so far, by any call that reads.
unsigned long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string name;
  unsigned long long value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

// Clears running once this process has read at least after bytes more
// than when it was made, or when it goes.
class stop_after_reading {
 public:
  stop_after_reading(std::atomic<bool>& running, unsigned long long after)
      : m_thread([this, &running, start = bytes_read(), after] {
          while (!m_done && bytes_read() - start < after) ::usleep(1000);
          running = false;
        }) {}
  ~stop_after_reading() {
    m_done = true;
    m_thread.join();
  }
  stop_after_reading(const stop_after_reading&) = delete;
  stop_after_reading& operator=(const stop_after_reading&) = delete;

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

class ScanStop : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("scan_stop");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  // A fresh NTFS volume of VOLUME_BYTES, sparse, whose $MFT slot 20 holds
  // no FILE record (its signature wiped): the copy of the $MFT searches the
  // volume for one. Its record 0 into record_0.
  bool make_volume(const std::string& path, std::string& record_0, std::string& why) {
    if (!nesk_test::make_sparse_volume(path, VOLUME_BYTES, why)) return false;
    why = "the volume's boot sector and $MFT";
    return nesk_test::wipe_mft_slot(path, 20, record_0);
  }

  std::string m_dir;
};

TEST_F(ScanStop, EachScanEndsAtTheStop) {
  const std::string image = m_dir + "/volume.img", records = m_dir + "/records.mft";
  std::string record_0, why;
  if (!make_volume(image, record_0, why)) GTEST_SKIP() << "no sparse NTFS volume can be made here: " << why;
  // A file of records as long as the volume: record 0 at its start, then
  // nothing.
  { std::ofstream(records, std::ios::binary) << record_0; }
  std::filesystem::resize_file(records, VOLUME_BYTES);

  const struct {
    const char* what;
    std::function<bool(const std::atomic<bool>&)> scan;
  } scans[] = {
      {"the copy of the $MFT (-regen_mft)",
       [&](const std::atomic<bool>& running) {
         CNtfs* raw = nullptr;
         if (!open_ntfs_from_source(utf8_to_wide(image), 0, raw)) return true;
         std::unique_ptr<CNtfs> volume(raw);
         const bool loaded = volume->load_mft_copy(0, &running);
         EXPECT_TRUE(volume->m_memory_mft.empty());
         return loaded;
       }},
      {"the rebuilt $MFT image",
       [&](const std::atomic<bool>& running) {
         RAW_DISK_IO reader(image);
         cmd_params options(0, false);
         options.m_progress = false;
         options.m_running = &running;
         byte_array out;
         return rebuild_mft_image(out, &reader, 0, &options);
       }},
      {"the volume scan of the store",
       [&](const std::atomic<bool>& running) {
         _inode_collection store;
         store.m_running = &running;
         return store.open_and_scan_image(image, false, nullptr, nullptr, nullptr);
       }},
      {"the scan of a file of records",
       [&](const std::atomic<bool>& running) {
         _inode_collection store;
         store.m_running = &running;
         return store.open_and_scan_mft_file(records, false, nullptr, nullptr);
       }},
  };
  for (const auto& s : scans) {
    SCOPED_TRACE(s.what);
    std::atomic<bool> running{true};
    const unsigned long long before = bytes_read();
    bool done = false;
    {
      stop_after_reading stop(running, GIB);
      done = s.scan(running);
    }
    const unsigned long long read = bytes_read() - before;
    EXPECT_FALSE(done);
    EXPECT_GE(read, GIB);
    EXPECT_LT(read, VOLUME_BYTES / 16) << "bytes read";
  }
}

}  // namespace
