// The vol data and plix tabs in this process on a private X server, checked
// against dd, istat and fls on the kit's images.
#include <gtest/gtest.h>
#include <fxkeys.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"
#include "widgets/jx_dialogs.h"

using namespace FX;
using nesk_gui_test::child_labels;
using nesk_gui_test::child_named;
using nesk_gui_test::children;
using nesk_gui_test::choose_file;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;
using nesk_test::image_path;
using nesk_test::starts_with;

namespace {

// The window and its X server come from the environment window_gui_test.cpp
// registers for this program.

// Answers question boxes from a list (then "no"), other boxes with OK.
struct answering_ui : scripted_ui {
  std::vector<FXuint> replies;
  FXuint message_box(FXWindow* owner, jx_fox::message_kind kind, FXuint opts, const std::string& caption,
                     const std::string& text) override {
    scripted_ui::message_box(owner, kind, opts, caption, text);
    if (!(opts & MBOX_YES_NO)) return MBOX_CLICKED_OK;
    if (replies.empty()) return MBOX_CLICKED_NO;
    const FXuint reply = replies.front();
    replies.erase(replies.begin());
    return reply;
  }
};

// length bytes at offset of a file, as dd reads them.
std::string dd(const std::string& file, ulong64 offset, ulong64 length) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture({"dd", "if=" + file, "iflag=skip_bytes,count_bytes", "bs=65536",
                                    "skip=" + std::to_string(offset), "count=" + std::to_string(length), "status=none"},
                                   out),
            0);
  return out;
}

// A hex dump's lines back to the first line's offset and the bytes.
struct parsed_dump {
  ulong64 first = ~0ull;
  std::string bytes;
};
parsed_dump parse_dump(const std::string& text) {
  parsed_dump out;
  for (const std::string& line : nesk_test::split_lines(text)) {
    const size_t colon = line.find(":  ");
    if (colon == std::string::npos) continue;
    std::string offset;
    for (char c : line.substr(0, colon))
      if (c != ' ') offset += c;
    if (out.first == ~0ull) out.first = std::stoull(offset, nullptr, 16);
    std::istringstream hex(line.substr(colon + 3, 49));
    std::string pair;
    while (hex >> pair) out.bytes += char(std::stoi(pair, nullptr, 16));
  }
  return out;
}

// Where istat places entry's record: its cluster in $MFT's runs.
ulong64 istat_record_position(const std::vector<std::string>& image_args, ulong64 entry, ulong64 cluster,
                              ulong64 record_size) {
  std::vector<std::string> argv = {"istat"};
  argv.insert(argv.end(), image_args.begin(), image_args.end());
  argv.push_back("0");
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached(argv, out), 0);
  std::vector<ulong64> clusters;
  bool in_data = false;
  for (const std::string& line : nesk_test::split_lines(out)) {
    if (starts_with(line, "Type: ")) {
      in_data = starts_with(line, "Type: $DATA");
      continue;
    }
    if (!in_data) continue;
    std::istringstream numbers(line);
    ulong64 n;
    while (numbers >> n) clusters.push_back(n);
  }
  const ulong64 byte = entry * record_size;
  EXPECT_LT(byte / cluster, clusters.size());
  if (byte / cluster >= clusters.size()) return 0;
  return clusters[byte / cluster] * cluster + byte % cluster;
}

std::string hex8(ulong64 v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%08llx", (unsigned long long)v);
  return b;
}

// The names fls lists in a folder: allocated ones, or with deleted the
// deleted ones ("*").
std::set<std::string> fls_names(const std::string& image, const std::string& entry, bool deleted) {
  std::string out;
  std::vector<std::string> argv = {"fls"};
  if (deleted) argv.push_back("-d");
  argv.push_back(image);
  argv.push_back(entry);
  EXPECT_EQ(nesk_test::run_oracle_cached(argv, out), 0);
  std::set<std::string> names;
  for (const std::string& line : nesk_test::split_lines(out)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (!deleted && line.find("* ") != std::string::npos) continue;
    const std::string name = line.substr(tab + 1);
    if (name.find(':') != std::string::npos || name == "$OrphanFiles") continue;
    names.insert(name);
  }
  return names;
}

// The plix report's entry names, each with its kind line ("valid" or
// "slack...").
std::multiset<std::string> report_names(const std::string& text, const char* kind = nullptr) {
  std::multiset<std::string> names;
  std::string name;
  for (const std::string& line : nesk_test::split_lines(text)) {
    if (starts_with(line, "Name:                 ")) name = line.substr(22);
    if (starts_with(line, "Entry:                ")) {
      const std::string k = line.substr(22);
      if (!kind || starts_with(k, kind)) names.insert(name);
    }
  }
  return names;
}

std::vector<std::string> header_lines(const std::string& text, size_t n = 7) {
  std::vector<std::string> lines = nesk_test::split_lines(text);
  if (lines.size() > n) lines.resize(n);
  return lines;
}

struct VolDataPlixTest : window_test<answering_ui> {
  void SetUp() override {
    window_test::SetUp();
    if (HasFatalFailure()) return;
    win->m_hex_display = true;
  }
  void TearDown() override {
    send(CVormFX::ID_BASIS_INODE);
    win->close_source();
    win->m_busy = false;
    win->m_hex_display = true;
    window_test::TearDown();
  }
  FXTreeItem* path(const std::vector<std::string>& names) {
    FXTreeItem* item = win->m_root_item;
    for (size_t i = 0; i < names.size() && item; ++i) {
      if (names[i].empty()) continue;
      expand(item);
      item = child_named(item, names[i]);
    }
    EXPECT_NE(item, nullptr) << names.back();
    return item;
  }
  std::string field() { return win->m_vol_data_tab.m_offset_field->getText().text(); }
  void type(const std::string& text) { win->m_vol_data_tab.m_offset_field->setText(text.c_str(), TRUE); }
  std::string vol_text() { return win->m_vol_data_tab.text(); }
  bool plix_shown() { return win->m_plix_tab.m_tab_item && win->m_plix_tab.m_tab_item->shown(); }
};

TEST_F(VolDataPlixTest, RecordPositionAndBytesOnVolumesAndAnExportedMft) {
  const std::string feature = image_path("feature.img");
  ASSERT_TRUE(open(feature));
  FXTreeItem* hello = path({"", "Users", "alice", "Documents", "hello.txt"});
  select(hello);
  const ulong64 position = istat_record_position({feature}, 68, 4096, 1024);
  ASSERT_NE(position, 0u);
  EXPECT_EQ(field(), hex8(position));
  EXPECT_EQ(std::string(win->m_vol_data_tab.m_size_label->getText().text()), "Size:   0x400");
  const parsed_dump dump = parse_dump(vol_text());
  EXPECT_EQ(dump.first, position);
  // The dump is the record fixed up: dd's bytes with each sector's last two
  // bytes taken back from the update-sequence array.
  std::string expected = dd(feature, position, 1024);
  ASSERT_EQ(expected.size(), 1024u);
  const size_t usa = size_t(byte(expected[4])) | size_t(byte(expected[5])) << 8;
  ASSERT_LT(usa + 6, 1024u);
  EXPECT_EQ(expected.substr(510, 2), expected.substr(usa, 2));  // the check value before the fix-up
  expected.replace(510, 2, expected.substr(usa + 2, 2));
  expected.replace(1022, 2, expected.substr(usa + 4, 2));
  EXPECT_EQ(dump.bytes, expected);

  // With the hex flag off the position is decimal.
  win->m_hex_display = false;
  select(hello);
  EXPECT_EQ(field(), std::to_string(position));
  win->m_hex_display = true;

  // The second partition of a GPT disk: the position is the record's in
  // the volume, as the field's unit says, not in the disk.
  const std::string gpt = image_path("gpt.img");
  ASSERT_TRUE(open(gpt, 0x2100000));
  select(path({"", "GPT2.txt"}));
  std::string inode;
  ASSERT_EQ(nesk_test::run_oracle_cached({"ifind", "-o", "67584", "-n", "/GPT2.txt", gpt}, inode), 0);
  const ulong64 gpt2 = std::stoull(inode);
  const ulong64 gpt_position = istat_record_position({"-o", "67584", gpt}, gpt2, 4096, 1024);
  EXPECT_GT(gpt_position, 0u);
  EXPECT_LT(gpt_position, 0x2100000u);
  EXPECT_EQ(field(), hex8(gpt_position));
  EXPECT_EQ(parse_dump(vol_text()).first, gpt_position);
  EXPECT_EQ(parse_dump(vol_text()).bytes.substr(0, 4), dd(gpt, 0x2100000 + gpt_position, 4));

  // An exported $MFT: entry x record size, and no manual mode.
  ASSERT_TRUE(open(image_path("feature.mft"), 0, CVormFX::SOURCE_EXPORTED_MFT));
  ASSERT_TRUE(gui_env::wait_for_job(win));
  select(path({"", "Users", "alice", "Documents", "hello.txt"}));
  EXPECT_EQ(field(), hex8(68 * 1024));
  EXPECT_EQ(parse_dump(vol_text()).first, 68u * 1024);
  // The dump says whose offsets those are.
  EXPECT_EQ(nesk_test::split_lines(vol_text()).front(), "Offsets in the exported $MFT file");
  ui.messages.clear();
  send(CVormFX::ID_BASIS_MANUAL);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Information");
  EXPECT_EQ(ui.messages[0].text, "Option not allowed w/ exported $MFT file");
  EXPECT_EQ(win->m_vol_data_tab.m_basis, 90u);
  send(CVormFX::ID_VOL_DATA_DOWN);
  EXPECT_EQ(field(), hex8(68 * 1024));
}

TEST_F(VolDataPlixTest, ManualOffsetsStepsUnitsAndTheEnd) {
  const std::string feature = image_path("feature.img");
  ASSERT_TRUE(open(feature));
  send(CVormFX::ID_BASIS_MANUAL);
  vol_data_tab& tab = win->m_vol_data_tab;
  EXPECT_EQ(tab.m_basis, 91u);
  EXPECT_EQ(tab.m_unit, 93u);
  EXPECT_EQ(tab.m_size, 512u);
  EXPECT_TRUE(tab.m_offset_field->isEnabled());
  EXPECT_EQ(std::string(tab.m_size_label->getText().text()), "Size:   0x200");

  struct step_case {
    const char* typed;
    FXuint command;
    const char* shown;
  } steps[] = {
      {"100", CVormFX::ID_VOL_DATA_DOWN, "612"},
      {"0x100", CVormFX::ID_VOL_DATA_DOWN, "0x00000300"},
      {"100", CVormFX::ID_VOL_DATA_UP, "0"},
      {"0", CVormFX::ID_VOL_DATA_UP, "0"},
      {"0X1000", CVormFX::ID_VOL_DATA_UP, "0x00000e00"},
  };
  for (const auto& s : steps) {
    type(s.typed);
    tab.m_text->setText("");
    send(s.command);
    EXPECT_EQ(field(), s.shown) << s.typed;
    ulong64 value = 0;
    bool decimal = true;
    tab.read_offset_text(value, decimal);
    const parsed_dump dump = parse_dump(vol_text());
    EXPECT_EQ(dump.first, value) << s.typed;
    EXPECT_EQ(dump.bytes, dd(feature, value, 512)) << s.typed;
  }
  // The arrow keys on the text view step as the buttons do.
  type("100");
  FXEvent key;
  key.code = KEY_Down;
  win->handle(tab.m_text, FXSEL(SEL_KEYPRESS, CVormFX::ID_VOL_DATA_TEXT), &key);
  EXPECT_EQ(field(), "612");
  key.code = KEY_Page_Up;
  win->handle(tab.m_text, FXSEL(SEL_KEYPRESS, CVormFX::ID_VOL_DATA_TEXT), &key);
  EXPECT_EQ(field(), "100");
  key.code = KEY_a;
  EXPECT_EQ(win->handle(tab.m_text, FXSEL(SEL_KEYPRESS, CVormFX::ID_VOL_DATA_TEXT), &key), 0);

  // Clusters and back.
  type("0x8000");
  send(CVormFX::ID_UNIT_CLUSTER);
  EXPECT_EQ(field(), "0x00000008");
  EXPECT_EQ(tab.m_size, 4096u);
  // "Use Base 10 vice Hexadecimal" rewrites the size label at once, both ways.
  EXPECT_EQ(std::string(tab.m_size_label->getText().text()), "Size:   0x1000");
  send(155, reinterpret_cast<void*>(FXival(1)));
  EXPECT_FALSE(win->m_hex_display);
  EXPECT_EQ(std::string(tab.m_size_label->getText().text()), "Size:   4096");
  send(155, nullptr);
  EXPECT_TRUE(win->m_hex_display);
  EXPECT_EQ(std::string(tab.m_size_label->getText().text()), "Size:   0x1000");
  parsed_dump dump = parse_dump(vol_text());
  EXPECT_EQ(dump.first, 0x8000u);
  EXPECT_EQ(dump.bytes, dd(feature, 0x8000, 4096));
  send(CVormFX::ID_VOL_DATA_DOWN);
  EXPECT_EQ(field(), "0x00000009");
  EXPECT_EQ(parse_dump(vol_text()).first, 0x9000u);
  send(CVormFX::ID_UNIT_OFFSET);
  EXPECT_EQ(field(), "0x00009000");
  dump = parse_dump(vol_text());
  EXPECT_EQ(dump.first, 0x9000u);
  EXPECT_EQ(dump.bytes.size(), 512u);

  // The end of the source: a block past it is refused and the dump stays;
  // a block cut by it shows the bytes that exist.
  struct stat st;
  ASSERT_EQ(stat(feature.c_str(), &st), 0);
  const ulong64 end = ulong64(st.st_size);
  const std::string before = vol_text();
  for (const std::string& past : {std::to_string(end), std::string("0xffffffffffffff00")}) {
    ui.messages.clear();
    type(past);
    send(CVormFX::ID_VOL_DATA_DISPLAY);
    ASSERT_EQ(ui.messages.size(), 1u) << past;
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].text, "Problem accessing specified offset");
    EXPECT_EQ(vol_text(), before);
  }
  // A step at the top of the range stays there instead of wrapping to 0.
  type("0xfffffffffffffff0");
  send(CVormFX::ID_VOL_DATA_DOWN);
  EXPECT_EQ(field(), "0xfffffffffffffff0");
  ui.messages.clear();
  type(std::to_string(end - 100));
  send(CVormFX::ID_VOL_DATA_DISPLAY);
  EXPECT_TRUE(ui.messages.empty());
  dump = parse_dump(vol_text());
  EXPECT_EQ(dump.first, end - 100);
  EXPECT_EQ(dump.bytes, dd(feature, end - 100, 100));

  // Back to the record view: the unit returns to byte offsets.
  send(CVormFX::ID_UNIT_CLUSTER);
  select(path({"", "Users", "alice", "Documents", "hello.txt"}));
  send(CVormFX::ID_BASIS_INODE);
  EXPECT_EQ(tab.m_unit, 93u);
  EXPECT_FALSE(tab.m_offset_field->isEnabled());
  EXPECT_EQ(field(), hex8(istat_record_position({feature}, 68, 4096, 1024)));

  // While a job runs, every command refuses.
  win->m_busy = true;
  ui.messages.clear();
  for (FXuint id : {CVormFX::ID_BASIS_MANUAL, CVormFX::ID_VOL_DATA_DISPLAY, CVormFX::ID_UNIT_CLUSTER,
                    CVormFX::ID_SAVE_CLUSTER_DATA})
    send(id);
  EXPECT_EQ(ui.messages.size(), 4u);
  for (const auto& m : ui.messages) EXPECT_EQ(m.caption, "Warning");
  EXPECT_EQ(tab.m_basis, 90u);
  EXPECT_EQ(tab.m_unit, 93u);
  win->m_busy = false;
}

// On a partitioned disk the manual offsets and clusters count from the
// volume's first byte, as their labels say: "Volume offset" 0 is the NTFS
// boot sector, not the disk's MBR, and cluster N the volume's cluster N.
TEST_F(VolDataPlixTest, ManualOffsetsAndClustersCountFromTheVolume) {
  struct volume_case {
    const char* image;
    ulong64 start;
  } volumes[] = {{"mbr.img", 0x100000}, {"gpt.img", 0x100000}, {"gpt.img", 0x2100000}, {"feature.img", 0}};
  vol_data_tab& tab = win->m_vol_data_tab;
  for (const volume_case& v : volumes) {
    SCOPED_TRACE(std::string(v.image) + " at " + hex8(v.start));
    const std::string image = image_path(v.image);
    ASSERT_TRUE(open(image, v.start));
    const ulong64 cluster = ulong64(win->m_ntfs->m_cluster_size);
    ASSERT_GE(cluster, 512u);
    send(CVormFX::ID_BASIS_MANUAL);
    type("0");
    send(CVormFX::ID_VOL_DATA_DISPLAY);
    parsed_dump dump = parse_dump(vol_text());
    EXPECT_EQ(dump.first, 0u);
    EXPECT_EQ(dump.bytes, dd(image, v.start, 512));
    EXPECT_EQ(dump.bytes.substr(3, 8), "NTFS    ");
    // Cluster 0, then cluster 5, and back to bytes at the same place.
    send(CVormFX::ID_UNIT_CLUSTER);
    EXPECT_EQ(field(), "0x00000000");
    EXPECT_EQ(parse_dump(vol_text()).bytes, dd(image, v.start, cluster));
    type("5");
    send(CVormFX::ID_VOL_DATA_DISPLAY);
    dump = parse_dump(vol_text());
    EXPECT_EQ(dump.first, 5 * cluster);
    EXPECT_EQ(dump.bytes, dd(image, v.start + 5 * cluster, cluster));
    send(CVormFX::ID_UNIT_OFFSET);
    EXPECT_EQ(field(), hex8(5 * cluster));
    dump = parse_dump(vol_text());
    EXPECT_EQ(dump.first, 5 * cluster);
    EXPECT_EQ(dump.bytes, dd(image, v.start + 5 * cluster, tab.m_size));
    EXPECT_TRUE(ui.messages.empty());
    send(CVormFX::ID_BASIS_INODE);
  }
}

TEST_F(VolDataPlixTest, SavingTheRecordsCluster) {
  const std::string feature = image_path("feature.img");
  ASSERT_TRUE(open(feature));
  select(path({"", "Users", "alice", "Documents", "hello.txt"}));
  const ulong64 position = istat_record_position({feature}, 68, 4096, 1024);
  const std::string dir = nesk_test::make_temp_dir("cluster");
  ui.answers.push_back(choose_file(dir + "/hello"));
  send(CVormFX::ID_SAVE_CLUSTER_DATA);
  ASSERT_EQ(ui.dialog_titles.size(), 1u);
  EXPECT_EQ(ui.dialog_titles[0], "Save File");
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", (unsigned long long)position);
  const std::string base = dir + "/hello_cluster_offset_0x" + hex;
  const std::string bytes = dd(feature, position, 4096);
  EXPECT_EQ(nesk_test::file_contents(base + ".bin"), bytes);
  std::ostringstream dump;
  dump_file_record(reinterpret_cast<const byte*>(bytes.data()), 4096, dump, true, position);
  EXPECT_FALSE(dump.str().empty());
  EXPECT_EQ(nesk_test::file_contents(base + ".txt"), dump.str());
  struct stat st;
  ASSERT_EQ(stat((base + ".bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A write that cannot finish (a folder in the way of the .bin name): an
  // "error" box, and nothing of the cluster left under any name.
  const std::string dir2 = nesk_test::make_temp_dir("cluster");
  ASSERT_EQ(mkdir((dir2 + "/hello_cluster_offset_0x" + hex + ".bin").c_str(), 0755), 0);
  ui.messages.clear();
  ui.answers.push_back(choose_file(dir2 + "/hello"));
  send(CVormFX::ID_SAVE_CLUSTER_DATA);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "error");
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"ls", "-A", dir2}, listing), 0);
  EXPECT_EQ(listing, std::string("hello_cluster_offset_0x") + hex + ".bin\n");
  // Cancelled: nothing.
  ui.messages.clear();
  send(CVormFX::ID_SAVE_CLUSTER_DATA);
  EXPECT_TRUE(ui.messages.empty());
}

// The cluster save onto the open image itself (its .bin name is the image)
// or onto a hard link to it (its .txt name): the guard's refusal in the
// "error" box, the image unchanged, and no file of the cluster under the
// refused name.
TEST_F(VolDataPlixTest, SavingTheClusterOntoTheOpenImageIsRefused) {
  const ulong64 position = istat_record_position({image_path("feature.img")}, 68, 4096, 1024);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", (unsigned long long)position);
  const struct {
    const char* what;
    const char* image_ext;  // the save name the image takes
    const char* link_ext;   // the save name a hard link to it takes, or none
    const char* refused_ext;
    std::vector<std::string> left;  // the names in the folder after the save
  } cases[] = {
      {"the .bin is the image", ".bin", nullptr, ".bin", {".bin"}},
      // The .bin is new and written; the save stops at the .txt.
      {"the .txt is a hard link to the image", ".img", ".txt", ".txt", {".bin", ".img", ".txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = nesk_test::make_temp_dir("clustersource");
    const std::string base = dir + "/ev_cluster_offset_0x" + hex;
    const std::string image = base + c.image_ext;
    std::string ignored;
    ASSERT_EQ(nesk_test::run_capture({"cp", image_path("feature.img"), image}, ignored), 0);
    if (c.link_ext) {
      ASSERT_EQ(::link(image.c_str(), (base + c.link_ext).c_str()), 0);
    }
    ASSERT_TRUE(open(image));
    select(path({"", "Users", "alice", "Documents", "hello.txt"}));
    std::string before, after;
    ASSERT_EQ(nesk_test::run_capture({"sha256sum", image}, before), 0);
    ui.messages.clear();
    ui.answers.push_back(choose_file(dir + "/ev"));
    send(CVormFX::ID_SAVE_CLUSTER_DATA);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "error");
    EXPECT_EQ(ui.messages[0].text, "prob writing file, aborting operation\n" + base + c.refused_ext +
                                       " is the input source " + image + " of this run, refused\n");
    ASSERT_EQ(nesk_test::run_capture({"sha256sum", image}, after), 0);
    EXPECT_EQ(after, before);
    win->close_source();
    std::string listing;
    ASSERT_EQ(nesk_test::run_capture({"ls", "-A", dir}, listing), 0);
    std::string want;
    for (const std::string& ext : c.left) want += "ev_cluster_offset_0x" + std::string(hex) + ext + "\n";
    EXPECT_EQ(listing, want);
    std::filesystem::remove_all(dir);
  }
}

TEST_F(VolDataPlixTest, PlixReportOfABigFolderAndItsOptions) {
  const std::string feature = image_path("feature.img");
  ASSERT_TRUE(open(feature));
  FXTreeItem* bigdir = path({"", "bigdir"});
  select(bigdir);
  ASSERT_TRUE(plix_shown());
  plix_tab& tab = win->m_plix_tab;
  const std::string both = tab.text();
  const std::vector<std::string> head = header_lines(both);
  ASSERT_EQ(head.size(), 7u);
  EXPECT_EQ(head[0], "INDX entries for directory: [root]/bigdir, inode: 121");
  EXPECT_EQ(head[1], "Total number of entries found (w/ dups) w/o any filters: " + std::to_string(tab.m_all.size()));
  EXPECT_EQ(head[2],
            "Total number of unique (w/o dups) entries found w/o any filters: " + std::to_string(tab.m_unique.size()));
  EXPECT_EQ(head[3], "Displaying both valid and 'slack' entries.");
  EXPECT_EQ(head[4], "Duplicates entries are shown.");
  EXPECT_EQ(head[5], "Records displayed based on options selected: " + std::to_string(tab.m_all.size()));
  EXPECT_EQ(head[6], "");
  EXPECT_TRUE(ui.messages.empty());

  // Valid: the 3,333 live names, once each.
  send(CVormFX::ID_PLIX_VALID);
  const std::string valid = tab.text();
  const std::multiset<std::string> valid_names = report_names(valid);
  const std::set<std::string> live = fls_names(feature, "121", false);
  EXPECT_EQ(live.size(), 3333u);
  EXPECT_EQ(valid_names.size(), live.size());
  EXPECT_EQ(std::set<std::string>(valid_names.begin(), valid_names.end()), live);
  EXPECT_EQ(report_names(valid, "slack").size(), 0u);

  // Slack: every deleted name TSK finds in the folder's index data (TSK
  // also lists deleted records that still name the folder as parent), and
  // no valid entry.
  send(CVormFX::ID_PLIX_SLACK);
  const std::string slack = tab.text();
  const std::multiset<std::string> slack_names = report_names(slack);
  EXPECT_EQ(report_names(slack, "valid").size(), 0u);
  const std::set<std::string> deleted = fls_names(feature, "121", true);
  EXPECT_GT(deleted.size(), 1000u);
  std::string index_bytes, root_bytes;
  ASSERT_EQ(nesk_test::run_oracle_cached({"icat", feature, "121-160"}, index_bytes), 0);
  ASSERT_EQ(nesk_test::run_oracle_cached({"icat", feature, "121-144"}, root_bytes), 0);
  index_bytes += root_bytes;
  const auto in_index = [&](const std::string& name) {
    std::string utf16;
    for (char c : name) utf16 += std::string{c, '\0'};
    return index_bytes.find(utf16) != std::string::npos;
  };
  std::string missing;
  size_t found_in_index = 0;
  for (const std::string& name : deleted) {
    if (!in_index(name)) continue;
    ++found_in_index;
    if (slack_names.count(name) == 0) missing += name + " ";
  }
  EXPECT_GT(found_in_index, 1200u);
  EXPECT_EQ(missing, "");
  EXPECT_EQ(valid_names.size() + slack_names.size(), tab.m_all.size());

  // The options change the fourth or fifth line, the count and the blocks only.
  const auto lines_except = [](const std::string& text, std::vector<size_t> skip) {
    std::vector<std::string> lines = header_lines(text);
    for (size_t i : skip) lines[i].clear();
    return lines;
  };
  EXPECT_EQ(lines_except(valid, {3, 5}), lines_except(both, {3, 5}));
  EXPECT_EQ(lines_except(slack, {3, 5}), lines_except(both, {3, 5}));
  EXPECT_EQ(header_lines(valid)[3], "Only displaying valid entries.");
  EXPECT_EQ(header_lines(slack)[3], "Only displaying 'slack' entries.");
  EXPECT_EQ(header_lines(valid)[5], "Records displayed based on options selected: 3333");

  send(CVormFX::ID_PLIX_BOTH);
  EXPECT_EQ(tab.text(), both);
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_PLIX_OPTION_FIRST), (void*)(FXival)1);
  const std::string unique = tab.text();
  EXPECT_EQ(lines_except(unique, {4, 5}), lines_except(both, {4, 5}));
  EXPECT_EQ(header_lines(unique)[4],
            "No duplicate entries are shown (duplicates are defined to contain both the same name and timestamps).");
  EXPECT_EQ(header_lines(unique)[5],
            "Records displayed based on options selected: " + std::to_string(tab.m_unique.size()));
  EXPECT_EQ(report_names(unique).size(), tab.m_unique.size());
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_PLIX_OPTION_FIRST), (void*)(FXival)0);
  EXPECT_EQ(tab.text(), both);

  // The radios follow the choice.
  for (FXRadioButton* r : {tab.m_valid_radio, tab.m_slack_radio, tab.m_both_radio})
    win->handle(r, FXSEL(SEL_UPDATE, r->getSelector()), nullptr);
  EXPECT_TRUE(tab.m_both_radio->getCheck());
  EXPECT_FALSE(tab.m_valid_radio->getCheck());

  // Busy: refused, nothing changes.
  win->m_busy = true;
  ui.messages.clear();
  send(CVormFX::ID_PLIX_VALID);
  send(CVormFX::ID_PLIX_EXPORT_LAST);
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(tab.m_choice, 121u);
  win->m_busy = false;

  // Export writes the view's text; a failed open leaves no file.
  const std::string dir = nesk_test::make_temp_dir("plix");
  ui.answers.push_back(choose_file(dir + "/bigdir.txt"));
  send(CVormFX::ID_PLIX_EXPORT_LAST);
  EXPECT_EQ(nesk_test::file_contents(dir + "/bigdir.txt"), both);
  ASSERT_EQ(mkdir((dir + "/taken.txt").c_str(), 0755), 0);
  ui.messages.clear();
  ui.answers.push_back(choose_file(dir + "/taken.txt"));
  send(CVormFX::ID_PLIX_EXPORT_LAST);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "error");
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"ls", "-A", dir}, listing), 0);
  EXPECT_EQ(listing, "bigdir.txt\ntaken.txt\n");

  // A file leaves the tab hidden.
  select(path({"", "Users", "alice", "Documents", "hello.txt"}));
  EXPECT_FALSE(plix_shown());
}

TEST_F(VolDataPlixTest, PlixRootOnlyDeletedAndExportedMft) {
  // An index that fits in its root.
  ASSERT_TRUE(open(image_path("feature.img")));
  select(path({"", "hardlink"}));
  ASSERT_TRUE(plix_shown());
  const std::string on_image = win->m_plix_tab.text();
  EXPECT_EQ(report_names(on_image, "valid"), (std::multiset<std::string>{"first.txt", "second.txt"}));

  // The same from the exported $MFT, where no cluster can be read.
  ASSERT_TRUE(open(image_path("feature.mft"), 0, CVormFX::SOURCE_EXPORTED_MFT));
  ASSERT_TRUE(gui_env::wait_for_job(win));
  ui.messages.clear();
  select(path({"", "hardlink"}));
  ASSERT_TRUE(plix_shown());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(report_names(win->m_plix_tab.text(), "valid"), (std::multiset<std::string>{"first.txt", "second.txt"}));
  // A folder with an allocation cannot be read whole: the warning, and only
  // its root, which holds no entry of its own here (they all went to the
  // allocation), so no report.
  select(path({"", "bigdir"}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_EQ(ui.messages[0].text, "Failed to parse INDX data - requires clusters outside of $MFT file");
  EXPECT_TRUE(win->m_plix_tab.m_all.empty());
  EXPECT_FALSE(plix_shown());

  // A deleted folder is parsed as any other; its emptied index leaves
  // nothing to carve, so no report.
  const std::string corner = image_path("corner.img");
  ASSERT_TRUE(open(corner));
  std::string inode;
  ASSERT_EQ(nesk_test::run_oracle_cached({"ifind", "-n", "/gone", corner}, inode), 0);
  win->show_selected_record(std::stoull(inode), L"[root]/gone");
  EXPECT_EQ(win->m_plix_tab.m_parsed.m_entry, std::stoull(inode));
  EXPECT_EQ(win->m_plix_tab.m_parsed.header_flags() & 1, 0u);
  EXPECT_TRUE(win->m_plix_tab.m_all.empty());
  EXPECT_FALSE(plix_shown());
}

TEST_F(VolDataPlixTest, PlixAsksBeforeAVeryLargeAllocation) {
  ASSERT_TRUE(open(image_path("folders.img")));
  ui.messages.clear();
  select(path({"", "files_100000"}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  const std::string& q = ui.messages[0].text;
  EXPECT_TRUE(starts_with(q, "About to process a very large chunk\nof INDX data [size = ")) << q;
  EXPECT_NE(q.find("]\nfor plix. it may take some time\nformat the data... continue?"), std::string::npos) << q;
  const ulong64 size = std::stoull(q.substr(q.find("[size = ") + 8));
  EXPECT_GT(size, 512u * 4096);
  // "No": the root's entries only (none from the allocation).
  for (const auto& kv : win->m_plix_tab.m_all) EXPECT_EQ(kv.second.m_source_type, 0x90u);
  // 5,000 entries fit in fewer blocks: no question.
  ui.messages.clear();
  select(path({"", "files_5000"}));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(report_names(win->m_plix_tab.text(), "valid").size(), 5000u);
}

// bigfolders.img's shrunk/ lost most of its index blocks after its names
// were removed, and the removed names' records now hold other files. The
// plix report calls valid only the live names (those the tree lists, and
// fls), never an entry of a block the folder's $I30 bitmap marks free, and
// reports each entry found at one place once.
TEST_F(VolDataPlixTest, PlixEntriesOfFreeIndexBlocksAreSlack) {
  const std::string image = image_path("bigfolders.img");
  ASSERT_TRUE(open(image));
  FXTreeItem* shrunk = path({"", "shrunk"});
  select(shrunk);
  ASSERT_TRUE(plix_shown());
  std::set<std::string> live;
  for (int i = 0; i < 400; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "name%04d.txt", i);
    if (i < 50 || i >= 350) live.insert(name);
  }
  std::string inode;
  ASSERT_EQ(nesk_test::run_oracle_cached({"ifind", "-n", "/shrunk", image}, inode), 0);
  inode = std::to_string(std::stoull(inode));
  const std::set<std::string> listed = fls_names(image, inode, false);
  for (const std::string& name : live) EXPECT_EQ(listed.count(name), 1u) << name;
  expand(shrunk);
  std::set<std::string> tree;
  for (const std::string& label : child_labels(shrunk)) tree.insert(label.substr(0, label.find(" (")));
  EXPECT_EQ(tree, live);

  const plix_tab& tab = win->m_plix_tab;
  const std::multiset<std::string> valid = report_names(tab.text(), "valid");
  EXPECT_EQ(valid, std::multiset<std::string>(live.begin(), live.end()));
  std::string bitmap;
  ASSERT_EQ(nesk_test::run_oracle_cached({"icat", image, inode + "-176"}, bitmap), 0);
  std::set<std::pair<uint32, ulong64>> places;
  size_t in_free_blocks = 0;
  for (const auto& kv : tab.m_all) {
    const indx_entry& e = kv.second;
    EXPECT_TRUE(places.emplace(e.m_source_type, e.m_position).second) << e.m_name << " at " << e.m_position;
    const ulong64 block = e.m_position / 4096;
    if (e.m_source_type != 0xA0 || (block / 8 < bitmap.size() && (byte(bitmap[block / 8]) >> (block % 8) & 1)))
      continue;
    ++in_free_blocks;
    EXPECT_FALSE(e.m_valid) << e.m_name << " at " << e.m_position;
  }
  EXPECT_GT(in_free_blocks, 200u);
  EXPECT_EQ(report_names(tab.text()).size(), tab.m_all.size());
}

}  // namespace
