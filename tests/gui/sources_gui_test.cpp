// Opening the kit's sources in the window, the directory tree over them and
// the metadata tab, checked against The Sleuth Kit and the test driver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "disk/mount_info.h"
#include "disk/raw_disk_io.h"
#include "fileio/text_conversions.h"
#include "gui/tree_items.h"
#include "ntfs/file_entry.h"
#include "ntfs/ntfs.h"
#include "report/record_text_report.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"
#include "tests/gui/gui_env.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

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

// fls of one folder as the tree labels it: live names with their entry
// numbers, a named data stream also as its file, control characters as '^'.
// TSK's index-root streams, deleted names and $OrphanFiles are left out.
std::set<std::string> fls_labels(const std::vector<std::string>& image_args, const std::string& dir) {
  // The address follows the image arguments, since fls takes the folder last; with none given, fls
  // lists the volume's root folder.
  std::vector<std::string> argv = {"fls"};
  argv.insert(argv.end(), image_args.begin(), image_args.end());
  if (!dir.empty()) argv.push_back(dir);
  std::string out;
  // A failed run is recorded but does not end the helper: whatever text came back is still parsed,
  // so the caller's comparison fails as well.
  EXPECT_EQ(nesk_test::run_oracle_cached(argv, out), 0) << out;
  std::set<std::string> labels;
  for (const std::string& line : nesk_test::split_lines(out)) {
    const size_t tab = line.find('\t');
    // Only lines with a tab carry a name. " * " marks a deleted name, and "V/V" is the type TSK
    // gives its virtual entries.
    if (tab == std::string::npos || line.find(" * ") != std::string::npos || starts_with(line, "V/V")) continue;
    // The type takes three characters and a space, and a colon stands before the tab. In "r/r
    // 64-128-2:" the tab is at 13, so 8 characters from 4 on give "64-128-2".
    const std::string address = line.substr(4, tab - 5);  // "64-128-2"
    // An address is entry-type-id; the tree's labels show only the entry, here "64".
    const std::string entry = address.substr(0, address.find('-'));
    const std::string name = line.substr(tab + 1);
    // The folder's own streams, which TSK lists under ".".
    if (name == "." || starts_with(name, ".:")) continue;
    // NTFS does not allow a colon in a Win32 file name, so the first one parts the file's name
    // from its stream's.
    const size_t colon = name.find(':');
    // 144 is the type number of $INDEX_ROOT. Such a line stands for an index, not data, so only
    // the owner's name goes into the set.
    const bool index_stream = address.find("-144-") != std::string::npos && colon != std::string::npos;
    if (index_stream) {
      labels.insert(name.substr(0, colon) + " (" + entry + ")");
      continue;
    }
    // "f.txt:ads" on entry 64 yields "f.txt:ads (64)" here and "f.txt (64)" from the next line.
    // fls may list the plain file on a line of its own too; the set merges the two.
    labels.insert(name + " (" + entry + ")");
    if (colon != std::string::npos) labels.insert(name.substr(0, colon) + " (" + entry + ")");
  }
  return labels;
}

// Resolves a path inside the volume to its entry number with ifind -n. The number stays text,
// because it goes straight into fls and icat arguments or into an expected label; the line end is
// trimmed for that reason.
std::string entry_of(const std::vector<std::string>& image_args, const std::string& path) {
  std::vector<std::string> argv = {"ifind"};
  argv.insert(argv.end(), image_args.begin(), image_args.end());
  argv.push_back("-n");
  argv.push_back(path);
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached(argv, out), 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Brings the window's labels to the form in which fls prints control characters. The cast matters:
// where char is signed, the bytes of a UTF-8 name from 0x80 up would otherwise be negative and
// become '^' too.
std::string printable(const std::string& label) {
  std::string out = label;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = '^';
  return out;
}

// The labels without a reparse point's " -> target", control characters as '^'.
std::set<std::string> label_set(FXTreeItem* item) {
  // A set loses order and duplicates, so the tests check the order with expect_sorted and, where
  // repeats matter, the count of children on its own.
  std::set<std::string> out;
  for (const std::string& l : child_labels(item)) {
    const size_t arrow = l.find(" -> ");
    out.insert(printable(arrow == std::string::npos ? l : l.substr(0, arrow)));
  }
  return out;
}

// The fixture for tests that open sources in the window. The usual flow is to open a source,
// expand or select tree items, and compare labels or the metadata text with what an outside tool
// or probe_report gives. TearDown closes the source and sets m_admin again from the real user,
// since Drops turns it off.
struct SourcesTest : window_test<> {
  void TearDown() override {
    win->close_source();
    win->m_admin = is_running_as_root();
    window_test::TearDown();
  }

  // The record's text report as the test driver's "report" writes it: a
  // volume of its own, the parents' paths from their first path.
  std::string probe_report(const std::string& image, ulong64 entry) {
    // A second volume is opened instead of borrowing win->m_ntfs, so the expected text does not
    // depend on the window's state. If the open fails, the empty string returned makes the
    // comparison fail too.
    CNtfs* volume = nullptr;
    EXPECT_TRUE(open_ntfs_from_source(utf8_to_wide(image), 0, volume));
    if (!volume) return std::string();
    mft_entries_ctx ctx;
    ctx.attach_volume(volume, true);
    mft_entry_info e;
    EXPECT_TRUE(e.parse(ctx, entry, true));
    // The parents' paths are put in the tree's form before the text is written, because the
    // metadata tab shows them that way.
    for (auto& kv : e.m_parent_names) {
      std::vector<std::wstring> paths;
      // A file reference holds the entry number in its low 48 bits and a sequence number in the
      // upper 16, so 0x0001000000000044 becomes 0x44, entry 68. A parent for which no path is
      // found keeps the m_path it had.
      if (volume->get_all_paths(kv.first & 0xFFFFFFFFFFFFull, {}, paths) && !paths.empty())
        kv.second.m_path = tree_path_text(paths.front());
    }
    std::ostringstream out;
    dump_file_record_text(e, out, ctx);
    return out.str();
  }
  // Siblings in the order of the tree's sort function.
  void expect_sorted(FXTreeItem* item) {
    // Comparing neighbours is enough for a sorted list; compare_tree_items gives 0 for a pair that
    // is already in order. Starting at 1 lets empty and single-item lists pass.
    const std::vector<FXTreeItem*> list = children(item);
    for (size_t i = 1; i < list.size(); ++i)
      EXPECT_EQ(compare_tree_items(list[i - 1], list[i]), 0)
          << list[i - 1]->getText().text() << " before " << list[i]->getText().text();
  }
};

// Opens each kind of source in turn, without closing the one before, and compares the root
// folder's labels with fls on the same volume. What the checks after the loop expect belongs to
// the last case, drive 1.
TEST_F(SourcesTest, EveryKindOfSourceListsTheRootAsFlsDoes) {
  // Drives 0 and 1 are images behind the drive-path seam.
  const std::string drives = nesk_test::make_temp_dir("drives");
  // With the prefix ending in "/sd", drive 0 is found as sda and drive 1 as sdb, which is why the
  // links carry these names.
  ASSERT_EQ(symlink(image_path("mbr.img").c_str(), (drives + "/sda").c_str()), 0);
  ASSERT_EQ(symlink(image_path("gpt.img").c_str(), (drives + "/sdb").c_str()), 0);
  set_physical_drive_prefix(drives + "/sd");
  // The VMDK chain's truth is its raw conversion.
  const std::string flat = drives + "/chain.raw";
  std::string out;
  // fls gets one flat raw file with the chain's merged contents, while the window is given the
  // separate VMDK files.
  ASSERT_EQ(nesk_test::run_capture({"qemu-img", "convert", "-O", "raw", image_path("vmdk/snap2.vmdk"), flat}, out), 0)
      << out;

  // The offset is in bytes for the window but in sectors for fls -o, so the two must be kept in
  // step: 2048 * 512 = 0x100000, 67584 * 512 = 0x2100000, and 256 * 4096 = 0x100000 where -b sets
  // the sector size. The VMDK case passes 0 to the window although the volume starts at sector
  // 2048 of the flat copy.
  struct source_case {
    const char* what;
    std::vector<std::string> paths;
    ulong64 offset;
    int type;
    std::vector<std::string> fls_args;
    std::string root_label;
  } cases[] = {
      {"lone volume", {image_path("feature.img")}, 0, 3, {image_path("feature.img")}, image_path("feature.img")},
      {"MBR", {image_path("mbr.img")}, 0x100000, 3, {"-o", "2048", image_path("mbr.img")}, image_path("mbr.img")},
      {"logical in EBR",
       {image_path("ebr.img")},
       4096 * 512ull,
       3,
       {"-o", "4096", image_path("ebr.img")},
       image_path("ebr.img")},
      {"GPT past 4 GiB",
       {image_path("gpt4g.img")},
       8390656 * 512ull,
       3,
       {"-o", "8390656", image_path("gpt4g.img")},
       image_path("gpt4g.img")},
      {"4096-byte sectors",
       {image_path("s4096.img")},
       256 * 4096ull,
       3,
       {"-b", "4096", "-o", "256", image_path("s4096.img")},
       image_path("s4096.img")},
      {"VMDK chain",
       {image_path("vmdk/base.vmdk"), image_path("vmdk/snap1.vmdk"), image_path("vmdk/snap2.vmdk")},
       0,
       5,
       {"-o", "2048", flat},
       "file: " + image_path("vmdk/base.vmdk")},
      {"drive 0", {"0"}, 0x100000, 2, {"-o", "2048", image_path("mbr.img")}, "Drive# 0, offset: 0x100000"},
      {"drive 1", {"1"}, 0x2100000, 2, {"-o", "67584", image_path("gpt.img")}, "Drive# 1, offset: 0x2100000"},
  };
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::wstring> paths;
    for (const std::string& p : c.paths) paths.push_back(utf8_to_wide(p));
    // The assertions here are fatal because the lines after them dereference m_root_item.
    ASSERT_TRUE(win->open_data_source(paths, c.offset, c.type));
    ASSERT_NE(win->m_root_item, nullptr);
    EXPECT_EQ(std::string(win->m_root_item->getText().text()), c.root_label);
    EXPECT_EQ(win->m_source_type, c.type);
    EXPECT_TRUE(win->m_root_item->isExpanded());
    // The sets show that the same names are there; the order is checked separately by
    // expect_sorted.
    EXPECT_EQ(label_set(win->m_root_item), fls_labels(c.fls_args, ""));
    expect_sorted(win->m_root_item);
    // "$MFT (0)" heads the root's items; the tab book shows the metadata.
    ASSERT_FALSE(child_labels(win->m_root_item).empty());
    EXPECT_EQ(child_labels(win->m_root_item).front(), "$MFT (0)");
    EXPECT_EQ(win->m_tabbook->getCurrent(), 1);
    EXPECT_TRUE(starts_with(win->m_metadata_tab.text(), "Path: [root]/$MFT\n\nFile Record: "));
  }
  // The source name differs from the root label "Drive# 1, offset: 0x2100000": it has underscores
  // in place of the spaces and punctuation.
  EXPECT_EQ(win->m_source_name, "Drive_1_offset_0x2100000");
  EXPECT_EQ(win->m_drive_number, 1u);
  // The prefix was set through a free function and not on the window, so it is put back here and
  // not left to TearDown.
  set_physical_drive_prefix("");
  EXPECT_TRUE(ui.messages.empty());
}

// The mounted-volume source takes the folder a volume is mounted on, or its
// block device; a drive letter is refused with the forms that work.
TEST_F(SourcesTest, MountedVolumeByMountPointAndDevice) {
  const std::string image = image_path("targets.img");
  nesk_test::loop_mount loop(image);
  // Without a loop device there is nothing to mount, so the test is skipped and not failed, with
  // the reason in the output.
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  const std::string folder = loop.mount();
  ASSERT_FALSE(folder.empty()) << loop.why();
  // Builds an answer that types the text and accepts the dialog by returning 1. The text is
  // captured by value, as the answer runs only later, when the command opens its dialog.
  auto type = [](const std::string& text) {
    return [text](FXDialogBox& d) -> FXuint {
      nesk_gui_test::find_child<FXTextField>(&d)->setText(text.c_str());
      return 1;
    };
  };
  for (const std::string& source : {folder, loop.device()}) {
    SCOPED_TRACE(source);
    // Answers are queued before the command is sent, because the dialog runs and closes inside
    // handle.
    ui.answers.push_back(type(source));
    win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_OPEN_MOUNTED), nullptr);
    EXPECT_EQ(ui.dialog_titles.back(), "Open Data Source");
    EXPECT_EQ(win->m_source_type, int(CVormFX::SOURCE_MOUNTED_VOLUME));
    EXPECT_EQ(win->m_source_text, source);
    ASSERT_NE(win->m_root_item, nullptr);
    // The folder and the device must both lead to the volume itself, so both are compared with fls
    // on the image behind the loop device.
    EXPECT_EQ(label_set(win->m_root_item), fls_labels({image}, ""));
  }
  EXPECT_TRUE(ui.messages.empty());
  ui.answers.push_back(type("C:"));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_OPEN_MOUNTED), nullptr);
  // The loop above left no messages, so this count is of the refusal alone.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Mounted Volume");
  // The doubled colon is right: the text typed is "C:", and the message puts ": " after it.
  EXPECT_EQ(ui.messages[0].text,
            std::string("C:: a drive letter, which this system does not have: give ") + MOUNTED_VOLUME_FORMS);
  // The refused letter leaves the source of the loop's last round, the device, in place.
  EXPECT_EQ(win->m_source_text, loop.device());
  // The loop mount is a local and goes away when the test body ends, before TearDown runs. The
  // volume must be closed by then, or it would still be in use while it is unmounted.
  win->close_source();
}

TEST_F(SourcesTest, ImageCommandOffersTheOffsetsAndAFailedOpenKeepsTheVolume) {
  ASSERT_TRUE(open(image_path("feature.img")));
  // gpt.img: the question lists both partitions; cancelling keeps feature.img.
  std::vector<std::string> offered;
  // Records the offsets the combo box offers, then picks one. A negative option answers 0, which
  // cancels; otherwise 1 accepts. The list is cleared first, so it holds only the latest dialog's
  // items.
  auto pick = [&](int option) {
    return [&, option](FXDialogBox& d) -> FXuint {
      FXComboBox* combo = nesk_gui_test::find_child<FXComboBox>(&d);
      offered.clear();
      for (int i = 0; i < combo->getNumItems(); ++i) offered.push_back(combo->getItemText(i).text());
      combo->setCurrentItem(option);
      return option < 0 ? 0 : 1;
    };
  };
  ui.answers.push_back(choose_file(image_path("gpt.img")));
  // Running pick(0) fills the list of offers, and the product with 0 turns its 1 into the answer
  // for cancel.
  ui.answers.push_back([&](FXDialogBox& d) { return pick(0)(d) * 0; });
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_OPEN_IMAGE), nullptr);
  EXPECT_EQ(ui.dialog_titles,
            (std::vector<std::string>{"Select Image File", "Select one of the possible NTFS volume offsets"}));
  EXPECT_EQ(offered, (std::vector<std::string>{"0x000000100000", "0x000002100000"}));
  // The cancelled question must not have closed or replaced the volume that was open before it.
  EXPECT_EQ(win->m_source_text, image_path("feature.img"));
  ASSERT_NE(win->m_root_item, nullptr);

  // The second offset opens GPT2.
  ui.answers.push_back(choose_file(image_path("gpt.img")));
  ui.answers.push_back(pick(1));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_OPEN_IMAGE), nullptr);
  EXPECT_EQ(win->m_volume_offset, 0x2100000u);
  EXPECT_EQ(win->m_source_name, "gpt.img");
  EXPECT_EQ(win->m_last_folder, nesk_test::images_dir());
  // 0x2100000 bytes are 67584 sectors of 512 bytes, so fls reads the same partition that the
  // second option opened.
  EXPECT_EQ(label_set(win->m_root_item), fls_labels({"-o", "67584", image_path("gpt.img")}, ""));

  // Sources that do not open leave GPT2 in place.
  const std::string dir = nesk_test::make_temp_dir("notntfs");
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the window opens it.
  std::ofstream(dir + "/junk.bin") << std::string(8192, 'x');
  EXPECT_FALSE(open(dir + "/junk.bin"));
  EXPECT_FALSE(open(dir + "/junk.bin", 0, CVormFX::SOURCE_EXPORTED_MFT));
  // The volume of feature.img starts at offset 0, so there is none to open at 4096. The next two
  // calls fail for their arguments: an empty list of paths, and source type 7.
  EXPECT_FALSE(open(image_path("feature.img"), 4096));
  EXPECT_FALSE(win->open_data_source({}, 0, CVormFX::SOURCE_IMAGE));
  EXPECT_FALSE(open(image_path("feature.img"), 0, 7));
  // After all the failed opens the offset, the volume and the tree must still be those of GPT2;
  // checking one alone would miss a half-replaced source.
  EXPECT_EQ(win->m_volume_offset, 0x2100000u);
  ASSERT_NE(win->m_ntfs, nullptr);
  EXPECT_NE(win->m_root_item, nullptr);
  // A VMDK list that names no chain says why and opens nothing.
  ui.messages.clear();
  EXPECT_FALSE(win->open_data_source({utf8_to_wide(image_path("vmdk/bad-loop1.vmdk"))}, 0, CVormFX::SOURCE_VMDK_CHAIN));
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.front().caption, "info");
  // Only the beginning is compared; the failure output prints the whole message.
  EXPECT_TRUE(starts_with(ui.messages.front().text, "Need to select dependent vmdk files: \n"))
      << ui.messages.front().text;
  EXPECT_EQ(win->m_volume_offset, 0x2100000u);
}

// Only NTFS volumes are offered; a source that does not open says why in an
// information box, and the volume open before stays.
TEST_F(SourcesTest, OnlyNtfsIsOfferedAndAFailedOpenSaysWhy) {
  ASSERT_TRUE(open(image_path("feature.img")));
  std::vector<std::string> offered;
  // Records the offers and accepts the chosen one; this test never cancels the question.
  auto pick = [&](int option) {
    return [&, option](FXDialogBox& d) -> FXuint {
      FXComboBox* combo = nesk_gui_test::find_child<FXComboBox>(&d);
      offered.clear();
      for (int i = 0; i < combo->getNumItems(); ++i) offered.push_back(combo->getItemText(i).text());
      combo->setCurrentItem(option);
      return 1;
    };
  };
  // mixed.img: NTFS, exFAT (both type 7) and NTFS in a Linux partition.
  ui.answers.push_back(choose_file(image_path("mixed.img")));
  ui.answers.push_back(pick(1));
  send(CVormFX::ID_OPEN_IMAGE);
  // Three partitions but two offers: the exFAT one is left out although its type is 7, and the
  // NTFS one in a Linux partition is kept. The contents decide, not the partition type.
  EXPECT_EQ(offered, (std::vector<std::string>{"0x000000100000", "0x000001100000"}));
  EXPECT_EQ(win->m_volume_offset, 0x1100000u);
  // This file tells the volume at 0x1100000 from the others, so finding it again after each
  // failure below shows that the tree was not replaced.
  EXPECT_NE(child_named(win->m_root_item, "MIXED3.txt"), nullptr);
  EXPECT_TRUE(ui.messages.empty());

  // Sources that do not open: the reason the engine gives, and MIXED3 stays.
  const std::string dir = nesk_test::make_temp_dir("notopen");
  std::ofstream(dir + "/junk.bin") << std::string(8192, 'x');
  // Each case is a menu command, the file chosen in its dialog and the exact message expected. The
  // texts are full strings, so a change of wording in the engine shows up here.
  const struct {
    const char* what;
    FXuint command;
    std::string file;
    std::string text;
  } cases[] = {
      // ext4 and exFAT: no NTFS offset is offered, and offset 0 is tried.
      {"no NTFS volume", CVormFX::ID_OPEN_IMAGE, image_path("nontfs.img"),
       "Could not open " + image_path("nontfs.img") + ":\nno NTFS boot sector at volume offset 0x0"},
      {"a folder", CVormFX::ID_OPEN_IMAGE, dir, "Could not open " + dir + ":\ncannot open " + dir + ": Is a directory"},
      {"not an exported $MFT", CVormFX::ID_OPEN_EXPORTED_MFT, dir + "/junk.bin",
       "Could not open " + dir + "/junk.bin:\n" + dir + "/junk.bin: record 0 is not a valid FILE record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    // Cleared for each case, so that the count below speaks of this open alone.
    ui.dialog_titles.clear();
    ui.answers.push_back(choose_file(c.file));
    send(c.command);
    EXPECT_EQ(ui.dialog_titles.size(), 1u);  // the file dialog, no choice of offsets
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "info");
    EXPECT_EQ(ui.messages[0].text, c.text);
    EXPECT_EQ(win->m_volume_offset, 0x1100000u);
    EXPECT_NE(child_named(win->m_root_item, "MIXED3.txt"), nullptr);
  }
  // A VMDK kind the reader does not read says which it is.
  ui.messages.clear();
  EXPECT_FALSE(
      win->open_data_source({utf8_to_wide(image_path("vmdk/stream.vmdk"))}, 0, CVormFX::SOURCE_VMDK_CHAIN, true));
  ASSERT_EQ(ui.messages.size(), 1u);
  // Searched for and not compared whole, as the message also holds other text around this reason.
  EXPECT_NE(ui.messages[0].text.find("stream.vmdk can't be opened: a stream-optimized VMDK"), std::string::npos)
      << ui.messages[0].text;
  EXPECT_NE(child_named(win->m_root_item, "MIXED3.txt"), nullptr);
}

TEST_F(SourcesTest, FoldersListTheirLiveNamesStreamsAndDosNames) {
  const std::string feature = image_path("feature.img");
  ASSERT_TRUE(open(feature));
  FXTreeItem* root = win->m_root_item;
  struct folder_case {
    const char* path;
  } folders[] = {{"bigdir"}, {"names"}, {"links"}, {"ads"}};
  for (const folder_case& f : folders) {
    SCOPED_TRACE(f.path);
    FXTreeItem* item = expand(child_named(root, f.path));
    ASSERT_NE(item, nullptr);
    // The path is turned into an entry number first, since fls takes a folder by its address and
    // not by its name.
    EXPECT_EQ(label_set(item), fls_labels({feature}, entry_of({feature}, std::string("/") + f.path)));
    expect_sorted(item);
  }
  // bigdir: 3,333 live names, none of the slack ones.
  EXPECT_EQ(children(child_named(root, "bigdir")).size(), 3333u);
  EXPECT_EQ(child_named(child_named(root, "bigdir"), "file_0000"), nullptr);
  EXPECT_NE(child_named(child_named(root, "bigdir"), "file_0001"), nullptr);

  // Collapsing keeps the last child; expanding again lists them all.
  FXTreeItem* names = child_named(root, "names");
  const std::vector<std::string> all = child_labels(names);
  // With fewer than two children a collapse that dropped nothing would look right, and back()
  // needs a list that is not empty.
  ASSERT_GE(all.size(), 2u);
  // TRUE makes the tree notify its target, which is how the window learns of the collapse and can
  // drop the children. With one child kept, the item can still be expanded.
  win->m_tree->collapseTree(names, TRUE);
  EXPECT_EQ(child_labels(names), std::vector<std::string>{all.back()});
  expand(names);
  EXPECT_EQ(child_labels(names), all);

  // corner.img: names with control characters, and a DOS name beside its
  // long name (TSK shows only the long one).
  const std::string corner = image_path("corner.img");
  // Opening another image builds a new tree, so the items found above must not be used from here
  // on; each folder is looked up again from m_root_item.
  ASSERT_TRUE(open(corner));
  FXTreeItem* odd = expand(child_named(win->m_root_item, "odd"));
  EXPECT_EQ(label_set(odd), fls_labels({corner}, entry_of({corner}, "/odd")));
  FXTreeItem* dos = expand(child_named(win->m_root_item, "dosname"));
  std::set<std::string> want = fls_labels({corner}, entry_of({corner}, "/dosname"));
  const std::string number = entry_of({corner}, "/dosname/LongFileName.txt");
  // The DOS name belongs to the same entry as the long name, so it is expected under the same
  // number. It is added by hand because fls does not list it.
  want.insert("LONGFI~1.TXT (" + number + ")");
  EXPECT_EQ(label_set(dos), want);
}

// names.img: a file whose streams fill extension records (their ids
// repeating there) shows every stream, two links in one folder show both,
// and names holding unpaired surrogates read as ntfs-3g gives them.
TEST_F(SourcesTest, EveryStreamAndEveryNameOfAnEntry) {
  const std::string names = image_path("names.img");
  ASSERT_TRUE(open(names));
  for (const char* path : {"streams", "links"}) {
    SCOPED_TRACE(path);
    FXTreeItem* item = expand(child_named(win->m_root_item, path));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(label_set(item), fls_labels({names}, entry_of({names}, std::string("/") + path)));
  }
  // Counted besides the comparison above, because a set would hide a stream that was listed twice.
  EXPECT_EQ(children(child_named(win->m_root_item, "streams")).size(), 62u);
  std::string listed;
  // ntfsls reads the names here because the test takes ntfs-3g's form of unpaired surrogates as
  // the truth; it prints bare names without entry numbers.
  ASSERT_EQ(nesk_test::run_capture({"ntfsls", "-p", "/surrogate", names}, listed), 0);
  std::set<std::string> want;
  for (const std::string& n : nesk_test::split_lines(listed))
    if (n != "." && n != "..") want.insert(n);
  std::set<std::string> shown;
  // The number is cut off at the last " (", so a name that holds " (" itself stays whole.
  for (const std::string& label : child_labels(expand(child_named(win->m_root_item, "surrogate"))))
    shown.insert(label.substr(0, label.rfind(" (")));
  EXPECT_EQ(shown, want);
}

TEST_F(SourcesTest, ReparsePointsAndLabels) {
  const std::string feature = image_path("feature.img");
  ASSERT_TRUE(open(feature));
  // Every reparse folder of the kit reads "name (N) -> target" and has no
  // placeholder.
  int links = 0;
  std::vector<FXTreeItem*> pending = {win->m_root_item};
  std::set<std::string> folders = {"reparse", "links"};
  // The first pass covers reparse points in the root itself; the second expands the ordinary
  // folders and looks one level down.
  for (FXTreeItem* top : children(win->m_root_item)) {
    const std::string label = top->getText().text();
    if (label.find(" -> ") != std::string::npos) {
      ++links;
      // An ordinary folder has a placeholder child so that it can be expanded; a reparse point
      // must have no child at all, or the tree would offer to open it.
      EXPECT_EQ(top->getFirst(), nullptr) << label;
    }
  }
  for (FXTreeItem* top : children(win->m_root_item)) {
    const file_entry_info* r = CVormFX::item_record(top);
    // Skips items without a record, files, the reparse points counted above, and names beginning
    // with '$'.
    if (!r || !r->m_is_dir || r->m_is_reparse || top->getText().text()[0] == '$') continue;
    expand(top);
    for (FXTreeItem* c : children(top)) {
      const std::string label = c->getText().text();
      if (label.find(" -> ") == std::string::npos) continue;
      ++links;
      EXPECT_EQ(c->getFirst(), nullptr) << label;
      EXPECT_TRUE(CVormFX::item_record(c)->m_is_reparse) << label;
    }
  }
  // A lower bound, so that the loops cannot pass by finding no reparse point at all.
  EXPECT_GE(links, 2);

  // Labels carry all 48 bits of the entry number.
  file_entry_info record;
  // 4294967296 + 5 = 4294967301. Were the number cut to 32 bits, the label would read "x (5)".
  record.m_entry = (1ull << 32) + 5;
  EXPECT_EQ(tree_item_label("x", record), "x (4294967301)");
  record.m_is_reparse = 1;
  record.m_link_target = "..\\t";
  EXPECT_EQ(tree_item_label("x", record), "x (4294967301) -> ..\\t");
  // The target is still set here: a deleted record shows none even when it has one.
  record.m_is_deleted = 1;
  EXPECT_EQ(tree_item_label("x", record), "x (4294967301)");
}

TEST_F(SourcesTest, LargeFoldersAndTheQuestion) {
  const std::string img = image_path("folders.img");
  ASSERT_TRUE(open(img));
  FXTreeItem* five = expand(child_named(win->m_root_item, "files_5000"));
  // More than 4096 entries: read on the job, inserted after it.
  EXPECT_TRUE(win->m_busy);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(label_set(five), fls_labels({img}, entry_of({img}, "/files_5000")));
  EXPECT_EQ(children(five).size(), 5000u);

  // 100,000 entries: the question; "no" lists nothing.
  FXTreeItem* big = expand(child_named(win->m_root_item, "files_100000"));
  // The first folder gave no message, so this one is the question about the large folder. No
  // answer was queued for it, which counts as "no".
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_EQ(ui.messages[0].text,
            "Discovered 100000 entries in this\ndirectory to render to this GUI.\nProceeding may crash this "
            "app..\n...continue?");
  // The placeholder stays, so the folder can be expanded again later.
  EXPECT_EQ(child_labels(big), std::vector<std::string>{"<unprocessed children>"});
  // Declining must also drop what was kept for the insertion, the item and its index entries, so
  // that no later job fills in this folder.
  EXPECT_EQ(win->m_pending_item, nullptr);
  EXPECT_TRUE(win->m_index_entries.empty());

  // While a job runs, expanding refuses.
  ui.messages.clear();
  // The flag is set by hand, with no job behind it, so the refusal can be tested without timing.
  // For the same reason nothing but the test will clear it.
  win->m_busy = true;
  win->expand_directory(five);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Need to wait for the current operation to finish");
  EXPECT_EQ(children(five).size(), 5000u);
  win->m_busy = false;
}

TEST_F(SourcesTest, ExportedMftListsFromTheCache) {
  ASSERT_TRUE(open(image_path("feature.mft"), 0, CVormFX::SOURCE_EXPORTED_MFT));
  // Opening an exported $MFT starts a job; the tree may be compared only once it is done.
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_EQ(win->m_mft_file, image_path("feature.mft"));
  std::set<std::string> labels = label_set(win->m_root_item);
  // The list built from the exported records must equal that of the image they came from, although
  // no folder index can be read from the source.
  EXPECT_EQ(labels, fls_labels({image_path("feature.img")}, ""));
  EXPECT_EQ(child_labels(win->m_root_item).front(), "$MFT (0)");
  // The inner calls run first: a folder's children exist only after it is expanded, so each level
  // is opened before the next name is looked up.
  FXTreeItem* docs =
      expand(child_named(expand(child_named(expand(child_named(win->m_root_item, "Users")), "alice")), "Documents"));
  select(child_named(docs, "hello.txt"));
  // The expected report is read from the image, not from the exported file, so both sources must
  // give the same text for entry 68.
  EXPECT_EQ(win->m_metadata_tab.text(),
            "Path: [root]/Users/alice/Documents/hello.txt\n\n" + probe_report(image_path("feature.img"), 68));
}

TEST_F(SourcesTest, MetadataTabShowInodeAndDump) {
  const std::string feature = image_path("feature.img");
  ASSERT_TRUE(open(feature));
  FXTreeItem* docs =
      expand(child_named(expand(child_named(expand(child_named(win->m_root_item, "Users")), "alice")), "Documents"));
  FXTreeItem* hello = child_named(docs, "hello.txt");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(std::string(hello->getText().text()), "hello.txt (68)");
  select(hello);
  const std::string report = probe_report(feature, 68);
  EXPECT_EQ(win->m_metadata_tab.text(), "Path: [root]/Users/alice/Documents/hello.txt\n\n" + report);
  // The folder of each name in the tree's form too.
  EXPECT_NE(report.find(" = [root]/Users/alice/Documents\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("[root]\\"), std::string::npos) << report;
  EXPECT_EQ(win->m_shown_record, 68u);
  // A date pattern re-shows the entry in it.
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_DATE_MDY), nullptr);
  const std::string mdy = win->m_metadata_tab.text();
  // If the tab were empty, both sides would be "" and the check would fail; otherwise the text
  // must differ from the report in the first pattern.
  EXPECT_NE(mdy, win->m_metadata_tab.text().empty() ? "" : "Path: [root]/Users/alice/Documents/hello.txt\n\n" + report);
  EXPECT_NE(mdy.find("06/01/2021"), std::string::npos);
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_DATE_YMD), nullptr);
  // The report was made before the pattern was changed, so this shows that going back restores the
  // very same text. It also leaves the pattern as the test found it.
  EXPECT_EQ(win->m_metadata_tab.text(), "Path: [root]/Users/alice/Documents/hello.txt\n\n" + report);

  // Show inode: "0x1b" is 27; entry 89 has three paths.
  auto type = [](const std::string& text) {
    return [text](FXDialogBox& d) -> FXuint {
      nesk_gui_test::find_child<FXTextField>(&d)->setText(text.c_str());
      return 1;
    };
  };
  // 0x1b = 1 * 16 + 11 = 27: the field takes hexadecimal with its prefix as well as plain decimal.
  ui.answers.push_back(type("0x1b"));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_INODE), nullptr);
  EXPECT_EQ(ui.dialog_titles.back(), "Input Inode");
  EXPECT_EQ(win->m_shown_record, 27u);
  ui.answers.push_back(type("89"));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_INODE), nullptr);
  const std::string text = win->m_metadata_tab.text();
  const std::string first_line = text.substr(0, text.find('\n'));
  // The three names of the hard-linked file, in the tree's form.
  EXPECT_TRUE(starts_with(first_line, "Path: [root]/")) << first_line;
  // Searched for one by one, because the order in which the three names are listed is left open.
  for (const char* path : {"[root]/hardlink/first.txt", "[root]/hardlink/second.txt", "[root]/Users/bob/third.txt"})
    EXPECT_NE(text.find(path), std::string::npos) << path << "\n" << text.substr(0, 200);
  // The first line is plain "Path:"; numbering starts with the second name.
  EXPECT_NE(text.find("\nPath2: [root]/"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("\nPath3: [root]/"), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(text.find("[root]\\"), std::string::npos) << text.substr(0, 200);
  ui.answers.push_back(type("5"));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_INODE), nullptr);
  // Entry 5 is the root folder of an NTFS volume, so its path is "[root]" alone, with no slash
  // after it.
  EXPECT_TRUE(starts_with(win->m_metadata_tab.text(), "Path: [root]\n\n"));
  // No answer is queued, so the dialog counts as cancelled and the record shown before must stay.
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_INODE), nullptr);  // cancelled
  EXPECT_EQ(win->m_shown_record, 5u);
}

TEST_F(SourcesTest, DumpAttributeDataWritesTheRecordAndItsReport) {
  const std::string dir = nesk_test::make_temp_dir("dumprec");
  // The partition's start is held apart from the offset to open, because it is added to the
  // record's place within the volume to find its place in the file.
  struct dump_case {
    const char* image;
    ulong64 offset;
    int type;
    ulong64 entry;
    ulong64 partition;
  } cases[] = {
      {"feature.img", 0, 3, 68, 0},
      {"gpt.img", 0x2100000, 3, 5, 0x2100000},
      {"feature.mft", 0, 4, 68, 0},
  };
  for (const dump_case& c : cases) {
    SCOPED_TRACE(c.image);
    ASSERT_TRUE(open(image_path(c.image), c.offset, c.type));
    ASSERT_TRUE(gui_env::wait_for_job(win));
    ui.answers.push_back([](FXDialogBox& d) -> FXuint {
      nesk_gui_test::find_child<FXTextField>(&d)->setText("x");
      return 1;
    });
    ui.answers.back() = [&](FXDialogBox& d) -> FXuint {
      nesk_gui_test::find_child<FXTextField>(&d)->setText(std::to_string(c.entry).c_str());
      return 1;
    };
    win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_INODE), nullptr);
    // Fatal, because the dump takes the shown record, and its number is part of the file names
    // expected below.
    ASSERT_EQ(win->m_shown_record, c.entry);
    const std::string name = dir + "/" + c.image;
    ui.answers.push_back(choose_file(name));
    win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_DUMP_ATTRIBUTE_DATA), nullptr);
    EXPECT_EQ(ui.dialog_titles.back(), "Save File");
    // Where the record lies in the source: istat's view of $MFT's runs.
    ulong64 offset = c.entry * 1024;
    // In an exported $MFT the records lie one after another, so entry 68 is at 68 * 1024 = 69632 =
    // 0x11000. In a volume the place comes from the runs of $MFT, counted from the volume's start,
    // so the partition's start is added.
    if (c.type != CVormFX::SOURCE_EXPORTED_MFT) offset = win->m_ntfs->get_inode_volume_offset(c.entry) + c.partition;
    char hex[32];
    snprintf(hex, sizeof hex, "%llx", (unsigned long long)offset);
    // The number is decimal and the offset hexadecimal: for feature.mft the name ends in
    // "feature.mft_inode_68_offset_0x11000".
    const std::string base = name + "_inode_" + std::to_string(c.entry) + "_offset_0x" + hex;
    std::string dd;
    // skip_bytes makes dd count the skip in bytes; without it the number would mean blocks of
    // 1024. The result is an independent copy of the record taken from the source file.
    ASSERT_EQ(nesk_test::run_capture({"dd", "if=" + image_path(c.image), "bs=1024", "count=1", "iflag=skip_bytes",
                                      "skip=" + std::to_string(offset), "status=none", "of=" + base + ".dd"},
                                     dd),
              0);
    EXPECT_EQ(nesk_test::file_contents(base + ".bin"), nesk_test::file_contents(base + ".dd"));
    // Equal contents alone would also hold for two empty files, so the size of a whole record is
    // checked too.
    EXPECT_EQ(nesk_test::file_contents(base + ".bin").size(), 1024u);
    const std::string txt = nesk_test::file_contents(base + ".txt");
    // The text file has the entry's paths first, then an empty line, then the record's report.
    const size_t blank = txt.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_TRUE(starts_with(txt, "[root]")) << txt.substr(0, 80);
    EXPECT_TRUE(starts_with(txt.substr(blank + 2), "File Record: ")) << txt.substr(0, 200);
    struct stat st;
    ASSERT_EQ(stat((base + ".bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  EXPECT_TRUE(ui.messages.empty());
  // A folder that cannot be written to: an error, not silence.
  const std::string taken = dir + "/taken_inode_68_offset_0x11000";
  ASSERT_EQ(mkdir((taken + ".bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((taken + ".txt").c_str(), 0755), 0);
  ui.answers.push_back(choose_file(dir + "/taken"));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_DUMP_ATTRIBUTE_DATA), nullptr);
  // Both failures must come in one message box, which names each file.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_NE(ui.messages[0].text.find(taken + ".bin"), std::string::npos);
  EXPECT_NE(ui.messages[0].text.find(taken + ".txt"), std::string::npos);
}

// The dump's files are made new, as the write guard allows with the open
// image as its input: names that lead to the open image (itself, a hard
// link to it) are refused with the guard's reason, the image unchanged.
TEST_F(SourcesTest, DumpOntoTheOpenImageIsRefused) {
  const std::string dir = nesk_test::make_temp_dir("dumpsource");
  ASSERT_TRUE(open(image_path("feature.img"), 0, 3));
  ASSERT_TRUE(gui_env::wait_for_job(win));
  char hex[32];
  // The dump's file names hold the record's offset, and they must exist before the dump runs. The
  // offset is therefore asked of the original image; the copy made below has the same layout.
  snprintf(hex, sizeof hex, "%llx", (unsigned long long)win->m_ntfs->get_inode_volume_offset(68));
  const std::string base = dir + "/ev_inode_68_offset_0x" + hex;
  const std::string image = base + ".bin", link = base + ".txt";
  std::string sums;
  ASSERT_EQ(nesk_test::run_capture({"cp", image_path("feature.img"), image}, sums), 0);
  // A second name for the same file: it can be recognised as the open image only by the file
  // itself, not by comparing paths.
  ASSERT_EQ(::link(image.c_str(), link.c_str()), 0);
  // From here on the copy is the source, so its own name is the .bin that the dump will want to
  // write.
  ASSERT_TRUE(open(image, 0, 3));
  ASSERT_TRUE(gui_env::wait_for_job(win));
  std::string before;
  // The whole output is kept, sum and path. Both runs name the same path, so the strings can be
  // compared as they are.
  ASSERT_EQ(nesk_test::run_capture({"sha256sum", image}, before), 0);
  ui.answers.push_back([](FXDialogBox& d) -> FXuint {
    nesk_gui_test::find_child<FXTextField>(&d)->setText("68");
    return 1;
  });
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_INODE), nullptr);
  ASSERT_EQ(win->m_shown_record, 68u);
  ui.messages.clear();
  ui.answers.push_back(choose_file(dir + "/ev"));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_DUMP_ATTRIBUTE_DATA), nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  // Each name gets its own line, and both lines give the image's path as the source, also for the
  // hard link.
  EXPECT_EQ(ui.messages[0].text, "Cannot write\n" + image + " is the input source " + image +
                                     " of this run, refused\n" + link + " is the input source " + image +
                                     " of this run, refused");
  std::string after;
  ASSERT_EQ(nesk_test::run_capture({"sha256sum", image}, after), 0);
  EXPECT_EQ(after, before);
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"ls", "-A", dir}, listing), 0);
  // The folder must still hold just the two names made above, so the refused dump left no
  // temporary or partial file behind. ls sorts .bin before .txt.
  EXPECT_EQ(listing, "ev_inode_68_offset_0x" + std::string(hex) + ".bin\nev_inode_68_offset_0x" + hex + ".txt\n");
}

// An image whose path holds bytes that are not UTF-8 (a surrogate's 3-byte
// form among them), opened by the File menu, by a drop and by the shared
// open: the tree's root label is the whole path with those bytes as
// \xNN, the window holds the path's bytes, and its name is the bytes after
// the last "/" ("\\" being a byte of a name).
TEST_F(SourcesTest, TheRootLabelShowsAPathThatIsNotUtf8Whole) {
  const std::string dir = nesk_test::make_temp_dir("odd path");
  std::filesystem::create_directories(dir + "/nu\xe9");
  std::filesystem::create_directories(dir + "/s\xed\xa0\x80");
  // In the labels only bytes that are not valid UTF-8 are escaped: c3 a9 stays a letter, while the
  // surrogate form ed b3 bf reads \xed\xb3\xbf. When adding a case, note that a hex escape in a
  // C++ literal takes in every hex digit after it, so a letter from a to f must not follow
  // directly.
  const struct {
    const char* how;
    std::string folder, name, target;
    std::string label;  // after dir
    int type;
  } cases[] = {
      {"menu", "/nu\xe9", "m8_\xff\xfe.img", image_path("feature.img"), "/nu\\xe9/m8_\\xff\\xfe.img",
       CVormFX::SOURCE_IMAGE},
      {"menu", "/s\xed\xa0\x80", "t\xc3\xa9\xed\xb3\xbf.img", image_path("feature.img"),
       "/s\\xed\\xa0\\x80/t\xc3\xa9\\xed\\xb3\\xbf.img", CVormFX::SOURCE_IMAGE},
      {"drop", "/nu\xe9", "back\\sl\xe9sh.img", image_path("feature.img"), "/nu\\xe9/back\\sl\\xe9sh.img",
       CVormFX::SOURCE_IMAGE},
      {"open", "/nu\xe9", "a\\..\\b\xfe.img", image_path("feature.img"), "/nu\\xe9/a\\..\\b\\xfe.img",
       CVormFX::SOURCE_IMAGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how + c.label);
    const std::string folder = dir + c.folder, path = folder + "/" + c.name;
    // create_symlink throws if the path already exists, so any earlier link of that name goes
    // first.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(c.target, path);
    ui.messages.clear();
    if (std::string(c.how) == "menu") {
      ui.answers.push_back(choose_file(path));
      win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_OPEN_IMAGE), nullptr);
    } else if (std::string(c.how) == "drop") {
      std::string uri = "file://";
      static const char hex[] = "0123456789ABCDEF";
      for (const char ch : path) {
        // The byte is made unsigned before it is shifted; a negative char would give an index
        // outside the digit table.
        const unsigned char b = static_cast<unsigned char>(ch);
        // Percent-encoding as file URIs use it: 0xe9 becomes "%E9". '%' is encoded as well, or a
        // name holding one would decode to something else; a backslash is passed as it is.
        if (b < 0x80 && b != '%' && b != ' ')
          uri += ch;
        else
          uri += std::string("%") + hex[b >> 4] + hex[b & 0xF];
      }
      // Each URI in a dropped list ends with CR LF, so the window has to strip it before it uses
      // the path.
      std::string text = uri + "\r\n";
      win->handle(gui_env::app, FXSEL(SEL_DND_DROP, 0), &text);
    } else {
      ASSERT_TRUE(win->open_data_source({utf8_to_wide(path)}, 0, c.type));
    }
    EXPECT_TRUE(ui.messages.empty()) << (ui.messages.empty() ? "" : ui.messages[0].text);
    ASSERT_NE(win->m_root_item, nullptr);
    EXPECT_EQ(win->m_source_type, c.type);
    // The label is for display and has the escapes, while the three checks after it want the raw
    // bytes, which are what can open the file again.
    EXPECT_EQ(std::string(win->m_root_item->getText().text()), dir + c.label);
    EXPECT_EQ(win->m_source_text, path);
    EXPECT_EQ(win->m_source_name, c.name);
    EXPECT_EQ(win->m_last_folder, folder);
    EXPECT_FALSE(child_labels(win->m_root_item).empty());
    // Closed after each case, so the next one cannot pass on a tree or path left over from this
    // one.
    win->close_source();
  }
  // The offsets question names the image as the root label does.
  const std::string gpt = dir + "/nu\xe9/g\xff.img";
  std::filesystem::create_symlink(image_path("gpt.img"), gpt);
  std::string named;
  ui.answers.push_back(choose_file(gpt));
  // Reads the name shown in the offsets question and accepts it without changing the choice in the
  // box.
  ui.answers.push_back([&](FXDialogBox& d) -> FXuint {
    named = nesk_gui_test::find_child<FXTextField>(&d)->getText().text();
    return 1;
  });
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_OPEN_IMAGE), nullptr);
  // The question shows the file's name alone, the root label the whole path; the bad byte is
  // escaped in the same way in both.
  EXPECT_EQ(named, "g\\xff.img");
  ASSERT_NE(win->m_root_item, nullptr);
  EXPECT_EQ(std::string(win->m_root_item->getText().text()), dir + "/nu\\xe9/g\\xff.img");
  EXPECT_EQ(win->m_source_text, gpt);
  win->close_source();

  // The status line shows a path as the root label does.
  win->show_status("Exported 3 bytes to " + dir + "/nu\xe9/x\xed\xa0\x80");
  EXPECT_EQ(win->status_text(), "Exported 3 bytes to " + dir + "/nu\\xe9/x\\xed\\xa0\\x80");
  win->show_status("");
  // remove_all deletes the links themselves and does not follow them, so the images they point to
  // stay.
  std::filesystem::remove_all(dir);
}

TEST_F(SourcesTest, Drops) {
  const std::string dir = nesk_test::make_temp_dir("drops");
  // The text is taken by value because the drop handler gets a pointer to a string it may change;
  // each drop has its own copy.
  auto drop = [&](std::string text) { return win->handle(gui_env::app, FXSEL(SEL_DND_DROP, 0), &text); };
  // An image opens.
  EXPECT_EQ(drop("file://" + image_path("feature.img") + "\r\n"), 1);
  EXPECT_EQ(win->m_source_text, image_path("feature.img"));
  EXPECT_TRUE(ui.messages.empty());

  // A random file: the message, and the volume stays.
  std::string random;
  ASSERT_EQ(nesk_test::run_capture({"sh", "-c", "head -c 20000 /dev/urandom > '" + dir + "/random.bin'"}, random), 0);
  drop(dir + "/random.bin");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_EQ(ui.messages[0].text, "Automatic image detection failed, need to\nuse Menu option [File->Open ...]");
  EXPECT_EQ(win->m_source_text, image_path("feature.img"));
  ASSERT_NE(win->m_ntfs, nullptr);

  // A saved $I30 allocation: one separator for each 4096-byte INDX block.
  const std::string bigdir = entry_of({image_path("feature.img")}, "/bigdir");
  const std::string indx = dir + "/bigdir.indx";
  std::string ignored;
  // 160 is the type number of $INDEX_ALLOCATION, so icat writes out the folder's index blocks and
  // not a file's data.
  ASSERT_EQ(nesk_test::run_capture(
                {"sh", "-c", "icat '" + image_path("feature.img") + "' " + bigdir + "-160 > '" + indx + "'"}, ignored),
            0);
  const std::string bytes = nesk_test::file_contents(indx);
  size_t blocks = 0;
  // Adds 1 for each block that begins with the INDX signature; blocks without it are not counted,
  // and a tail shorter than 4096 bytes is left out.
  for (size_t at = 0; at + 4096 <= bytes.size(); at += 4096) blocks += bytes.compare(at, 4, "INDX") == 0;
  // With a single block the separator count could match by chance, so the folder must have
  // several.
  ASSERT_GT(blocks, 1u);
  ui.messages.clear();
  drop(indx);
  EXPECT_TRUE(ui.messages.empty());
  const std::string shown = win->m_metadata_tab.text();
  size_t separators = 0;
  // The search goes on one character past each hit, so every separator is counted once.
  for (size_t at = shown.find(" -------------------------- \n"); at != std::string::npos;
       at = shown.find(" -------------------------- \n", at + 1))
    ++separators;
  EXPECT_EQ(separators, blocks);
  EXPECT_NE(shown.find("---- (dir entry) data ----"), std::string::npos);
  // The drop must also bring the metadata tab to the front, since that is where the listing is
  // written.
  EXPECT_EQ(win->m_tabbook->getCurrent(), 1);

  // "C:/" as a normal user.
  win->m_admin = false;
  drop("C:/");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Need admin privs to use this option");

  // Everything refuses while busy.
  win->m_busy = true;
  ui.messages.clear();
  drop("file://" + image_path("gpt.img"));
  for (int id : {CVormFX::ID_OPEN_IMAGE, CVormFX::ID_OPEN_MOUNTED, CVormFX::ID_OPEN_VMWARE,
                 CVormFX::ID_OPEN_EXPORTED_MFT, CVormFX::ID_WINDOWS_ONLY})
    win->handle(win, FXSEL(SEL_COMMAND, id), nullptr);
  // One message for the drop and one for each of the five commands, so none of them was ignored
  // silently or answered twice.
  ASSERT_EQ(ui.messages.size(), 6u);
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.caption, "Warning");
    EXPECT_EQ(m.text, "Need to either wait for the operation to finish or kill the process");
  }
  // None of the refused commands got as far as opening its dialog, and the earlier drops asked
  // nothing either.
  EXPECT_TRUE(ui.dialog_titles.empty());
  EXPECT_EQ(win->m_source_text, image_path("feature.img"));
  // No job stands behind the flag, so the test has to clear it before TearDown closes the source.
  win->m_busy = false;
}

}  // namespace
