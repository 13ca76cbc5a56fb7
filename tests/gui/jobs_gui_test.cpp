// Long commands on the worker thread: the progress window, the busy
// refusals while a job runs, the event loop during a job, cancelling, the
// large-folder and exported-$MFT jobs, and the Utils results.
#include <fxkeys.h>
#include <gtest/gtest.h>

#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "disk/raw_disk_io.h"
#include "fileio/text_conversions.h"
#include "gui/ProgressDialogCallback.h"
#include "ntfs/ntfs.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

using namespace FX;
using nesk_gui_test::child_labels;
using nesk_gui_test::child_named;
using nesk_gui_test::children;
using nesk_gui_test::choose_file;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;
using nesk_test::image_path;

namespace {

// The exact warning that expect_volume_commands_refused demands. Expanding a second folder during
// a job gives a different wording, which the large-folder test checks literally, so the two texts
// must not be merged.
const char* const busy_text = "Need to either wait for the operation to finish or kill the process";

// fls of one folder as "name (entry)" labels, for folders of plain live
// files (no streams, no deleted names).
std::vector<std::string> fls_sorted_labels(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"fls"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached(argv, out), 0) << out;
  std::vector<std::string> labels;
  for (const std::string& line : nesk_test::split_lines(out)) {
    const size_t tab = line.find('\t');
    // Lines with no tab carry no entry, and " * " marks a deleted name. Both are dropped here, so
    // the labels hold live files only.
    if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
    // The type field and its space take the first four characters, and a colon stands just before
    // the tab. For "r/r 64-128-2:" the tab is at 13, so substr(4, 8) gives "64-128-2"; the cut at
    // the first dash below leaves 64, and the label becomes "name (64)".
    const std::string address = line.substr(4, tab - 5);
    const std::string name = line.substr(tab + 1);
    if (name == "." || name.compare(0, 2, ".:") == 0 || name.compare(0, 4, "$Orp") == 0) continue;
    if (name.find(':') != std::string::npos) continue;
    labels.push_back(name + " (" + address.substr(0, address.find('-')) + ")");
  }
  // The labels keep the order in which fls printed them. A caller that compares whole lists has to
  // sort them first, as the large-folder test does; the exported-$MFT test only looks up single
  // labels.
  return labels;
}

// Asks ifind for the entry number of a path and strips the line ends, so that the result can be
// passed straight on as the address argument of fls.
std::string entry_of(const std::string& image, const std::string& path) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"ifind", "-n", path, image}, out), 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The text of the first text view of a dialog.
std::string dialog_text(FXDialogBox& d) {
  // A dialog without a text view gives an empty string, so the caller's text comparison fails
  // instead of a null pointer being followed.
  FXText* text = nesk_gui_test::find_child<FXText>(&d);
  return text ? std::string(text->getText().text()) : std::string();
}

// Fixture for tests that may stop with a job still running. TearDown cancels the job before it
// closes the volume the job reads, and drops the scripted UI last, so that boxes raised while
// cancelling still reach it. The admin flag and the drive prefix are reset here because
// window_settings does not include them: settings_kept would not notice a leftover value.
struct JobsTest : window_test<> {
  void TearDown() override {
    win->cancel_job();
    win->close_source();
    win->m_admin = is_running_as_root();
    set_physical_drive_prefix("");
    window_test::TearDown();
  }
  // Hands the key to the window directly instead of queueing it, so the whole reaction has
  // happened when this returns. The tests rely on that: they check the cancelled state without
  // serving any events in between.
  void press_escape() {
    FXEvent event;
    event.type = SEL_KEYPRESS;
    event.code = KEY_Escape;
    event.state = 0;
    event.text = "\x1b";
    win->handle(win, FXSEL(SEL_KEYPRESS, 0), &event);
  }
  // Every command that reads the volume, and a second open, refuse with
  // the busy warning and ask nothing.
  void expect_volume_commands_refused() {
    ui.messages.clear();
    ui.dialog_titles.clear();
    const int commands[] = {CVormFX::ID_OPEN_IMAGE, CVormFX::ID_OPEN_EXPORTED_MFT,
                            CVormFX::ID_SHOW_INODE, CVormFX::ID_DUMP_ATTRIBUTE_DATA,
                            CVormFX::ID_RELOAD,     CVormFX::ID_SHOW_BOOT_RECORD};
    for (int id : commands) win->handle(win, FXSEL(SEL_COMMAND, id), nullptr);
    // The tree's selection command has another sender and is therefore sent apart from the list.
    // With the six commands above, seven warnings are expected, which is the "+ 1" below.
    win->handle(win->m_tree, FXSEL(SEL_COMMAND, CVormFX::ID_TREE), nullptr);
    ASSERT_EQ(ui.messages.size(), std::size(commands) + 1);
    for (const auto& m : ui.messages) {
      EXPECT_EQ(m.caption, "Warning");
      EXPECT_EQ(m.text, busy_text);
    }
    EXPECT_TRUE(ui.dialog_titles.empty());
  }
};

// Follows one folder read from expansion to finished children. A job's finish runs on the window's
// thread, so while no events are served the state before wait_for_job stays put, however fast the
// worker is. The checks in the first half depend on this; an event pump added among them would
// make them a race.
TEST_F(JobsTest, LargeFolderIsReadOnTheJobBehindTheProgressWindow) {
  const std::string img = image_path("folders.img");
  ASSERT_TRUE(open(img));
  FXTreeItem* five = child_named(win->m_root_item, "files_5000");
  ASSERT_NE(five, nullptr);
  win->m_tree->expandTree(five, TRUE);
  ASSERT_TRUE(win->m_busy);
  EXPECT_EQ(win->m_pending_item, five);
  // The progress window: 210 x 10, centred, a red bar, titled for the job.
  ProgressDialogCallback* progress = win->m_progress;
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->shown());
  EXPECT_EQ(std::string(progress->getTitle().text()), "Parsing directory entries");
  EXPECT_EQ(progress->getWidth(), 210);
  EXPECT_EQ(progress->getHeight(), 10);
  // On the 1280x1024 screen that gui_env starts, the centre works out as (1280 - 210) / 2 = 535
  // across and (1024 - 10) / 2 = 507 down, with two pixels of tolerance.
  EXPECT_NEAR(progress->getX(), (gui_env::app->getRootWindow()->getWidth() - 210) / 2, 2);
  EXPECT_NEAR(progress->getY(), (gui_env::app->getRootWindow()->getHeight() - 10) / 2, 2);
  EXPECT_EQ(progress->m_bar->getBackColor(), FXRGB(255, 0, 0));
  EXPECT_EQ(progress->m_bar->getBarBGColor(), FXRGB(255, 0, 0));
  // Until the job's end the folder keeps its placeholder.
  EXPECT_EQ(child_labels(five), std::vector<std::string>{"<unprocessed children>"});
  // The current item is moved off the pending folder first, because selecting the folder being
  // read is expected to give no warning, as checked further down, while here the tree command must
  // be refused like the others.
  win->m_tree->setCurrentItem(win->m_root_item, FALSE);
  expect_volume_commands_refused();
  // The keyboard that expanded the folder selects it again: no warning
  // about the folder being read.
  ui.messages.clear();
  win->m_tree->setCurrentItem(five, FALSE);
  win->handle(win->m_tree, FXSEL(SEL_COMMAND, CVormFX::ID_TREE), five);
  EXPECT_TRUE(ui.messages.empty());
  // This folder normally raises a question about its number of entries. Exactly one message, the
  // refusal, shows that the running job is checked before that question is asked.
  win->expand_directory(child_named(win->m_root_item, "files_100000"));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Need to wait for the current operation to finish");
  // A collapse while the job runs keeps the children.
  const std::vector<std::string> before = child_labels(win->m_root_item);
  win->m_tree->collapseTree(win->m_root_item, TRUE);
  EXPECT_EQ(child_labels(win->m_root_item), before);
  // Expanded without notification, so this only restores the view and does not go through the
  // window's own expand handling while the job is running.
  win->m_tree->expandTree(win->m_root_item, FALSE);

  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_FALSE(progress->shown());
  EXPECT_TRUE(progress->idle());
  EXPECT_EQ(win->m_pending_item, nullptr);
  EXPECT_TRUE(win->m_job_items.empty());
  EXPECT_TRUE(five->isOpened());
  std::vector<std::string> want = fls_sorted_labels({img, entry_of(img, "/files_5000")});
  // The expected order is the byte order of the whole "name (entry)" label, so the comparison
  // below checks the sorting of the tree as well as its contents.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want.size(), 5000u);
  EXPECT_EQ(child_labels(five), want);
  // The window takes commands again.
  ui.messages.clear();
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_BOOT_RECORD), nullptr);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.dialog_titles, std::vector<std::string>{"BootRecord Results"});
}

// Runs four jobs in turn: one held until released, one that returns without counting, one that
// throws, and one after the failure. Each finish callback reports through its bool whether the job
// completed.
TEST_F(JobsTest, TheEventLoopServesTimersAndCommandsWhileAJobRuns) {
  ASSERT_TRUE(open(image_path("feature.img")));
  // The worker and the test both touch these two flags while the job runs, hence the atomics. The
  // other results can be plain: finished, completed and finish_thread are written by the finish on
  // this thread, and job_thread is read only after the wait.
  std::atomic<bool> release(false), saw_stop(false);
  std::thread::id job_thread, finish_thread;
  bool finished = false, completed = false;
  auto job = [&](FXApp*, CVormFX*, std::atomic<ulong64>* current, std::atomic<ulong64>* total,
                 std::atomic<bool>* running) {
    job_thread = std::this_thread::get_id();
    while (!release.load() && running->load()) usleep(1000);
    // Tells the two ways out of the loop apart: the running flag is still up after a release and
    // down after a stop. The test releases the job, so saw_stop has to stay false.
    saw_stop = !running->load();
    current->store(total->load());
  };
  ASSERT_TRUE(win->start_job(job, "Held", 10, [&](bool done) {
    finished = true;
    completed = done;
    finish_thread = std::this_thread::get_id();
  }));
  // A second job is refused while this one runs.
  EXPECT_FALSE(win->start_job(job, "Second", 10, nullptr));
  EXPECT_TRUE(win->m_busy);

  // A timer of the toolkit fires and a command is handled meanwhile.
  struct tick_target : FXObject {
    int ticks = 0;
    long handle(FXObject*, FXSelector sel, void*) override {
      if (FXSELTYPE(sel) == SEL_TIMEOUT) ++ticks;
      return 1;
    }
  } target;
  gui_env::app->addTimeout(&target, 1, 20);
  win->m_date_format = "yyyy-mm-dd";
  // Serves events for at most 100 rounds of 5 ms, about half a second, and stops at the first
  // tick. A toolkit timeout fires once, so the count must be exactly one.
  for (int i = 0; i < 100 && target.ticks == 0; ++i) {
    gui_env::app->runWhileEvents();
    usleep(5000);
  }
  EXPECT_EQ(target.ticks, 1);
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_DATE_MDY), nullptr);
  EXPECT_EQ(win->m_date_format, "mm/dd/yyyy");
  // The date format is part of window_settings, so it has to be back at its first value before the
  // test ends, or settings_kept fails the test.
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_DATE_YMD), nullptr);
  EXPECT_TRUE(win->m_busy);
  EXPECT_FALSE(finished);

  release = true;
  ASSERT_TRUE(gui_env::wait_for_job(win, 20));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(completed);
  EXPECT_FALSE(saw_stop.load());
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_EQ(finish_thread, std::this_thread::get_id());

  // A job ended by its own thread while the counter stands still is done
  // too: its finish runs without a cancel.
  finished = false;
  // The counter never gets near its total of 1000 here, so only the return of the thread can end
  // this job.
  ASSERT_TRUE(win->start_job([](FXApp*, CVormFX*, std::atomic<ulong64>*, std::atomic<ulong64>*, std::atomic<bool>*) {},
                             "Quick", 1000,
                             [&](bool done) {
                               finished = true;
                               completed = done;
                             }));
  ASSERT_TRUE(gui_env::wait_for_job(win, 20));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(completed);

  // A job that throws has failed: the window says so, its finish is told,
  // and the next job starts clean.
  finished = false;
  ui.messages.clear();
  // An exception that leaves a thread function would terminate the whole test program, so this
  // also shows that it is caught around the job. completed is still true from the job before, and
  // only a finish called with false can change it.
  ASSERT_TRUE(win->start_job([](FXApp*, CVormFX*, std::atomic<ulong64>*, std::atomic<ulong64>*,
                                std::atomic<bool>*) { throw std::bad_alloc(); },
                             "Thrown", 1000,
                             [&](bool done) {
                               finished = true;
                               completed = done;
                             }));
  ASSERT_TRUE(gui_env::wait_for_job(win, 20));
  EXPECT_TRUE(finished);
  EXPECT_FALSE(completed);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "The operation failed and was stopped");
  ASSERT_TRUE(win->start_job([](FXApp*, CVormFX*, std::atomic<ulong64>*, std::atomic<ulong64>*, std::atomic<bool>*) {},
                             "Quick", 1000, [&](bool done) { completed = done; }));
  ASSERT_TRUE(gui_env::wait_for_job(win, 20));
  EXPECT_TRUE(completed);
}

// A million records at a millisecond or more each would take over a quarter of an hour, so the job
// cannot end by itself within the test. completed starts as true, so that false can only come from
// the finish callback.
TEST_F(JobsTest, EscapeStopsTheJobAtItsNextRecord) {
  ASSERT_TRUE(open(image_path("feature.img")));
  std::atomic<int> records(0);
  bool finished = false, completed = true;
  auto job = [&](FXApp*, CVormFX*, std::atomic<ulong64>* current, std::atomic<ulong64>* total,
                 std::atomic<bool>* running) {
    for (ulong64 n = 0; n < total->load() && running->load(); ++n) {
      ++records;
      ++*current;
      usleep(1000);
    }
  };
  ASSERT_TRUE(win->start_job(job, "Long", 1000000, [&](bool done) {
    finished = true;
    completed = done;
  }));
  while (records.load() < 3) usleep(1000);
  press_escape();
  EXPECT_FALSE(win->m_busy);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(win->m_progress->idle());
  EXPECT_FALSE(win->m_progress->shown());
  // The count is taken after Escape returned. A worker still running would add a record about
  // every millisecond, so the 20 ms pause is long enough for it to show.
  const int seen = records.load();
  usleep(20000);
  EXPECT_EQ(records.load(), seen);  // joined: nothing runs on
  EXPECT_LT(seen, 1000000);
  // Without a job Escape is the window's as before.
  press_escape();
  EXPECT_FALSE(win->m_busy);
}

TEST_F(JobsTest, TheHundredThousandFolderAsksThenRunsTheJobAndACancelKeepsThePlaceholder) {
  ASSERT_TRUE(open(image_path("folders.img")));
  FXTreeItem* big = child_named(win->m_root_item, "files_100000");
  ASSERT_NE(big, nullptr);
  // "Yes" to the question starts the job.
  struct yes_ui : scripted_ui {
    FXuint message_box(FXWindow* w, jx_fox::message_kind k, FXuint o, const std::string& c,
                       const std::string& t) override {
      // The base class records the question; only the answer differs. The plain scripted_ui
      // answers OK, which is not the "Yes" this question needs.
      scripted_ui::message_box(w, k, o, c, t);
      return MBOX_CLICKED_YES;
    }
  } yes;
  jx_fox::set_modal_ui(&yes);
  win->m_tree->expandTree(big, TRUE);
  jx_fox::set_modal_ui(&ui);
  ASSERT_EQ(yes.messages.size(), 1u);
  // Only the start of the question is fixed: 36 is the length of the literal, with its line break
  // counted as one character.
  EXPECT_EQ(yes.messages[0].text.compare(0, 36, "Discovered 100000 entries in this\ndi"), 0);
  ASSERT_TRUE(win->m_busy);
  EXPECT_EQ(std::string(win->m_progress->getTitle().text()), "Parsing directory entries");
  EXPECT_EQ(win->m_progress->m_control.m_total.load(), 100000u);
  // Let it gather a little, then Escape.
  for (int i = 0; i < 2000 && win->m_progress->m_control.m_current.load() < 50; ++i) usleep(1000);
  press_escape();
  EXPECT_FALSE(win->m_busy);
  EXPECT_EQ(child_labels(big), std::vector<std::string>{"<unprocessed children>"});
  EXPECT_TRUE(win->m_job_items.empty());
  EXPECT_EQ(win->m_pending_item, nullptr);
  // Nothing turns up later either.
  gui_env::pump();
  EXPECT_EQ(child_labels(big), std::vector<std::string>{"<unprocessed children>"});

  // What the job runs stops before its next record once the flag is down.
  ASSERT_TRUE(win->m_ntfs->collect_index_entries(win->m_index_entries, win->m_index_extra,
                                                 CVormFX::item_record(big)->m_entry, false));
  // Passed where a job's running flag goes, so false means that the stop was already asked for
  // before the first record.
  std::atomic<bool> stopped(false);
  std::atomic<ulong64> current(0), total(0);
  std::vector<tree_item_data> items;
  // Called directly on this thread, without a job, so the outcome does not depend on timing. The
  // total is filled in although the flag is down, but no item is gathered and the counter stays at
  // 0.
  EXPECT_FALSE(gather_directory_items(items, *win->m_ntfs, CVormFX::item_record(big)->m_entry, win->m_index_entries,
                                      current, total, &stopped));
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(current.load(), 0u);
  EXPECT_EQ(total.load(), 100000u);
  win->end_operation();
  total = 0;
  EXPECT_FALSE(win->m_ntfs->build_directory_tree(current, total, &stopped));
  EXPECT_EQ(current.load(), 0u);  // not one record read
  EXPECT_TRUE(win->m_ntfs->m_dir_nodes.empty());
  EXPECT_TRUE(win->m_ntfs->m_file_nodes.empty());
}

// The job loops until its running flag drops, so nothing but the close can end it. The checks
// follow at once, without a wait, which means that closing has to join the worker and call the
// finish with false before it returns. The window pointer must not be used after the close.
TEST_F(JobsTest, ClosingAWindowStopsAndJoinsItsJob) {
  FXGIFIcon icon(gui_env::app, nesk_icons::app_gif);
  static char arg0[] = "nesk";
  static char* argv[] = {arg0, nullptr};
  CVormFX* other = new CVormFX(gui_env::app, &icon, &icon, argv, 1);
  other->create();
  std::atomic<bool> returned(false), stopped(false);
  bool completed = true;
  ASSERT_TRUE(other->start_job(
      [&](FXApp*, CVormFX*, std::atomic<ulong64>*, std::atomic<ulong64>*, std::atomic<bool>* running) {
        while (running->load()) usleep(1000);
        stopped = true;
        returned = true;
      },
      "Held", 10, [&](bool done) { completed = done; }));
  other->handle(other, FXSEL(SEL_CLOSE, 0), nullptr);  // deletes the window
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(completed);
  gui_env::pump();
}

TEST_F(JobsTest, ExportedMftBuildsItsCacheOnTheJob) {
  const std::string mft = image_path("feature.mft");
  ASSERT_TRUE(open(mft, 0, CVormFX::SOURCE_EXPORTED_MFT));
  ASSERT_TRUE(win->m_busy);
  EXPECT_EQ(std::string(win->m_progress->getTitle().text()), "Parsing Exported MFT");
  EXPECT_TRUE(win->m_root_pending);
  EXPECT_TRUE(children(win->m_root_item).empty());
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_FALSE(win->m_root_pending);
  ASSERT_FALSE(win->m_ntfs->m_dir_nodes.empty());
  std::vector<std::string> want = fls_sorted_labels({image_path("feature.img")});
  std::set<std::string> got;
  // A label may carry a target after " -> ", which fls_sorted_labels does not produce, so the text
  // is cut there; a label without the arrow is kept whole. The check below goes one way only: the
  // tree may hold more entries than fls listed.
  for (const std::string& l : child_labels(win->m_root_item)) got.insert(l.substr(0, l.find(" -> ")));
  for (const std::string& w : want) EXPECT_EQ(got.count(w), 1u) << w;
  EXPECT_EQ(child_labels(win->m_root_item).front(), "$MFT (0)");

  // A one-record $MFT is too small for a job: its cache is built at once.
  const std::string dir = nesk_test::make_temp_dir("onerecord");
  const std::string bytes = nesk_test::file_contents(mft);
  const std::string one_record = dir + "/one.mft";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before it is opened. The job controller refuses a range whose start equals its total, such as
  // 1 and 1, so a single record cannot run as a job.
  std::ofstream(one_record, std::ios::binary) << bytes.substr(0, 1024);
  // Either outcome of the open is accepted; only an open that succeeds must leave no job and no
  // pending root.
  if (open(one_record, 0, CVormFX::SOURCE_EXPORTED_MFT)) {
    EXPECT_FALSE(win->m_busy);
    EXPECT_FALSE(win->m_root_pending);
  }
}

// Every $FILE_NAME of every record names the next record as its parent,
// and the root names the last: one loop through the whole table.
TEST_F(JobsTest, ExportedMftWithParentLoopsStillEndsItsJob) {
  const std::string dir = nesk_test::make_temp_dir("loops");
  std::string bytes = nesk_test::file_contents(image_path("feature.mft"));
  const size_t size = 1024, count = bytes.size() / size;
  size_t changed = 0;
  for (size_t n = 0; n < count; ++n) {
    byte* r = reinterpret_cast<byte*>(&bytes[n * size]);
    if (memcmp(r, "FILE", 4) != 0) continue;
    size_t at = le16_at(r + 0x14);
    while (at + 16 <= size) {
      const uint32 type = le32_at(r + at), length = le32_at(r + at + 4);
      // Stops at the end marker and at a length that is too small or runs past the record. Without
      // the lower bound a zero length would keep this walk on the same attribute for ever.
      if (type == 0xFFFFFFFF || length < 16 || at + length > size) break;
      if (type == 0x30 && r[at + 8] == 0) {
        // The parent reference is the first eight bytes of the value. A value at 502 ends at byte
        // 509 and is changed; one at 504 would reach bytes 510 and 511, which belong to the update
        // sequence, and is left as it is.
        const size_t value = at + le16_at(r + at + 20);
        // Leave fields that cross an update-sequence tail alone.
        if (value + 8 <= size && (value + 8 <= 510 || value >= 512) && (value + 8 <= 1022 || value >= 1024)) {
          // With 8 records, 0 to 4 each name the next one, 5 names 7, 6 names 7, and 7 wraps to 0.
          // Climbing from any record thus ends up in the circle 0, 1, 2, 3, 4, 5, 7 and never
          // reaches a top.
          const ulong64 parent = n == 5 ? count - 1 : (n + 1) % count;
          // A file reference keeps the record number in its low 48 bits and the sequence number,
          // here 1, in the 16 bits above them.
          put_le64(r + value, parent | (ulong64(1) << 48));
          ++changed;
        }
      }
      at += length;
    }
  }
  // Guards against a vacuous pass: if the walk above matched hardly anything, the table would hold
  // no loops to test.
  ASSERT_GT(changed, 1000u);
  const std::string looped = dir + "/looped.mft";
  std::ofstream(looped, std::ios::binary) << bytes;
  ASSERT_TRUE(open(looped, 0, CVormFX::SOURCE_EXPORTED_MFT));
  // The wait gives up after about 120 seconds, so a walk that never ends is reported here as a
  // failed assertion.
  ASSERT_TRUE(gui_env::wait_for_job(win));
  // The root's only child is the record that names it; selecting it climbs
  // the loop and stops.
  ASSERT_NE(win->m_root_item, nullptr);
  const std::vector<std::string> labels = child_labels(win->m_root_item);
  ASSERT_LE(labels.size(), 2u);
  for (FXTreeItem* c : children(win->m_root_item)) {
    win->m_tree->setCurrentItem(c, FALSE);
    win->handle(win->m_tree, FXSEL(SEL_COMMAND, CVormFX::ID_TREE), c);
  }
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(JobsTest, BootRecordResultsMatchFsstatAndSaveTheSameText) {
  const std::string img = image_path("feature.img");
  ASSERT_TRUE(open(img));
  std::string shown;
  const std::string dir = nesk_test::make_temp_dir("bootrec");
  // The answers are used in the order they are pushed, one for each dialog: first the results
  // window, then the file dialog that its dump button leads to.
  ui.answers.push_back([&](FXDialogBox& d) -> FXuint {
    shown = dialog_text(d);
    return 1;  // " Dump to file "
  });
  ui.answers.push_back(choose_file(dir + "/boot.txt"));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_BOOT_RECORD), nullptr);
  EXPECT_EQ(ui.dialog_titles, (std::vector<std::string>{"BootRecord Results", "Save File"}));
  EXPECT_TRUE(ui.messages.empty());
  std::string fs;
  ASSERT_EQ(nesk_test::run_oracle_cached({"fsstat", img}, fs), 0);
  std::smatch cluster, mft, serial;
  ASSERT_TRUE(std::regex_search(fs, cluster, std::regex(R"(Cluster Size: (\d+))")));
  ASSERT_TRUE(std::regex_search(fs, mft, std::regex(R"(First Cluster of MFT: (\d+))")));
  ASSERT_TRUE(std::regex_search(fs, serial, std::regex(R"(Volume Serial Number: ([0-9A-F]+))")));
  std::string serial_text = serial[1];
  // The pattern above takes the serial number in upper-case digits, while the window is expected
  // to show it in lower case.
  for (char& c : serial_text) c = char(std::tolower(c));
  char mft_line[128];
  // fsstat prints the cluster in decimal and the window in 16 hex digits, so cluster 4 would be
  // expected as 0x0000000000000004.
  snprintf(mft_line, sizeof mft_line, "mft start lcn:              0x%016llx\n",
           (unsigned long long)std::stoull(mft[1]));
  EXPECT_NE(shown.find(mft_line), std::string::npos) << shown;
  EXPECT_NE(shown.find(serial_text), std::string::npos) << shown;
  const ulong64 cluster_size = std::stoull(cluster[1]);
  char per_cluster[32];
  // The window shows sectors per cluster, not bytes: a cluster of 4096 bytes is 4096 / 512 = 8
  // sectors, expected as 0x08.
  snprintf(per_cluster, sizeof per_cluster, "0x%02llx", (unsigned long long)(cluster_size / 512));
  EXPECT_NE(shown.find(per_cluster), std::string::npos) << shown;
  EXPECT_EQ(nesk_test::file_contents(dir + "/boot.txt"), shown);
  struct stat st;
  ASSERT_EQ(stat((dir + "/boot.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A name that is taken (a folder, the file just written) is never
  // written over: the window's "error" box says why.
  ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0755), 0);
  for (const std::string& taken : {dir + "/taken", dir + "/boot.txt"}) {
    SCOPED_TRACE(taken);
    ui.messages.clear();
    ui.answers.push_back([](FXDialogBox&) -> FXuint { return 1; });
    ui.answers.push_back(choose_file(taken));
    win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_BOOT_RECORD), nullptr);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "error");
    EXPECT_EQ(ui.messages[0].text,
              "prob writing file, aborting operation\n" + taken + " exists, and an existing file is never replaced\n");
  }
  EXPECT_EQ(nesk_test::file_contents(dir + "/boot.txt"), shown);

  // Without a volume nothing is shown.
  win->close_source();
  ui.dialog_titles.clear();
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_BOOT_RECORD), nullptr);
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_RELOAD), nullptr);
  EXPECT_TRUE(ui.dialog_titles.empty());
  EXPECT_EQ(win->m_ntfs, nullptr);
}

TEST_F(JobsTest, ReloadReopensTheSamePartition) {
  const std::string gpt = image_path("gpt.img");
  ASSERT_TRUE(open(gpt, 0x2100000));
  // Kept only to compare addresses. Reload replaces the volume object, so this pointer must not be
  // followed afterwards; the root labels are copied as strings for the same reason.
  const CNtfs* first = win->m_ntfs;
  const std::vector<std::string> root = child_labels(win->m_root_item);
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_RELOAD), nullptr);
  EXPECT_NE(win->m_ntfs, first);
  EXPECT_EQ(win->m_volume_offset, 0x2100000u);
  EXPECT_EQ(win->m_source_type, CVormFX::SOURCE_IMAGE);
  EXPECT_EQ(win->m_source_paths, std::vector<std::wstring>{utf8_to_wide(gpt)});
  EXPECT_EQ(child_labels(win->m_root_item), root);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(JobsTest, ScanResultsListEveryDriveAsMmlsDoes) {
  const std::string drives = nesk_test::make_temp_dir("scan");
  ASSERT_EQ(symlink(image_path("mbr.img").c_str(), (drives + "/sda").c_str()), 0);
  ASSERT_EQ(symlink(image_path("gpt.img").c_str(), (drives + "/sdb").c_str()), 0);
  // The prefix ends in "sd", so that with a drive letter added it names the two links made above,
  // and the images take the place of real drives.
  set_physical_drive_prefix(drives + "/sd");
  std::string shown;
  ui.answers.push_back([&](FXDialogBox& d) -> FXuint {
    shown = dialog_text(d);
    return 0;
  });
  // Set by hand so that the scan runs whatever user starts the tests; TearDown puts the real value
  // back.
  win->m_admin = true;
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SCAN_DRIVES), nullptr);
  EXPECT_EQ(ui.dialog_titles, std::vector<std::string>{"Scan Results"});
  // Two drive blocks, each closed by the separator line.
  const std::vector<std::string> lines = nesk_test::split_lines(shown);
  std::vector<size_t> separators;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "--------------------") separators.push_back(i);
  ASSERT_GE(separators.size(), 2u) << shown;
  // The drive blocks end the drives' part; this host's mounted volumes may follow.
  const size_t after = separators.back() + 1;
  EXPECT_TRUE(after == lines.size() ||
              (after + 1 < lines.size() && lines[after].empty() && lines[after + 1] == "Mounted volumes"))
      << shown;
  // Each partition mmls lists (start sector x 512) shows in its drive's block.
  struct drive_case {
    const char* image;
    size_t block;
  } cases[] = {{"mbr.img", 0}, {"gpt.img", 1}};
  for (const drive_case& c : cases) {
    SCOPED_TRACE(c.image);
    std::string out;
    ASSERT_EQ(nesk_test::run_oracle_cached({"mmls", image_path(c.image)}, out), 0);
    // The start offsets (seventh cell) of the block's rows.
    std::set<ulong64> starts;
    for (size_t i = c.block ? separators[c.block - 1] + 1 : 0; i < separators[c.block]; ++i) {
      std::vector<std::string> cells;
      std::stringstream row_text(lines[i]);
      for (std::string cell; std::getline(row_text, cell, '|');) cells.push_back(cell);
      // Skips headings and other lines that are not partition rows: a row needs at least eight
      // cells and a hex number in the seventh.
      if (cells.size() < 8 || cells[6].find("0x") == std::string::npos) continue;
      starts.insert(std::stoull(cells[6], nullptr, 16));
    }
    int partitions = 0;
    // Accepts a slot written as one number or as two joined by a colon. Rows with a word or dashes
    // in that column, such as metadata and unallocated space, do not match and are not expected in
    // the window.
    const std::regex row(R"(^\d+:\s+(\d+|\d+:\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*)$)");
    for (const std::string& line : nesk_test::split_lines(out)) {
      std::smatch m;
      if (!std::regex_match(line, m, row)) continue;
      // The second group is the start sector in decimal. Sector 67584 times 512 is 34603008, or
      // 0x2100000, the offset at which the reload test opens gpt.img.
      EXPECT_EQ(starts.count(std::stoull(m[2]) * 512), 1u) << line;
      ++partitions;
    }
    // Without this count the loop would also pass if the pattern matched no line at all.
    EXPECT_EQ(partitions, c.block == 0 ? 1 : 2);
  }

  // An ordinary user gets the refusal only.
  win->m_admin = false;
  ui.dialog_titles.clear();
  // The answer is 1, which in the boot record window means dump to file. The single title expected
  // below shows that accepting the refusal leads to no further dialog.
  ui.answers.push_back([&](FXDialogBox& d) -> FXuint {
    shown = dialog_text(d);
    return 1;
  });
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SCAN_DRIVES), nullptr);
  EXPECT_EQ(ui.dialog_titles, std::vector<std::string>{"Mounted Drives"});
  EXPECT_EQ(shown, "This option requires admin privs");
}

}  // namespace
