// Volume and path texts as user input: the opener by name, the
// open-and-resolve family and the volume holder over a table of empty,
// separator, drive-letter, device, shadow-copy and snapshot texts. Run in a
// scratch folder that holds NTFS images under the names a mistaken opener
// would read ("c:", device texts), so any file opened other than the one
// named shows as a volume that should not be there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/extract_request.h"
#include "ntfs/ntfs.h"
#include "ntfs/open_resolve.h"
#include "ntfs/volume_holder.h"
#include "tests/support/test_support.h"

using nesk_test::image_path;
using nesk_test::make_temp_dir;

namespace {

const std::string SHADOW = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7";
// "\\.\snapid_" and identifiers: 47 characters in all.
const std::string SNAPSHOT = "\\\\.\\snapid_" + std::string(36, '1');

// Runs the test in a scratch folder holding the small volume c512.img as
// "c:", as the shadow-copy device and as the snapshot device.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    ASSERT_EQ(SNAPSHOT.size(), 47u);
    dir_ = make_temp_dir("nesk_names");
    for (const std::string& name : {std::string("c:"), SHADOW, SNAPSHOT})
      std::filesystem::copy_file(image_path("c512.img"), dir_ + "/" + name);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::filesystem::path old_;
};

bool opens(const std::string& text, int32 kind = 255) {
  CNtfs* v = nullptr;
  const bool ok = open_volume_by_name(v, text, kind, 0);
  std::unique_ptr<CNtfs> owned(v);
  EXPECT_EQ(ok, v != nullptr) << text;
  return ok;
}

}  // namespace

TEST_F(ScratchFolder, OpenerByNameTable) {
  const struct {
    std::string text;
    bool opens;
  } cases[] = {
      {"", false},
      {"\\", false},
      {"/", false},
      {"..", false},
      {".", false},
      // Drive letters go through the host's mount table, never to a file
      // named after the letter.
      {"c:", false},
      {"C:", false},
      {"c:\\", false},
      {"c:\\dir\\file.txt", false},
      {"c", false},
      {"\\\\", false},
      {"\\\\.\\", false},
      {"\\\\.\\PhysicalDrive0", false},
      {"\\\\?\\", false},
      // The shadow-copy device opens; a path inside it falls back to it.
      {SHADOW, true},
      {SHADOW + "\\dir\\readme.txt", true},
      {SHADOW + "0\\dir", false},
      {SHADOW.substr(0, SHADOW.size() - 1), false},
      // The snapshot device: the fallback needs more than 47 characters and
      // a backslash at 47 or after.
      {SNAPSHOT, true},
      {SNAPSHOT + "\\dir\\readme.txt", true},
      {SNAPSHOT + "x\\dir", false},
      {SNAPSHOT.substr(0, 46) + "\\dir", false},
      {image_path("c512.img"), true},
      {image_path("c512.img") + ":stream", false},
      {image_path("no-such.img"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens(c.text), c.opens) << c.text;
  // A given kind is used as it is: 0x21 opens an image, 0x20 a drive letter.
  EXPECT_TRUE(opens(image_path("c512.img"), 0x21));
  EXPECT_FALSE(opens("c:", 0x20));
  EXPECT_FALSE(opens("c:", 0x21 + 0x10));
}

TEST_F(ScratchFolder, OpenAndResolveTable) {
  const struct {
    std::string text;
    bool ok;
    ulong64 entry;
  } cases[] = {
      {"", false, 0},
      {"c:\\dir\\readme.txt", false, 0},
      {"C:.", false, 0},
      {"\\\\.\\PhysicalDrive0\\dir", false, 0},
      {SNAPSHOT + "\\dir\\readme.txt", false, 0},
  };
  for (const auto& c : cases) {
    CNtfs* v = reinterpret_cast<CNtfs*>(1);
    ulong64 entry = 0, parent = 0;
    std::string resolved;
    EXPECT_EQ(open_path_and_resolve_path(v, entry, parent, resolved, c.text, true, nullptr), c.ok) << c.text;
    EXPECT_EQ(v, nullptr) << c.text;
  }
  // Source and path texts around a volume that opens.
  const std::string img = image_path("c512.img");
  const struct {
    std::string path;
    bool ok;
    ulong64 entry;
  } paths[] = {
      {"", false, 0},
      {".", true, 5},
      {"\\", true, 5},
      {"/", true, 5},
      {"\\\\", true, 5},
      {"..", false, 0},
      {"\\dir\\readme.txt", true, 68},
      {"/dir/readme.txt", true, 68},
      {"dir\\readme.txt:stream", false, 0},  // a stream the file lacks
      {"\\dir\\readme.txt:", true, 68},
      {"\\DIR\\README.TXT", true, 68},
      {"c:\\dir\\readme.txt", true, 68},
      {"\\dir\\readme.txt\\more", false, 0},
      {"\\no\\such", false, 0},
      {SNAPSHOT + "\\dir\\readme.txt", true, 68},
      {SHADOW + "\\dir\\readme.txt", true, 68},
  };
  for (const auto& c : paths) {
    CNtfs* v = nullptr;
    ulong64 entry = 0, result = 0;
    std::string resolved;
    EXPECT_EQ(open_source_and_resolve_path(v, entry, resolved, img, 0, c.path, true, nullptr), c.ok) << c.path;
    std::unique_ptr<CNtfs> owned(v);
    // The volume belongs to the caller once it opened, resolved or not.
    EXPECT_TRUE(v) << c.path;
    if (c.ok) {
      EXPECT_EQ(entry, c.entry) << c.path;
    }
    std::wstring wide = utf8_to_wide(c.path), wresolved;
    CNtfs* w = nullptr;
    EXPECT_EQ(open_ntfs_by_source_path(result, w, wresolved, utf8_to_wide(img), 0, wide, true), c.ok) << c.path;
    delete w;
    if (c.ok) {
      EXPECT_EQ(result, c.entry) << c.path;
    }
  }
  // A source that does not open leaves the pointer null.
  CNtfs* v = reinterpret_cast<CNtfs*>(1);
  ulong64 entry = 0;
  std::string resolved;
  EXPECT_FALSE(open_source_and_resolve_path(v, entry, resolved, "no-such.img", 0, "\\dir", true, nullptr));
  EXPECT_EQ(v, nullptr);
}

TEST_F(ScratchFolder, HolderTexts) {
  volume_holder h;
  EXPECT_TRUE(h.is_on_drive(""));
  EXPECT_FALSE(h.is_on_drive("c:\\x"));
  EXPECT_FALSE(h.open("c:"));
  EXPECT_TRUE(h.m_narrow.empty());
  EXPECT_FALSE(h.open(""));
  ASSERT_TRUE(h.open(SNAPSHOT + "\\dir"));
  EXPECT_EQ(h.m_narrow, "\\");
  EXPECT_TRUE(h.is_on_drive("\\\\anything"));
  EXPECT_TRUE(h.is_on_drive(""));
  volume_holder* active = nullptr;
  volume_holder other;
  EXPECT_FALSE(other.open_exclusive("C:", active, 255, 0));
  EXPECT_EQ(active, nullptr);
  ASSERT_TRUE(other.open_exclusive(SHADOW, active, 255, 0));
  EXPECT_EQ(active, &other);
}

TEST(ExtractRequest, SettersStartFromTheResetState) {
  std::ostringstream out;
  extract_request r;
  r.m_entry = 7;
  r.m_report_path = L"r";
  r.m_wof_found = 1;
  r.to_stream(L"\\p", &out, 3, 512);
  EXPECT_EQ(r.m_path, L"\\p");
  EXPECT_EQ(r.m_out_stream, &out);
  EXPECT_EQ(r.m_drive, 3);
  EXPECT_EQ(r.m_volume_offset, 512u);
  EXPECT_EQ(r.m_entry, ~0ull);
  EXPECT_TRUE(r.m_report_path.empty());
  EXPECT_EQ(r.m_wof_found, 0);
  EXPECT_EQ(r.m_to_stream, 1);
  EXPECT_EQ(r.m_to_file + r.m_to_stdout, 0);
  r.to_stdout(L"\\q", L"img", 9);
  EXPECT_EQ(r.m_source, L"img");
  EXPECT_EQ(r.m_drive, -1);
  EXPECT_EQ(r.m_out_stream, nullptr);
  EXPECT_EQ(r.m_to_stdout, 1);
  EXPECT_EQ(r.m_to_stream + r.m_to_file, 0);
  r.to_file(L"\\r", L"out");
  EXPECT_TRUE(r.m_source.empty());
  EXPECT_EQ(r.m_volume_offset, 0u);
  EXPECT_EQ(r.m_to_file, 1);
  EXPECT_EQ(r.m_to_stream + r.m_to_stdout, 0);
  r.set_paths(L"a", L"b", {L"c"}, L"d", L"e");
  EXPECT_EQ(r.m_to_file, 1);
  EXPECT_EQ(r.m_path + r.m_out_path + r.m_image_files[0] + r.m_report_path + r.m_source, L"abcde");
}

TEST(PathPreparation, DeviceParts) {
  const struct {
    std::string in, out;
  } cases[] = {
      {SHADOW + "\\dir\\f", "\\dir\\f"},
      {"\\\\?\\globalroot\\device\\harddiskvolumeshadowcopy12\\x", "\\x"},
      {SHADOW, SHADOW},
      {"\\\\?\\C:\\dir", "\\\\?\\C:\\dir"},
      {SNAPSHOT + "\\dir", "\\dir"},
      {SNAPSHOT + "x\\dir", "\\dir"},
      {SNAPSHOT, SNAPSHOT},
      {SNAPSHOT.substr(0, 46) + "\\d", SNAPSHOT.substr(0, 46) + "\\d"},
      {"\\\\.\\SNAPID_" + std::string(36, 'a') + "\\d", "\\d"},
      {"\\\\.\\C:\\dir", "\\\\.\\C:\\dir"},
      {"", ""},
      {"\\", "\\"},
  };
  for (const auto& c : cases) {
    std::wstring path = utf8_to_wide(c.in);
    prepare_path(path);
    EXPECT_EQ(wide_to_utf8(path), c.out) << c.in;
  }
}
