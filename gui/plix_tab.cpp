/*
 * Lists the index entries of one directory, both valid and slack, in a tab of the window.
 * parse_directory() drops the old results, reads the index root at once, and reads the index
 * allocation either on this thread or, when it is large, as a job. Both ways end in
 * finish_parse(), which fills the by-name maps, looks for children the index omits and shows the
 * report. The results stay in the tab, so show_report() can run again with other options without a
 * new parse. m_generation ties a job's results to the directory that started it.
 */
#include "gui/plix_tab.h"

#include <memory>
#include <sstream>

#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "gui/lent_mft_file.h"
#include "gui/partial_source.h"
#include "gui/tree_items.h"
#include "gui/vol_data_offsets.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/ntfs.h"
#include "report/indx_report.h"
#include "walk/mft_entries_ctx.h"
#include "widgets/jx_modal.h"
#include "widgets/jx_tabs.h"

using namespace FX;

namespace {

// The parse of one index allocation, held apart from the tab while it runs.
struct allocation_parse {
  // The fields down to bitmap are filled in before the parse starts; data, all and unique receive
  // its results. A job can thus work without touching the tab's own maps.
  ulong64 entry = 0;
  uint32 record_flags = 0;
  data_attr_rec stream;  // every piece's runs
  byte_array bitmap;
  byte_array data;
  indx_time_map all;
  indx_unique_map unique;
};

// running: the job's flag (null on this thread); the read stops between
// blocks once it turns false.
bool parse_allocation(CNtfs* volume, const CVormFX& owner, allocation_parse& work,
                      const std::atomic<bool>* running = nullptr) {
  // Each call has its own context, so a job's thread shares none with the window.
  mft_entries_ctx ctx(volume, false);
  owner.apply_view_options(ctx);
  ctx.m_hexdump = true;  // the allocation in one piece, kept for the raw bytes
  ctx.m_running = running;
  // Declared after ctx and therefore destroyed before it, which takes the lent file back while the
  // context still exists.
  lent_mft_file lent(ctx, volume);
  return dump_and_parse_indx(work.data, work.all, work.unique, work.entry, ctx, work.stream, ATTR_INDEX_ALLOCATION,
                             work.record_flags, true, &work.bitmap);
}

// The order must follow the choice ids 119, 120 and 121, because plix_report_header() finds the
// line by subtracting 119.
const char* const choice_lines[] = {"Only displaying valid entries.", "Only displaying 'slack' entries.",
                                    "Displaying both valid and 'slack' entries."};

}  // namespace

std::string plix_report_header(const std::wstring& path, ulong64 entry, size_t all_count, size_t unique_count,
                               uint32 choice, bool no_duplicates, const std::vector<std::string>& missing) {
  std::ostringstream out;
  out << "INDX entries for directory: " << wide_to_utf8(path) << ", inode: " << entry << "\n";
  out << "Total number of entries found (w/ dups) w/o any filters: " << all_count << "\n";
  out << "Total number of unique (w/o dups) entries found w/o any filters: " << unique_count << "\n";
  if (!missing.empty()) {
    out << "Live entries of this directory by their records that the index omits (not shown below): " << missing.size()
        << "\n";
    for (const std::string& label : missing) out << "    " << label << "\n";
    // The omitted entries are in neither of the two counts above, so they are added here: 40 found
    // and 2 omitted give 42.
    out << "Total number of entries found (w/ dups) with those the index omits: " << all_count + missing.size() << "\n";
  }
  // A choice of 120 gives index 1; a value outside 119 to 121 falls back to the line for both
  // kinds, which keeps the index inside the array.
  const uint32 index = choice >= 119 && choice <= 121 ? choice - 119 : 2;
  out << choice_lines[index] << "\n";
  if (no_duplicates)
    out << "No duplicate entries are shown (duplicates are defined to contain both the same name and timestamps).\n";
  else
    out << "Duplicates entries are shown.\n";
  return out.str();
}

void plix_tab::init_state() {
  clear_results();
  m_owner = nullptr;
  m_tab_item = nullptr;
  m_report = nullptr;
  m_frame = nullptr;
  m_options_frame = nullptr;
  m_choice_group = nullptr;
  m_choice_frame = nullptr;
  m_valid_radio = nullptr;
  m_slack_radio = nullptr;
  m_both_radio = nullptr;
  m_misc_group = nullptr;
  m_no_duplicates_check = nullptr;
  m_raw_hex_check = nullptr;
  m_export_group = nullptr;
  m_export_frame = nullptr;
  m_export_button = nullptr;
  // Stands for both kinds of entries and agrees with the radio that build() checks.
  m_choice = 121;
  m_no_duplicates = false;
  m_option_124 = false;
  m_raw_hex = false;
}

void plix_tab::clear_results() {
  m_parsed.reset();
  m_all.clear();
  m_unique.clear();
  m_all_by_name.clear();
  m_unique_by_name.clear();
  m_root_data.clear();
  m_alloc_data.clear();
  m_missing.clear();
  m_path.clear();
}

void plix_tab::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font) {
  // The label font may be null, in which case the widgets keep the toolkit's own font; the text
  // font is required.
  if (!owner || !book || !text_font) return;
  m_owner = owner;
  m_tab_item = new FXTabItem(book, "plix", nullptr);
  m_frame = new FXVerticalFrame(book, FRAME_THICK | FRAME_RIDGE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_options_frame = new FXHorizontalFrame(m_frame, FRAME_RIDGE | LAYOUT_FILL_X);
  m_choice_group = new FXGroupBox(m_options_frame, "Which entries to parse..", GROUPBOX_TITLE_LEFT | FRAME_RIDGE);
  m_choice_frame = new FXVerticalFrame(m_choice_group);
  m_valid_radio = new FXRadioButton(m_choice_frame, "Valid", owner, CVormFX::ID_PLIX_VALID);
  m_slack_radio = new FXRadioButton(m_choice_frame, "Slack", owner, CVormFX::ID_PLIX_SLACK);
  m_both_radio = new FXRadioButton(m_choice_frame, "Both", owner, CVormFX::ID_PLIX_BOTH);
  m_misc_group = new FXGroupBox(m_options_frame, "Misc options", GROUPBOX_TITLE_LEFT | FRAME_RIDGE);
  m_no_duplicates_check = new FXCheckButton(m_misc_group, "No duplicate entries", owner, CVormFX::ID_PLIX_OPTION_FIRST);
  m_raw_hex_check = new FXCheckButton(m_misc_group, "Show raw std::hex", owner, CVormFX::ID_PLIX_OPTION_FIRST + 1);
  m_export_group = new FXGroupBox(m_options_frame, "", GROUPBOX_TITLE_LEFT | FRAME_RIDGE);
  m_export_frame = new FXVerticalFrame(m_export_group);
  m_export_button = new FXButton(m_export_frame, "Export", nullptr, owner, CVormFX::ID_PLIX_EXPORT_LAST, BUTTON_NORMAL);
  m_report = new FXText(m_frame, owner, CVormFX::ID_PLIX_TEXT, TEXT_READONLY | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  if (label_font) {
    m_tab_item->setFont(label_font);
    for (FXGroupBox* g : {m_choice_group, m_misc_group, m_export_group}) g->setFont(label_font);
    // The list type is spelled out because radios, check buttons and the button are different
    // classes that share FXLabel as a base.
    for (FXLabel* l : std::initializer_list<FXLabel*>{m_valid_radio, m_slack_radio, m_both_radio, m_no_duplicates_check,
                                                      m_raw_hex_check, m_export_button})
      l->setFont(label_font);
  }
  m_report->setFont(text_font);
  // The second TRUE asks the toolkit to notify the target, so the window's handler may run from
  // here. That is why the check comes after m_owner and all the widgets are set.
  m_both_radio->setCheck(TRUE, TRUE);
  hide_tab();
}

void plix_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void plix_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void plix_tab::destroy_widgets() {
  using jx_fox::delete_widget;
  // Children go before the frames that hold them; a toolkit parent deletes its children, so the
  // opposite order would delete them twice.
  delete_widget(m_report);
  delete_widget(m_export_button);
  delete_widget(m_export_frame);
  delete_widget(m_export_group);
  delete_widget(m_raw_hex_check);
  delete_widget(m_no_duplicates_check);
  delete_widget(m_misc_group);
  delete_widget(m_both_radio);
  delete_widget(m_slack_radio);
  delete_widget(m_valid_radio);
  delete_widget(m_choice_frame);
  delete_widget(m_choice_group);
  delete_widget(m_options_frame);
  delete_widget(m_frame);
  delete_widget(m_tab_item);
}

void plix_tab::parse_directory(ulong64 entry, const std::wstring& path) {
  // Raised ahead of every early return, so a job still running for the former directory finds
  // another number at its end and drops its results.
  ++m_generation;
  // The last folder's entries never stand under another record.
  clear_results();
  if (!m_owner || !m_owner->m_ntfs || m_owner->m_busy) return;
  CVormFX& owner = *m_owner;
  CNtfs* volume = owner.m_ntfs;
  m_path = path;
  {
    // The inner block ends the context and the loan of the $MFT file as soon as the record is
    // parsed; the later steps make their own.
    mft_entries_ctx ctx(volume, false);
    owner.apply_view_options(ctx);
    ctx.m_hexdump = true;
    lent_mft_file lent(ctx, volume);
    if (!m_parsed.parse(ctx, entry, true)) return;
  }
  const uint32 record_flags = m_parsed.header_flags();
  // Shared because the job and its finish callback both keep it, and both may run after this
  // method has returned.
  std::shared_ptr<allocation_parse> pending;
  bool pending_large = false;
  for (const auto& kv : m_parsed.m_streams) {
    const uint32 type = stream_key_type(kv.first);
    if (kv.second.name != L"$I30") continue;
    if (type == ATTR_INDEX_ROOT) {
      const data_attr_rec& stream = kv.second;
      mft_entries_ctx ctx(volume, false);
      owner.apply_view_options(ctx);
      ctx.m_hexdump = true;
      // The root's entries go straight into the tab's maps, so they remain when the allocation is
      // skipped, refused or cancelled.
      dump_and_parse_indx(m_root_data, m_all, m_unique, entry, ctx, stream, type, record_flags, true);
      continue;
    }
    // Once one allocation is pending, further ones are passed over, since the call below has
    // already gathered the pieces from all records.
    if (type != ATTR_INDEX_ALLOCATION || pending) continue;
    // The allocation whole, whichever records hold its pieces.
    data_attr_rec stream;
    byte_array bitmap;
    whole_folder_allocation(*volume, entry, kv.second, stream, bitmap);
    // An exported $MFT holds no cluster of the volume.
    if (!volume->get_disk()) {
      // A folder small enough to have no clusters of its own gets no warning, as its root holds
      // everything.
      if (!stream.runs.empty())
        jx_fox::show_message(&owner, "Warning", "Failed to parse INDX data - requires clusters outside of $MFT file",
                             jx_fox::message_kind::warning);
      continue;
    }
    const ulong64 cluster = volume->m_cluster_size > 0 ? ulong64(volume->m_cluster_size) : 0;
    // An unusable cluster size gives 0 here, and no parse is started for a size of 0.
    const ulong64 size = cluster ? run_list_total_bytes(stream.runs, uint32(cluster), true) : 0;
    // Checked before the question and the parse, because the parse keeps the allocation in one
    // piece in memory and a damaged run list can claim far more than the volume has.
    if (!indx_allocation_fits_volume(size, cluster, volume->source_clusters())) {
      jx_fox::show_message(&owner, "Warning",
                           "INDX allocation larger than the volume [size = " + std::to_string(size) + "], skipped",
                           jx_fox::message_kind::warning);
      continue;
    }
    if (size == 0) continue;
    const bool large = indx_allocation_needs_question(size, cluster);
    if (large) {
      const std::string question = "About to process a very large chunk\nof INDX data [size = " + std::to_string(size) +
                                   "]\nfor plix. it may take some time\nformat the data... continue?";
      // Any answer but Yes skips the allocation, and the report then shows the root's entries.
      if (jx_fox::show_message(&owner, "Warning", question, jx_fox::message_kind::question, MBOX_YES_NO) !=
          MBOX_CLICKED_YES)
        continue;
    }
    pending = std::make_shared<allocation_parse>();
    pending->entry = entry;
    pending->record_flags = record_flags;
    // Moved rather than copied; the local stream and bitmap must not be used after this.
    pending->stream = std::move(stream);
    pending->bitmap = std::move(bitmap);
    pending_large = large;
    // Left for the job below. The loop goes on, so an index root that comes later is still read.
    if (large) continue;
    owner.getApp()->beginWaitCursor();
    parse_allocation(volume, owner, *pending);
    owner.getApp()->endWaitCursor();
  }

  // Merges the allocation's entries after the root's and shows the report.
  const auto merge = [this](allocation_parse& work) {
    m_alloc_data.swap(work.data);
    m_all.insert(work.all.begin(), work.all.end());
    m_unique.insert(work.unique.begin(), work.unique.end());
    finish_parse();
  };
  if (!pending || !pending_large) {
    // A small allocation has been parsed by now and is merged at once; without one, the root's
    // entries are reported alone.
    if (pending)
      merge(*pending);
    else
      finish_parse();
    return;
  }
  // A large allocation is read as a job; the tab shows the root's entries
  // alone when it is cancelled, and nothing when another record has been
  // displayed meanwhile.
  const ulong64 generation = m_generation;
  // The volume and the window are captured by pointer and reference, so both must outlive the job.
  progress_job job = [pending, volume, &owner](FXApp*, FXWindow*, std::atomic<ulong64>* current, std::atomic<ulong64>*,
                                               std::atomic<bool>* running) {
    // A job stopped before it began reads nothing.
    if (running && !running->load()) return;
    parse_allocation(volume, owner, *pending, running);
    // Stored only after the parse has returned, so the counter does not move while blocks are
    // being read.
    if (current) current->store(1);
  };
  const auto finish = [this, pending, generation, merge](bool completed) {
    if (generation != m_generation) return;
    if (!completed) {
      // What a cancelled read had gathered is partial, so it is emptied before the merge, which
      // then adds nothing to the root's entries.
      pending->data.clear();
      pending->all.clear();
      pending->unique.clear();
    }
    merge(*pending);
  };
  // When the job is not taken, the report is made right away from the root's entries.
  if (!owner.start_job(job, "plix", 1, finish)) finish_parse();
}

void plix_tab::finish_parse() {
  // These maps are only added to here and count on clear_results() having emptied them. The report
  // takes its two totals from their sizes.
  for (const auto& kv : m_all) m_all_by_name.emplace(kv.second.m_name, kv.second);
  for (const auto& kv : m_unique) m_unique_by_name.emplace(kv.second.m_name, kv.second);
  // Must run before show_report(), whose header prints m_missing.
  find_missing();
  show_report();
}

void plix_tab::find_missing() {
  m_missing.clear();
  // Without the built record index there is nothing to compare with, so the list stays empty and
  // the header leaves its section out.
  if (!m_owner || !m_owner->m_ntfs || !m_owner->m_records.built()) return;
  // The low 48 bits of a file reference are the entry number and the high 16 the sequence number:
  // 0x0005000000000026 becomes 0x26, entry 38.
  const ulong64 directory = m_parsed.m_entry & 0xFFFFFFFFFFFFull;
  // Blocks past the source's end may list what the entries read do not.
  index_shortfall unread;
  if (folder_index_shortfall(*m_owner->m_ntfs, directory, unread)) return;
  std::vector<ulong64> listed, omitted;
  // Only valid entries count as listed; a child whose name survives in slack alone is still
  // reported as omitted.
  for (const auto& kv : m_all)
    if (kv.second.m_valid) listed.push_back(kv.second.entry());
  omitted_children(m_owner->m_records, directory, std::move(listed), omitted);
  file_entry_info child;
  const name_folder folder = m_owner->m_ntfs->folder_of(directory);
  for (ulong64 entry : omitted) {
    // An entry that cannot be read is left out of the list without ending the search.
    if (!read_tree_entry(*m_owner->m_ntfs, entry, folder, child)) continue;
    // A child with two names adds two labels, so the header's figure counts names and not records.
    for (const filename_info& name : child.m_names)
      m_missing.push_back(tree_item_label(wide_to_utf8(name.m_wname), child));
  }
}

void plix_tab::show_report() {
  if ((m_all.empty() && m_missing.empty()) || !m_owner || !m_owner->m_ntfs) return;
  CVormFX& owner = *m_owner;
  mft_entries_ctx ctx(owner.m_ntfs, false);
  owner.apply_view_options(ctx);
  ctx.m_indx_hexdump = m_raw_hex;
  // Choice 119 sets the first flag and 120 the second; 121 sets neither, so both kinds are
  // written.
  ctx.m_indx_valid_only = m_choice == 119;
  ctx.m_indx_slack_only = m_choice == 120;
  ctx.m_indx_dedup = m_no_duplicates;
  // The header's totals are taken before the filters, while the count added below is what the
  // writer really wrote.
  std::string text = plix_report_header(m_path, m_parsed.m_entry, m_all_by_name.size(), m_unique_by_name.size(),
                                        m_choice, m_no_duplicates, m_missing);
  owner.getApp()->beginWaitCursor();
  // The entries go to a stream of their own because their count, known only after writing, stands
  // above them in the text.
  std::ostringstream entries;
  const int written = write_indx_entries(entries, m_all_by_name, m_unique_by_name, m_root_data, m_alloc_data, ctx);
  text += "Records displayed based on options selected: " + std::to_string(written) + "\n\n";
  text += entries.str();
  if (m_report) m_report->setText(text.c_str(), FXint(text.size()), TRUE);
  show_tab();
  owner.getApp()->endWaitCursor();
}

// Built from a C string, so it ends at the first zero byte; it is empty while the tab has no
// report widget.
std::string plix_tab::text() const { return m_report ? std::string(m_report->getText().text()) : std::string(); }
