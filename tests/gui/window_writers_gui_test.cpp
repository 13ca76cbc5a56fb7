// Every save of the window goes through the one writer: the viewer's
// Export, "Dump to file" of the BootRecord Results, the plix export, the
// cluster save, "Dump attribute data...", Generate and Spawn's results
// folder, each aimed at a place it must never write: the open image, a
// hard or a symbolic link to it, a file of the examiner's, a place in a
// read-write ntfs-3g mount of the open image, and a name typed with ".."
// after a link (the kernel's answer an existing file, the text simplified
// a fresh name). Each is refused with a box that says why, and nothing
// changes: the image's bytes, what fls lists in it (after the mount is
// gone), the examiner's file, and nothing is made where the simplified
// text would have put it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/gui_env.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::child_named;
using nesk_gui_test::choose_file;
using nesk_gui_test::gui_env;
using nesk_gui_test::recorded_message;
using nesk_gui_test::window_test;
using nesk_test::image_path;
using nesk_test::path_exists;

namespace {

// The window and its X server come from the environment window_gui_test.cpp
// registers for this program.

const char* const FOLDER_QUESTION = "Prob creating results directory,\nNeed to select another or it will fail\n";
const char* const NOTES = "the examiner's notes\n";

std::string output_of(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture(argv, out), 0) << argv[0];
  return out;
}

// The image's digest once what a mount holds for it has reached it.
std::string settled_digest(const std::string& image) {
  std::string out, err;
  nesk_test::run_program({"sync"}, out, err);
  return output_of({"sha256sum", image});
}

// Where the record of entry lies in image: its place in $MFT's clusters,
// as istat and fsstat tell them.
ulong64 record_position(const std::string& image, ulong64 entry) {
  std::string istat, fsstat;
  EXPECT_EQ(nesk_test::run_oracle_cached({"istat", image, "0"}, istat), 0);
  EXPECT_EQ(nesk_test::run_oracle_cached({"fsstat", image}, fsstat), 0);
  ulong64 cluster = 0, record = 0;
  for (const std::string& line : nesk_test::split_lines(fsstat)) {
    if (nesk_test::starts_with(line, "Cluster Size: ")) cluster = std::stoull(line.substr(14));
    if (nesk_test::starts_with(line, "Size of MFT Entries: ")) record = std::stoull(line.substr(21));
  }
  const std::vector<unsigned long long> clusters = nesk_test::istat_data_clusters(istat);
  EXPECT_GT(cluster, 0u);
  EXPECT_GT(record, 0u);
  if (cluster == 0 || record == 0 || entry * record / cluster >= clusters.size()) return 0;
  return clusters[entry * record / cluster] * cluster + entry * record % cluster;
}

std::string hex(ulong64 value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", (unsigned long long)value);
  return text;
}

// What a case expects of a writer: the name the refusal names, the reason
// after it, whether the refusal is the guard's or the writer's (else the
// system's), and whether the whole place is refused (every file the
// writer would make there).
struct refusal {
  std::string named;
  std::string reason;
  bool by_rule = true;
  bool whole_place = false;
};

struct window_writer {
  const char* name;
  // What the command needs shown in the window, then the command itself,
  // the name typed into its save dialog (Spawn: the results folder).
  std::function<void(const std::string& typed)> save;
  // The names of the files it makes for a typed name, the first first.
  std::function<std::vector<std::string>(const std::string& typed)> made;
  // The one box of its refusal.
  std::function<recorded_message(const refusal&, const std::string& typed)> box;
  bool folder = false;  // Spawn: what is typed is a folder to make
};

struct WindowWritersTest : window_test<> {
  std::string dir, image, old_program_folder;
  ulong64 hello = 0, position = 0;

  void SetUp() override {
    window_test::SetUp();
    if (HasFatalFailure()) return;
    dir = nesk_test::make_temp_dir("writers");
    ASSERT_FALSE(dir.empty());
    image = dir + "/ev.img";
    std::filesystem::copy_file(image_path("feature.img"), image);
    std::string out;
    ASSERT_EQ(nesk_test::run_oracle_cached(
                  {"ifind", "-n", "/Users/alice/Documents/hello.txt", image_path("feature.img")}, out),
              0);
    hello = std::stoull(out);
    position = record_position(image_path("feature.img"), hello);
    ASSERT_NE(position, 0u);
    old_program_folder = win->m_program_folder;
    // Spawn looks for the walker before anything else: one is there, which
    // a spawn that were not refused would start and which does nothing.
    std::filesystem::create_directory(dir + "/bin");
    std::ofstream(dir + "/bin/brimlock32") << "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(::chmod((dir + "/bin/brimlock32").c_str(), 0755), 0);
    win->m_program_folder = dir + "/bin";
  }
  void TearDown() override {
    win->m_busy = false;
    win->close_source();
    win->m_program_folder = old_program_folder;
    win->m_brimlock_tab.m_results_folder = "./NESK_Results/";
    if (!dir.empty()) std::filesystem::remove_all(dir);
    window_test::TearDown();
  }

  FXTreeItem* item(const std::vector<std::string>& names) {
    FXTreeItem* at = win->m_root_item;
    for (const std::string& name : names) {
      expand(at);
      at = child_named(at, name);
      if (!at) break;
    }
    EXPECT_NE(at, nullptr) << names.back();
    return at;
  }
  void select_hello() { select(item({"Users", "alice", "Documents", "hello.txt"})); }

  std::vector<window_writer> writers() {
    const auto in_box = [](const char* caption, const std::string& first) {
      return [caption, first](const refusal& r, const std::string&) {
        return recorded_message{caption, first + r.named + " " + r.reason + "\n"};
      };
    };
    const auto one = [](const std::string& typed) { return std::vector<std::string>{typed}; };
    const std::string cluster = "_cluster_offset_0x" + hex(position);
    const std::string record = "_inode_" + std::to_string(hello) + "_offset_0x" + hex(position);
    return {
        {"viewer Export",
         [this](const std::string& typed) {
           select_hello();
           data_view_panel& panel = win->m_viewers[0];
           ASSERT_TRUE(panel.m_source && panel.m_source->m_data_size > 0);
           ui.answers.push_back(choose_file(typed));
           win->handle(panel.m_export, FXSEL(SEL_COMMAND, CVormFX::ID_VIEW_EXPORT), nullptr);
           ASSERT_TRUE(gui_env::wait_for_job(win));
         },
         one, in_box("error", "prob opening file for writing, aborting operation\n")},
        {"Dump to file of the BootRecord Results",
         [this](const std::string& typed) {
           ui.answers.push_back([](FXDialogBox&) -> FXuint { return 1; });  // " Dump to file "
           ui.answers.push_back(choose_file(typed));
           send(CVormFX::ID_SHOW_BOOT_RECORD);
         },
         one, in_box("error", "prob writing file, aborting operation\n")},
        {"plix export",
         [this](const std::string& typed) {
           select(item({"bigdir"}));
           ASSERT_NE(win->m_plix_tab.m_report, nullptr);
           ui.answers.push_back(choose_file(typed));
           send(CVormFX::ID_PLIX_EXPORT_LAST);
         },
         one, in_box("error", "prob writing file, aborting operation\n")},
        {"cluster save",
         [this](const std::string& typed) {
           select_hello();
           ui.answers.push_back(choose_file(typed));
           send(CVormFX::ID_SAVE_CLUSTER_DATA);
         },
         [cluster](const std::string& typed) {
           return std::vector<std::string>{typed + cluster + ".bin", typed + cluster + ".txt"};
         },
         in_box("error", "prob writing file, aborting operation\n")},
        {"Dump attribute data",
         [this](const std::string& typed) {
           select_hello();
           ASSERT_EQ(win->m_shown_record, hello);
           ui.answers.push_back(choose_file(typed));
           send(CVormFX::ID_DUMP_ATTRIBUTE_DATA);
         },
         [record](const std::string& typed) {
           return std::vector<std::string>{typed + record + ".bin", typed + record + ".txt"};
         },
         // Both files are tried: the .txt (a file of its own, made new
         // beside a refused .bin) is refused too where the whole place is.
         [record](const refusal& r, const std::string& typed) {
           std::string text = "Cannot write\n" + r.named + " " + r.reason;
           if (r.whole_place) text += "\n" + typed + record + ".txt " + r.reason;
           return recorded_message{"Error", text};
         }},
        {"Generate",
         [this](const std::string& typed) {
           ui.answers.push_back(choose_file(typed));
           send(CVormFX::ID_SAVE_SCRIPT);
         },
         one,
         [](const refusal& r, const std::string& typed) {
           return recorded_message{"Error", "Prob writing the script to [" + typed + "]: it " + r.reason};
         }},
        {"Spawn's results folder",
         [this](const std::string& typed) {
           win->m_brimlock_tab.m_results_folder = typed.c_str();
           send(CVormFX::ID_SPAWN_WALKER);
         },
         one,
         // The guard's refusal is final; a folder the system cannot make
         // asks for another (the dialog is cancelled here).
         [](const refusal& r, const std::string&) {
           return r.by_rule ? recorded_message{"Error", r.named + " " + r.reason}
                            : recorded_message{"Error", FOLDER_QUESTION + r.named + " " + r.reason + "\n"};
         },
         true},
    };
  }
};

// One place a writer is aimed at: made for the writer and the name typed,
// with what the refusal says; cleared after the case.
struct target {
  const char* name;
  // Lays the place out for what the writer makes of typed (made) and gives
  // the source to open and the refusal expected.
  std::function<refusal(const window_writer&, const std::string& typed, std::string& source)> lay_out;
  // The name typed for the writer's case number.
  std::function<std::string(const window_writer&, size_t)> typed;
  // The names that must not be there after the case (the text simplified).
  std::function<std::vector<std::string>(const window_writer&, size_t)> never;
};

TEST_F(WindowWritersTest, EverySaveRefusesWhatItMustNotWriteAndSaysWhy) {
  const std::vector<window_writer> all = writers();
  const std::string fls_before = output_of({"fls", "-r", image});
  const std::string digest = output_of({"sha256sum", image});
  const std::string exists = "exists, and an existing file is never replaced";
  std::filesystem::create_directories(dir + "/real/sub");
  ASSERT_EQ(symlink("real/sub", (dir + "/lnk").c_str()), 0);
  const auto case_name = [this](const char* kind, size_t n) { return dir + "/" + kind + std::to_string(n); };
  const auto none = [](const window_writer&, size_t) { return std::vector<std::string>{}; };
  const target targets[] = {
      // The open image itself: opened under the name the writer makes.
      {"the open image",
       [&](const window_writer& w, const std::string& typed, std::string& source) {
         source = w.made(typed)[0];
         EXPECT_EQ(::link(image.c_str(), source.c_str()), 0);
         return refusal{source, "is the input source " + source + " of this run, refused"};
       },
       [&](const window_writer&, size_t n) { return case_name("img", n); }, none},
      {"a hard link to the open image",
       [&](const window_writer& w, const std::string& typed, std::string& source) {
         source = image;
         const std::string link = w.made(typed)[0];
         EXPECT_EQ(::link(image.c_str(), link.c_str()), 0);
         return refusal{link, "is the input source " + image + " of this run, refused"};
       },
       [&](const window_writer&, size_t n) { return case_name("hard", n); }, none},
      {"a symbolic link to the open image",
       [&](const window_writer& w, const std::string& typed, std::string& source) {
         source = image;
         const std::string link = w.made(typed)[0];
         EXPECT_EQ(symlink(image.c_str(), link.c_str()), 0);
         return refusal{link, "is the input source " + image + " of this run, refused"};
       },
       [&](const window_writer&, size_t n) { return case_name("soft", n); }, none},
      {"an existing file of the examiner's",
       [&](const window_writer& w, const std::string& typed, std::string& source) {
         source = image;
         const std::string file = w.made(typed)[0];
         std::ofstream(file) << NOTES;
         // A results folder cannot be made in a file: the system says so.
         return w.folder ? refusal{file, "cannot be opened: Not a directory", false} : refusal{file, exists};
       },
       [&](const window_writer&, size_t n) { return case_name("notes", n); }, none},
      // "lnk/../x": the kernel's x is real/x, a file of the examiner's; the
      // text simplified would be a fresh x beside lnk.
      {"lnk/../x typed",
       [&](const window_writer& w, const std::string& typed, std::string& source) {
         source = image;
         const std::string name = typed.substr(typed.rfind('/') + 1);
         std::ofstream(w.made(dir + "/real/" + name)[0]) << NOTES;
         const std::string named = w.made(typed)[0];
         return w.folder ? refusal{named, "cannot be opened: Not a directory", false} : refusal{named, exists};
       },
       [&](const window_writer&, size_t n) { return dir + "/lnk/../x" + std::to_string(n); },
       [&](const window_writer& w, size_t n) { return w.made(dir + "/x" + std::to_string(n)); }},
  };
  for (const target& t : targets) {
    for (size_t n = 0; n < all.size(); ++n) {
      const window_writer& w = all[n];
      SCOPED_TRACE(std::string(t.name) + ", " + w.name);
      const std::string typed = t.typed(w, n);
      std::string source;
      const refusal expected = t.lay_out(w, typed, source);
      const std::string examiners = expected.reason == exists || !expected.by_rule ? expected.named : std::string();
      if (win->m_source_text != source) {
        win->close_source();
        ASSERT_TRUE(open(source)) << source;
      }
      ui.messages.clear();
      ui.dialog_titles.clear();
      w.save(typed);
      if (HasFatalFailure()) return;
      ASSERT_EQ(ui.messages.size(), 1u);
      const recorded_message box = w.box(expected, typed);
      EXPECT_EQ(ui.messages[0].caption, box.caption);
      EXPECT_EQ(ui.messages[0].text, box.text);
      if (!examiners.empty()) {
        EXPECT_EQ(nesk_test::file_contents(examiners), NOTES);
      }
      for (const std::string& name : t.never(w, n)) EXPECT_FALSE(path_exists(name)) << name;
      EXPECT_EQ(output_of({"sha256sum", image}).substr(0, 64), digest.substr(0, 64));
      EXPECT_EQ(output_of({"fls", "-r", image}), fls_before);
    }
  }
  win->close_source();

  // A place in a read-write mount of the open image: the mounted copy is
  // the window's source.
  if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
  const std::string copy = dir + "/mounted.img";
  std::filesystem::copy_file(image_path("feature.img"), copy);
  const std::string fls_copy = output_of({"fls", "-r", copy});
  {
    nesk_test::ntfs_mount mount(copy);
    ASSERT_FALSE(mount.folder().empty()) << mount.why();
    const std::string on = mount.folder();
    const std::string kept = "is on a file system kept in the input source " + copy + " of this run, refused";
    const std::string listing = output_of({"ls", "-AR", on});
    const std::string mounted_digest = settled_digest(copy);
    ASSERT_TRUE(open(copy));
    for (size_t n = 0; n < all.size(); ++n) {
      const window_writer& w = all[n];
      SCOPED_TRACE(std::string("a place in the mount, ") + w.name);
      const std::string typed = on + "/new" + std::to_string(n);
      // Spawn's first folder would be made in the mount itself.
      const refusal expected{w.folder ? on : w.made(typed)[0], kept, true, true};
      ui.messages.clear();
      w.save(typed);
      if (HasFatalFailure()) return;
      ASSERT_EQ(ui.messages.size(), 1u);
      const recorded_message box = w.box(expected, typed);
      EXPECT_EQ(ui.messages[0].caption, box.caption);
      EXPECT_EQ(ui.messages[0].text, box.text);
      for (const std::string& name : w.made(typed)) EXPECT_FALSE(path_exists(name)) << name;
      EXPECT_EQ(output_of({"ls", "-AR", on}), listing);
    }
    win->close_source();
    EXPECT_EQ(settled_digest(copy), mounted_digest);
  }
  EXPECT_EQ(output_of({"fls", "-r", copy}), fls_copy);
}

}  // namespace
