// The vol data tab's commands: the displayed record's bytes and position,
// a block of the source at a typed offset, steps, and saving one cluster.
#include <fx.h>
#include <fxkeys.h>

#include <sstream>

#include "disk/raw_disk_io.h"
#include "gui/whole_file.h"
#include "gui/lent_mft_file.h"
#include "gui/CVormFX.h"
#include "gui/vol_data_offsets.h"
#include "ntfs/file_entry.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "walk/mft_entries_ctx.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_hex_view.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {

// Three commands show this one text: a typed cluster that cannot be turned into bytes, a record
// whose place is not known, and a read that fails or returns nothing.
const char* const access_problem = "Problem accessing specified offset";
// An exported $MFT has no volume: its records' places are those of the file.
const char* const exported_mft_offsets = "Offsets in the exported $MFT file";
// A block is a cluster or a sector; NTFS clusters stop at 2 MiB.
const ulong64 block_size_max = 2u << 20;

// Only an open volume without a disk counts. A null volume gives false, so callers still check
// m_ntfs themselves.
bool exported_source(const CNtfs* volume) { return volume && !volume->get_disk(); }

}  // namespace

// Finds where a record lies, in clusters or bytes as cluster_unit asks. With in_source the
// volume's own offset is passed on, so the place counts from the start of the source; without it,
// from the volume's first byte. An exported $MFT passes 0 for the record's volume place, and a
// cluster size that is not positive goes on as 0. With no volume open, position is 0 and the
// result false.
bool CVormFX::vol_data_record_position(ulong64 entry, bool cluster_unit, ulong64& position, bool in_source) const {
  position = 0;
  if (!m_ntfs) return false;
  const bool exported = exported_source(m_ntfs);
  return record_position(exported, entry, m_ntfs->get_mft_record_size(),
                         exported ? 0 : m_ntfs->get_inode_volume_offset(entry), in_source ? m_ntfs->m_volume_offset : 0,
                         cluster_unit, m_ntfs->m_cluster_size > 0 ? ulong64(m_ntfs->m_cluster_size) : 0, position);
}

// The offset field shows the place in the tab's current unit, while dump_base is in bytes whatever
// that unit is. The place is worked out before any widget is touched, so a record that cannot be
// placed leaves the tab as it was.
void CVormFX::show_vol_data_record(ulong64 entry, const byte_array& record, ulong64 dump_base) {
  if (m_vol_data_tab.m_basis != ID_BASIS_INODE || record.empty()) return;
  ulong64 position = 0;
  if (!vol_data_record_position(entry, m_vol_data_tab.m_unit == ID_UNIT_CLUSTER, position)) return;
  m_vol_data_tab.set_offset_text(position, !m_hex_display);
  // The record view's block is one record.
  if (m_ntfs) m_vol_data_tab.set_size_label_value(m_hex_display, m_ntfs->get_mft_record_size());
  show_vol_data_bytes(record, dump_base, exported_source(m_ntfs) ? exported_mft_offsets : std::string());
}

void CVormFX::reload_vol_data_record(ulong64 entry) {
  if (!m_ntfs) return;
  mft_entries_ctx ctx(m_ntfs, false);
  ctx.m_verbose = false;
  byte_array record;
  bool baad = false;
  bool read = false;
  {
    // The inner block ends lent's life right after the read, before anything is shown; read,
    // record and baad are declared outside because they are needed later or must outlast it.
    lent_mft_file lent(ctx, m_ntfs);
    read = ctx.read_record(record, baad, entry);
  }
  // The dump counts from where the record lies in the volume; a record
  // whose place is not known is not shown.
  ulong64 dump_base = 0;
  if (read && !record.empty() && vol_data_record_position(entry, false, dump_base))
    show_vol_data_record(entry, record, dump_base);
}

// Empty bytes keep the previous text on display instead of clearing it. The dump's addresses start
// at dump_base, not at zero.
void CVormFX::show_vol_data_bytes(const byte_array& bytes, ulong64 dump_base, const std::string& header) {
  if (bytes.empty() || !m_vol_data_tab.m_text) return;
  std::ostringstream out;
  if (!header.empty()) out << header << "\n";
  hex_dump_byte_array(bytes, out, 0, dump_base);
  const std::string text = out.str();
  m_vol_data_tab.m_text->setText(text.c_str(), FXint(text.size()), TRUE);
}

// Switches between following the selected record and a typed offset. A refused switch returns
// before m_basis changes, so the update handler puts the check mark back on the old radio.
long CVormFX::on_display_basis(FXObject*, FXSelector sel, void*) {
  if (refuse_when_busy()) return 1;
  vol_data_tab& tab = m_vol_data_tab;
  if (FXSELID(sel) == ID_BASIS_INODE) {
    tab.m_basis = ID_BASIS_INODE;
    tab.disable_explicit();
    if (const file_entry_info* record = m_tree ? item_record(m_tree->getCurrentItem()) : nullptr)
      reload_vol_data_record(record->m_entry);
    // Set here as well as in show_vol_data_record, because with no record selected, or one that
    // cannot be read or placed, that method never gets to the label.
    if (m_ntfs) tab.set_size_label_value(m_hex_display, m_ntfs->get_mft_record_size());
    return 1;
  }
  if (!m_mft_file.empty() || exported_source(m_ntfs)) {
    jx_fox::show_message(this, "Information", "Option not allowed w/ exported $MFT file");
    return 1;
  }
  tab.m_basis = ID_BASIS_MANUAL;
  tab.enable_explicit();
  tab.set_size_label(m_hex_display);
  // The checked unit radio (the unit it shows) converts, relabels and displays.
  handle(this, FXSEL(SEL_COMMAND, tab.m_unit == ID_UNIT_CLUSTER ? ID_UNIT_CLUSTER : ID_UNIT_OFFSET), nullptr);
  return 1;
}

// The radios mirror m_basis, not the last click. That is why the command handler only has to set
// the member.
long CVormFX::on_update_display_basis(FXObject* sender, FXSelector sel, void*) {
  if (!sender) return 0;
  const bool on = FXSELID(sel) == m_vol_data_tab.m_basis;
  sender->handle(this, FXSEL(SEL_COMMAND, on ? ID_CHECK : ID_UNCHECK), nullptr);
  return 1;
}

// Changes the unit of the offset field, sets the matching block size and shows the block there.
// With 4096-byte clusters and 512-byte sectors, going from clusters to offsets takes m_size from
// 4096 to 512.
long CVormFX::on_offset_unit(FXObject*, FXSelector sel, void*) {
  if (refuse_when_busy()) return 1;
  vol_data_tab& tab = m_vol_data_tab;
  const ulong64 cluster = m_ntfs && m_ntfs->m_cluster_size > 0 ? ulong64(m_ntfs->m_cluster_size) : 0;
  ulong64 value = 0;
  bool decimal = true;
  if (FXSELID(sel) == ID_UNIT_CLUSTER) {
    // Converts only on a real change of unit; choosing the current unit again must not convert the
    // number twice. m_unit still has to name the old unit here, so it is assigned afterwards. The
    // result is written in the display's base, whichever base was typed.
    if (tab.m_unit == ID_UNIT_OFFSET && m_ntfs) {
      tab.read_offset_text(value, decimal);
      tab.set_offset_text(byte_to_cluster(value, cluster), !m_hex_display);
    }
    tab.m_unit = ID_UNIT_CLUSTER;
    // An open volume without a positive cluster size leaves 0 here, and on_vol_data_display then
    // returns without reading.
    tab.m_size = m_ntfs ? cluster : 4096;
  } else {
    if (tab.m_unit == ID_UNIT_CLUSTER && m_ntfs) {
      tab.read_offset_text(value, decimal);
      ulong64 bytes = 0;
      // A cluster number that has no byte offset stays in the field unchanged.
      if (!cluster_to_byte(value, cluster, bytes)) bytes = value;
      tab.set_offset_text(bytes, !m_hex_display);
    }
    tab.m_unit = ID_UNIT_OFFSET;
    tab.m_size = m_ntfs ? m_ntfs->get_bytes_per_sector() : 512;
  }
  tab.set_size_label(m_hex_display);
  handle(this, FXSEL(SEL_COMMAND, ID_VOL_DATA_DISPLAY), nullptr);
  return 1;
}

long CVormFX::on_update_offset_unit(FXObject* sender, FXSelector sel, void*) {
  if (!sender) return 0;
  const bool on = FXSELID(sel) == m_vol_data_tab.m_unit;
  sender->handle(this, FXSEL(SEL_COMMAND, on ? ID_CHECK : ID_UNCHECK), nullptr);
  return 1;
}

// Works from the number in the field, the unit and m_size, and does not look at m_basis. The unit
// and step handlers set those up first and then send this command.
long CVormFX::on_vol_data_display(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  if (!m_ntfs) return 1;
  vol_data_tab& tab = m_vol_data_tab;
  ulong64 value = 0;
  bool decimal = true;
  tab.read_offset_text(value, decimal);
  // The bound keeps the buffer at 2 MiB or less and makes the cast of m_size to uint32 below
  // lossless.
  if (tab.m_size == 0 || tab.m_size > block_size_max) return 1;
  // Offsets and clusters count from the volume's first byte; the source is
  // read that much further on.
  ulong64 offset = value;
  if (tab.m_unit == ID_UNIT_CLUSTER) {
    const ulong64 cluster = m_ntfs->m_cluster_size > 0 ? ulong64(m_ntfs->m_cluster_size) : 0;
    if (!cluster_to_byte(value, cluster, offset)) {
      jx_fox::show_message(this, "Error", access_problem, jx_fox::message_kind::error);
      return 1;
    }
  }
  RAW_DISK_IO* disk = m_ntfs->get_disk();
  if (!disk) return 1;
  const ulong64 start = m_ntfs->m_volume_offset;
  byte_array block(tab.m_size);
  uint32 length = uint32(tab.m_size);
  // The first test keeps start + offset from wrapping past 64 bits and must come before the read.
  // length goes in as the size wanted and comes back as the size read, so zero counts as a
  // failure.
  if (offset > ~0ull - start || !disk->read_at(block.data(), length, start + offset) || length == 0) {
    jx_fox::show_message(this, "Error", access_problem, jx_fox::message_kind::error);
    return 1;
  }
  // A block cut by the end of the source shows the bytes that exist.
  if (length < block.size()) block.resize(length);
  // Addresses count from the volume, to match the typed number: with a volume at 1048576 and
  // offset 8192, the read is at 1056768 but the dump starts at 8192.
  show_vol_data_bytes(block, offset, std::string());
  return 1;
}

// Moves the typed offset one step and shows the new block. It does nothing while the tab follows
// the selected record or the field is disabled. The number is written back in the base it was read
// in, so a step does not switch between hex and decimal.
long CVormFX::on_vol_data_step(FXObject*, FXSelector sel, void*) {
  vol_data_tab& tab = m_vol_data_tab;
  if (tab.m_basis == ID_BASIS_INODE || !tab.m_offset_field || !tab.m_offset_field->isEnabled()) return 1;
  if (!m_mft_file.empty() || exported_source(m_ntfs)) return 1;
  if (refuse_when_busy()) return 1;
  ulong64 value = 0;
  bool decimal = true;
  tab.read_offset_text(value, decimal);
  step_offset(value, FXSELID(sel) == ID_VOL_DATA_DOWN, tab.m_unit == ID_UNIT_CLUSTER, tab.m_size);
  tab.set_offset_text(value, decimal);
  handle(this, FXSEL(SEL_COMMAND, ID_VOL_DATA_DISPLAY), nullptr);
  return 1;
}

// The window's target sees the key first and can consume it. Page keys move by the same single
// step as the arrows, and 0 is returned for other keys so that they stay unhandled here.
long CVormFX::on_vol_data_key(FXObject*, FXSelector, void* data) {
  if (getTarget() && getTarget()->tryHandle(this, FXSEL(SEL_KEYPRESS, getSelector()), data)) return 1;
  const FXEvent* event = static_cast<const FXEvent*>(data);
  if (!event) return 0;
  switch (event->code) {
    case KEY_Up:
    case KEY_KP_Up:
    case KEY_Page_Up:
      handle(this, FXSEL(SEL_COMMAND, ID_VOL_DATA_UP), nullptr);
      return 1;
    case KEY_Down:
    case KEY_KP_Down:
    case KEY_Page_Down:
      handle(this, FXSEL(SEL_COMMAND, ID_VOL_DATA_DOWN), nullptr);
      return 1;
    default:
      return 0;
  }
}

long CVormFX::on_save_cluster_data(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  if (!m_ntfs) return 1;
  const file_entry_info* record = m_tree ? item_record(m_tree->getCurrentItem()) : nullptr;
  if (!record) return 1;
  std::string file;
  if (!jx_fox::run_file_dialog(file, m_current_folder, this, false, "Save File")) return 1;
  // The cluster's file is named by its place in the source.
  ulong64 offset = 0;
  // Asked for in bytes and from the start of the source, because save_cluster_data reads at this
  // offset without adding the volume's.
  if (!vol_data_record_position(record->m_entry, false, offset, true)) {
    jx_fox::show_message(this, "Error", access_problem, jx_fox::message_kind::error);
    return 1;
  }
  std::string bin_name, txt_name;
  cluster_save_names(file, offset, bin_name, txt_name);
  const uint32 cluster = m_ntfs->m_cluster_size > 0 ? uint32(m_ntfs->m_cluster_size) : 0;
  save_cluster_data(this, bin_name, txt_name, offset, cluster);
  return 1;
}

// Reads size bytes at offset, counted from the start of the source, and writes them raw, as a
// record dump, or both. An empty name skips that file, but both empty is refused. The raw file is
// written first, so it stays on disk if the text file then fails.
bool CVormFX::save_cluster_data(CVormFX* window, const std::string& bin_name, const std::string& txt_name,
                                ulong64 offset, uint32 size) {
  if (!window || !window->m_ntfs || size == 0 || size > block_size_max || (bin_name.empty() && txt_name.empty()))
    return false;
  RAW_DISK_IO* disk = window->m_ntfs->get_disk();
  if (!disk) return false;
  byte_array block(size);
  uint32 length = size;
  if (!disk->read_at(block.data(), length, offset) || length == 0) {
    jx_fox::show_message(window, "Error", access_problem, jx_fox::message_kind::error);
    return false;
  }
  block.resize(length);
  if (!bin_name.empty() && !write_whole_file(window, bin_name, std::string(block.begin(), block.end()))) return false;
  // The dump needs at least one whole record. With 1024-byte records, a read cut to 512 bytes
  // writes no text file and still returns true.
  if (!txt_name.empty() && length >= window->m_ntfs->get_mft_record_size()) {
    std::ostringstream text;
    dump_file_record(block.data(), length, text, true, offset);
    if (!write_whole_file(window, txt_name, text.str())) return false;
  }
  return true;
}
