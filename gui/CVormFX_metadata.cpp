// The metadata tab's commands: its popup menu, showing an entry by number
// and writing the shown record's bytes and text report to two files; the
// window's report options on a walking context.
#include <algorithm>
#include <sstream>

#include "disk/raw_disk_io.h"
#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "ntfs/volume_inputs.h"
#include "gui/tree_items.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_lookup.h"
#include "report/record_text_report.h"
#include "disk/write_guard.h"
#include "util/number_text.h"
#include "walk/mft_entry_info.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

void CVormFX::apply_view_options(mft_entries_ctx& ctx) const {
  ctx.m_verbose = false;
  ctx.m_progress = false;  // no console lines from a window
  ctx.m_date_format = m_date_format;
  ctx.m_time_format = m_time_format;
  ctx.m_date_time_format.parse(ctx.m_date_format, ctx.m_time_format, false);
  ctx.m_hex_numbers = m_hex_display;
}

namespace {

// Every path of entry in the tree's form ("[root]/Users/bob"), joined by
// "; " (or by a line and "Path" + i + 2 + ": " after the path at index i
// when numbered); "[root]" alone for the root.
std::wstring path_lines(CNtfs& volume, ulong64 entry, bool numbered) {
  std::vector<std::wstring> paths;
  volume.get_all_paths(entry, {}, paths);
  std::wstring text;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) continue;
    if (!text.empty()) text += numbered ? L"\nPath" + std::to_wstring(i + 1) + L": " : L"; ";
    text += tree_path_text(paths[i]);
  }
  if (text.empty() && (entry & 0xFFFFFFFFFFFFull) == 5) text = L"[root]";
  return text;
}

}  // namespace

long CVormFX::on_metadata_right_click(FXObject* sender, FXSelector, void* data) {
  if (!sender || !data) return 0;
  const FXEvent* event = static_cast<const FXEvent*>(data);
  FXMenuPane menu(this);
  FXMenuCommand* show = new FXMenuCommand(&menu, "Show inode...", nullptr, this, ID_SHOW_INODE);
  FXMenuCommand* dump = new FXMenuCommand(&menu, "Dump attribute data...", nullptr, this, ID_DUMP_ATTRIBUTE_DATA);
  menu.create();
  jx_fox::modal().run_popup(menu, event->root_x, event->root_y);
  delete show;
  delete dump;
  return 1;
}

long CVormFX::on_show_inode(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  if (!m_ntfs || !m_ntfs->is_valid()) return 1;
  std::string answer;
  if (!jx_fox::ask_text(answer, this, "Input Inode", "inode: ")) return 1;
  // The records the $MFT holds, and those of them the source holds.
  const ulong64 readable = m_ntfs->get_record_count();
  const ulong64 records =
      std::max(readable, mft_record_count_of(m_ntfs->m_mft_stats, m_ntfs->m_cluster_size, m_ntfs->m_bytes_per_record));
  ulong64 entry = 0;
  std::string refusal;
  if (!parse_uint64_str(answer, entry)) {
    refusal = "Not an entry number: '" + answer + "'";
  } else if (entry >= records) {
    refusal = "Entry " + std::to_string(entry) + " lies past the end of the $MFT, which holds " +
              std::to_string(records) + " records";
  } else if (entry >= readable) {
    refusal =
        "Entry " + std::to_string(entry) + " cannot be read: its record lies past the end of the " + source_noun();
  } else if (!show_selected_record(entry, path_lines(*m_ntfs, entry, true))) {
    // A slot the volume marks in use that holds no record is said as the
    // walker says it.
    bool used = false;
    refusal =
        m_ntfs->slot_holds_no_record(entry) && m_ntfs->mft_slot_used(entry, used) && used
            ? "Entry " + std::to_string(entry) + " cannot be shown: " + path_stop_text(path_stop::no_record)
            : "Entry " + std::to_string(entry) + " cannot be shown: its record cannot be read or is not a FILE record";
  }
  if (!refusal.empty()) jx_fox::show_message(this, "Warning", refusal, jx_fox::message_kind::warning);
  return 1;
}

long CVormFX::on_dump_attribute_data(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  if (!m_ntfs) return 1;
  ulong64 entry = m_shown_record;
  if (entry == ~0ULL) {
    const file_entry_info* record = m_tree ? item_record(m_tree->getCurrentItem()) : nullptr;
    if (!record) return 1;
    entry = record->m_entry;
  }
  std::string chosen;
  if (!jx_fox::run_file_dialog(chosen, m_current_folder, this, false, "Save File")) return 1;

  const uint32 record_size = m_ntfs->get_mft_record_size();
  byte_array bytes;
  ulong64 offset = 0;
  RAW_DISK_IO* disk = m_ntfs->get_disk();
  if (!disk) {
    // An exported $MFT: the record at entry x record size of the file.
    offset = entry * record_size;
    if (!m_ntfs->m_mft_file || entry > ~0ULL / record_size ||
        !m_ntfs->m_mft_file->read_bytes_at(bytes, record_size, offset) || bytes.size() != record_size) {
      jx_fox::show_message(this, "Error", "Problem accessing specified offset");
      return 1;
    }
  } else {
    offset = m_ntfs->get_inode_volume_offset(entry) + m_ntfs->m_volume_offset;
    bytes.assign(record_size, 0);
    uint32 length = record_size;
    if (!disk->read_at(bytes.data(), length, offset) || length != record_size) {
      jx_fox::show_message(this, "Error", "Problem accessing specified offset");
      return 1;
    }
  }
  char hex[32];
  snprintf(hex, sizeof hex, "%llx", (unsigned long long)offset);
  const std::string base = chosen + "_inode_" + std::to_string(entry) + "_offset_0x" + hex;

  // Both files are made new, as the write guard allows with the open
  // source as its input: never the source, nothing that exists.
  write_guard guard;
  add_volume_inputs(guard, m_ntfs, m_source_text);
  std::vector<std::string> failed;
  std::string why;
  if (is_valid_file_record(bytes.data(), uint32(bytes.size())) &&
      !write_new_file(base + ".bin", std::string(bytes.begin(), bytes.end()), guard, base + ".bin", why))
    failed.push_back(why);
  std::ostringstream text;
  text << wide_to_utf8(path_lines(*m_ntfs, entry, false)) << "\n\n";
  mft_entry_info parsed;
  if (parse_shown_entry(m_ntfs, entry, parsed)) {
    mft_entries_ctx ctx(m_ntfs, false);
    apply_view_options(ctx);
    dump_file_record_text(parsed, text, ctx);
  }
  if (!write_new_file(base + ".txt", text.str(), guard, base + ".txt", why)) failed.push_back(why);
  if (!failed.empty()) {
    std::string message = "Cannot write";
    for (const std::string& f : failed) message += "\n" + f;
    jx_fox::show_message(this, "Error", message, jx_fox::message_kind::error);
  }
  return 1;
}
