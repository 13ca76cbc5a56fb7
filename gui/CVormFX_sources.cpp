// Putting a data source into the window: the File menu's open commands,
// drops, the shared open, closing, and the root of the directory tree.
#include <sstream>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "disk/raw_disk_io.h"
#include "disk/vmdk_disk.h"
#include "disk/volume_select.h"
#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "gui/partial_source.h"
#include "gui/tree_items.h"
#include "ntfs/indx_file_text.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/number_text.h"
#include "util/paths_env.h"
#include "util/text_case.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {

const char* const offsets_title = "Select one of the possible NTFS volume offsets";
const char* const busy_text = "Need to either wait for the operation to finish or kill the process";
const char* const vmdk_first_line = "Need to select dependent vmdk files: ";

// "0x" and 12 lower-case hexadecimal digits.
std::string offset_text(ulong64 offset) {
  char text[32];
  snprintf(text, sizeof text, "0x%012llx", (unsigned long long)offset);
  return text;
}

std::string plain_hex(ulong64 value) {
  char text[32];
  snprintf(text, sizeof text, "%llx", (unsigned long long)value);
  return text;
}

// Lets the user pick one of several offsets; one offset is taken as it is.
// False when the user cancels.
bool choose_offset(FXWindow* owner, const std::vector<ulong64>& offsets, const std::string& label,
                   const std::string& text, ulong64& chosen) {
  if (offsets.size() <= 1) {
    chosen = offsets.empty() ? 0 : offsets.front();
    return true;
  }
  std::vector<std::string> options;
  for (ulong64 o : offsets) options.push_back(offset_text(o));
  std::string typed;
  long64 index = 0;
  // The text names the source (an image's name is a host path's bytes): it
  // is shown, never read back.
  if (!jx_fox::ask_text_and_option(typed, index, owner, offsets_title, label, shown_bytes(text), 0, options))
    return false;
  if (index < 0 || ulong64(index) >= offsets.size()) return false;
  chosen = offsets[size_t(index)];
  return true;
}

// The folder and last component of a host path: the bytes before and after
// its last '/' ("." for a path without one). Nothing else is taken for a
// separator and no ".." is resolved: the kernel alone gives names meaning.
void folder_and_name(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  name = path.substr(slash + 1);
}

std::string last_component(const std::wstring& path) {
  std::string folder, name;
  folder_and_name(wide_to_utf8(path), folder, name);
  return name;
}

}  // namespace

// ---- the shared open ----------------------------------------------------------

bool CVormFX::open_data_source(const std::vector<std::wstring>& paths, ulong64 offset, int type, bool explain) {
  if (paths.empty()) return false;
  const std::string first = wide_to_utf8(paths.front());
  std::vector<std::wstring> used = paths;
  CNtfs* fresh = nullptr;
  std::string source_text, source_name, folder, refusal;
  uint32 drive_number = m_drive_number;
  std::vector<std::wstring> vmdk_files;
  // A failure the user has not been told of yet: the engine's reason.
  const auto refuse = [&](const std::string& what) {
    if (explain)
      jx_fox::show_message(this, "info",
                           "Could not open " + what + (refusal.empty() ? std::string() : ":\n" + refusal));
    return false;
  };

  switch (type) {
    case SOURCE_MOUNTED_VOLUME: {
      // A block device, or a mount point read through its device.
      std::string device, why;
      mount_table mounts;
      if (!mounted_volume_device(first, mounts, device, why)) return false;
      fresh = new CNtfs(device, NTFS_SOURCE_DEVICE);
      refusal = fresh->m_refusal;
      offset = 0;
      source_text = first;
      source_name = "Volume_" + first;
      break;
    }
    case SOURCE_DRIVE: {
      ulong64 number = 0;
      if (!parse_uint64_str(first, number) || number > 0xFFFFFFFFull) number = 0xFFFFFFFFull;
      drive_number = uint32(number);
      std::ostringstream text;
      bool found = false;
      if (!select_ntfs_volume_on_drive(text, drive_number, offset, found, false)) {
        if (!found)
          jx_fox::show_message(this, "Mounted Drive Number", "invalid drive [no NTFS volumes detected]");
        else if (offset != 0)
          jx_fox::show_message(this, "Mounted Drive Number", text.str());
        return false;
      }
      if (!open_ntfs_on_drive(drive_number, offset, fresh, &refusal)) return refuse("drive #" + first);
      source_text = "Drive# " + first + ", offset: 0x" + plain_hex(offset);
      source_name = "Drive_" + first + "_offset_0x" + plain_hex(offset);
      break;
    }
    case SOURCE_IMAGE:
    case SOURCE_IMAGE_OTHER: {
      if (!open_ntfs_from_source(paths.front(), offset, fresh, &refusal)) return refuse(first);
      source_text = first;
      folder_and_name(first, folder, source_name);
      break;
    }
    case SOURCE_EXPORTED_MFT:
      if (!open_ntfs_mft_file(first, fresh, &refusal)) return refuse(first);
      source_text = first;
      // Its results are filed under its own name, never under the name of
      // the source opened before it.
      folder_and_name(first, folder, source_name);
      break;
    case SOURCE_VMDK_CHAIN: {
      std::ostringstream text;
      text << vmdk_first_line << "\n";
      std::vector<std::wstring> fuller;
      if (!vmdk_resolve_chain_list(used, text, fuller)) {
        // Only a longer list is one to try: the files given back alone
        // cannot make the chain.
        if (fuller.empty() || fuller == used) {
          jx_fox::show_message(this, "info", text.str());
          return false;
        }
        text << "\nnesk will try to automatically include these vmdk's";
        jx_fox::show_message(this, "info", text.str());
        used = fuller;
      }
      vmdk_files = used;
      std::ostringstream found_text;
      partition_offset_map found_offsets;
      bool found = false;
      if (!ntfs_volumes_in_snapshots(found_text, vmdk_files, found_offsets, found, false) && !found) {
        jx_fox::show_message(this, "info",
                             found_text.str().empty() ? std::string("No NTFS volume was found") : found_text.str());
        return false;
      }
      std::vector<ulong64> offsets;
      for (const auto& kv : found_offsets) offsets.push_back(kv.first);
      offset = offsets.empty() ? 0 : offsets.front();
      if (offsets.size() > 1) {
        std::vector<std::string> entries;
        for (ulong64 o : offsets) entries.push_back(format_hex(o, true, 16));
        std::string chosen;
        long64 index = 0;
        if (!jx_fox::ask_choice(chosen, index, this, offsets_title, "Offset", entries, {})) return false;
        if (index < 0 || ulong64(index) >= offsets.size()) return false;
        offset = offsets[size_t(index)];
      }
      if (!open_ntfs_on_disk_images(vmdk_files, long64(offset), fresh, &refusal))
        return refuse(wide_to_utf8(vmdk_files.front()));
      const std::string chain_first = wide_to_utf8(vmdk_files.front());
      source_text = "file: " + chain_first;
      folder_and_name(chain_first, folder, source_name);
      break;
    }
    default:
      return false;
  }
  ulong64 mft_position = 0;
  const bool valid = fresh && fresh->validate(mft_position);
  if (!valid) {
    if (fresh && !fresh->m_refusal.empty()) refusal = fresh->m_refusal;
    delete fresh;
    return refuse(source_text.empty() ? first : source_text);
  }

  // The new volume is sound: only now does it replace the open one.
  close_source();
  m_ntfs = fresh;
  m_validate_code = 1;
  m_volume_offset = offset;
  m_source_paths = used;
  m_source_type = type;
  m_source_text = source_text;
  switch (type) {
    case SOURCE_MOUNTED_VOLUME:
      m_source_name = source_name;
      break;
    case SOURCE_DRIVE:
      m_source_name = source_name;
      m_drive_number = drive_number;
      break;
    case SOURCE_IMAGE:
    case SOURCE_IMAGE_OTHER:
    case SOURCE_VMDK_CHAIN:
      m_source_name = source_name;
      m_last_folder = folder;
      break;
    case SOURCE_EXPORTED_MFT:
      m_source_name = source_name;
      m_mft_file = first;
      break;
  }
  if (type == SOURCE_VMDK_CHAIN) m_vmdk_files = vmdk_files;

  getApp()->beginWaitCursor();
  if (type == SOURCE_EXPORTED_MFT) {
    disable_walker_volume_options();
  } else {
    if (m_menubar.m_output_format == ID_FORMAT_DEFAULT || m_menubar.m_output_format == ID_FORMAT_CSV)
      m_brimlock_tab.enable_copy_options();
    m_brimlock_tab.enable_cluster_scan_modes();
    m_brimlock_tab.enable_signature_options();
  }
  m_metadata_tab.show_tab();
  m_vol_data_tab.show_tab();
  show_status("");
  load_root_directory();
  getApp()->endWaitCursor();
  if (m_tabbook) m_tabbook->setCurrent(1, FALSE);
  // Said once, last: the root's own word (if any) stands on its item.
  const std::string cut = m_ntfs ? source_ends_early_text(*m_ntfs, source_noun()) : std::string();
  if (!cut.empty()) show_status(cut);
  return true;
}

std::string CVormFX::source_noun() const {
  return m_source_type == SOURCE_IMAGE || m_source_type == SOURCE_IMAGE_OTHER ? "image" : "source";
}

void CVormFX::close_source() {
  // A running job reads the volume and the tree: it is stopped and joined
  // before either goes.
  cancel_job();
  m_plix_tab.clear_results();
  m_plix_tab.hide_tab();
  end_operation();
  if (m_root_item && m_tree) {
    remove_tree_children(m_root_item);
    delete_item_record(m_root_item);
    m_tree->removeItem(m_root_item, FALSE);
  }
  if (m_tree) m_tree->clearItems(FALSE);
  m_root_item = nullptr;
  // The walk context only borrows the volume.
  m_walk.reset();
  // The viewers read through the volume: they go first.
  clear_data_viewers();
  delete m_ntfs;
  m_ntfs = nullptr;
  m_shown_record = ~0ULL;
  m_records.clear();
  m_brimlock_tab.clear_filters();
  m_mft_file.clear();
}

void CVormFX::disable_walker_volume_options() {
  // Without a volume there is nothing to copy, no clusters and no file data
  // to match signatures in.
  m_brimlock_tab.disable_copy_options();
  m_brimlock_tab.disable_cluster_scan_modes();
  m_brimlock_tab.disable_signature_options();
}

void CVormFX::load_root_directory() {
  if (!m_ntfs) {
    close_source();
    return;
  }
  m_brimlock_tab.enable_add_files_button();
  m_brimlock_tab.enable_spawn_button();
  std::unique_ptr<file_entry_info> root(new file_entry_info);
  if (!m_ntfs->read_file_info(5, *root, name_folder())) root->m_entry = 5;
  root->m_name = root->m_first_name;
  root->m_first_name += L" (5)";
  m_root_item = m_tree->appendItem(nullptr, shown_bytes(m_source_text).c_str(), m_icon_folder_open,
                                   m_icon_folder_closed, root.release(), TRUE);
  show_selected_record(0, tree_path_text(L"$MFT"));
  if (m_mft_file.empty()) {
    // Which live children each folder holds by their records is read at
    // opening, before the root is listed: an index cannot say what it
    // omits, the root's no more than another's, and the one pass then
    // serves every folder the user opens.
    read_folder_records([this]() {
      if (!m_root_item || !m_tree) return;
      expand_directory(m_root_item);
      m_tree->sortRootItems();
      // Listed already: opening the item must not list it again.
      m_tree->expandTree(m_root_item, FALSE);
    });
    return;
  }
  // An exported $MFT lists folders from the volume's directory cache, built
  // on the job; the root is expanded once it is there.
  if (m_busy) return;
  end_operation();
  const ulong64 records = m_ntfs->get_record_count();
  auto expand_root = [this]() {
    end_operation();
    if (!m_root_item || !m_tree) return;
    expand_directory(m_root_item);
    m_tree->sortRootItems();
    m_tree->expandTree(m_root_item, FALSE);
    m_tree->sortChildItems(m_root_item);
  };
  m_root_pending = true;
  if (launch_job(parse_exported_mft_job, "Parsing Exported MFT", 1, records, [this, expand_root](bool completed) {
        // A stopped build left no cache: the root stays empty.
        if (completed) expand_root();
        end_operation();
      }))
    return;
  // Too few records for a job (one): the cache is built here.
  ulong64 current = 0, total = records;
  m_ntfs->build_directory_tree(current, total);
  expand_root();
}

void CVormFX::read_folder_records(std::function<void()> then) {
  m_records.clear();
  const ulong64 records = m_ntfs ? m_ntfs->get_record_count() : 0;
  if (records > m_records_at_once && !m_busy) {
    end_operation();
    m_root_pending = true;
    if (launch_job(read_folder_records_job, "Parsing MFT records", 0, records + 1, [this, then](bool completed) {
          m_root_pending = false;
          if (completed) {
            then();
            return;
          }
          // Stopped by the user, the folders are left to what their indexes
          // list; by the source's closing, to nothing.
          m_records.clear();
          if (!m_stopped_by_user) return;
          then();
          show_status(records_unread_text);
        }))
      return;
    m_root_pending = false;
  }
  if (m_ntfs) {
    getApp()->beginWaitCursor();
    m_records.build(*m_ntfs);
    getApp()->endWaitCursor();
  }
  then();
}

// ---- commands -----------------------------------------------------------------

bool CVormFX::refuse_when_busy() {
  if (!m_busy) return false;
  jx_fox::show_message(this, "Warning", busy_text);
  return true;
}

long CVormFX::on_open_image(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  std::string file;
  if (!jx_fox::run_file_dialog(file, m_last_folder, this, true, "Select Image File")) return 1;
  std::vector<ulong64> offsets;
  if (!ntfs_offsets_of_device(file, offsets)) offsets.assign(1, 0);
  std::string folder, name;
  folder_and_name(file, folder, name);
  ulong64 offset = 0;
  if (!choose_offset(this, offsets, "Image name", name, offset)) return 1;
  open_data_source({utf8_to_wide(file)}, offset, SOURCE_IMAGE, true);
  return 1;
}

long CVormFX::on_open_mounted_drive(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  if (!m_admin) {
    jx_fox::show_message(this, "Mounted Drives", "This option requires admin privs");
    return 1;
  }
  std::string text;
  long64 choice = 0;
  if (!jx_fox::ask_text_and_option(text, choice, this, "Open Data Source", "Source", "", 0,
                                   {"Mounted Volume Letter", "Mounted Drive Number"}))
    return 1;
  const int type = choice == 0 ? SOURCE_MOUNTED_VOLUME : SOURCE_DRIVE;
  const std::vector<std::wstring> list = {utf8_to_wide(text)};
  if (type == SOURCE_MOUNTED_VOLUME) {
    std::string device, why;
    mount_table mounts;
    if (!mounted_volume_device(text, mounts, device, why))
      jx_fox::show_message(this, "Mounted Volume", why, jx_fox::message_kind::warning);
    else
      open_data_source(list, 0, SOURCE_MOUNTED_VOLUME, true);
    return 1;
  }
  ulong64 number = 0;
  std::vector<ulong64> offsets;
  if (!parse_uint64_str(text, number) || number > 0xFFFFFFFFull || !ntfs_offsets_of_drive(uint32(number), offsets)) {
    jx_fox::show_message(this, "Mounted Drive Number", "invalid drive [no NTFS volumes detected]");
    return 1;
  }
  ulong64 offset = 0;
  if (!choose_offset(this, offsets, "Physical Drive", "Drive# " + text, offset)) return 1;
  open_data_source(list, offset, SOURCE_DRIVE, true);
  return 1;
}

long CVormFX::on_open_vmware_volume(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  std::vector<std::wstring> chosen;
  if (!jx_fox::run_multi_open_dialog_wide(chosen, m_last_folder, this, true, "Select VMWare Snaps")) return 1;
  std::ostringstream text;
  text << vmdk_first_line << "\n";
  if (!jx_fox::resolve_vmdk_list(text, chosen) && chosen.empty()) return 1;
  open_data_source(chosen, 0, SOURCE_VMDK_CHAIN, true);
  return 1;
}

long CVormFX::on_windows_only_option(FXObject*, FXSelector, void*) {
  jx_fox::show_message(this, "Warning", m_busy ? busy_text : "This option is only available for Windows version");
  return 1;
}

long CVormFX::on_open_exported_mft(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  std::string file;
  if (!jx_fox::run_file_dialog(file, m_last_folder, this, true, "Select Exported $MFT File")) return 1;
  open_data_source({utf8_to_wide(file)}, 0, SOURCE_EXPORTED_MFT, true);
  return 1;
}

// ---- drops --------------------------------------------------------------------

long CVormFX::on_drop_file(FXObject*, FXSelector, void* data) {
  const std::string* dropped = static_cast<const std::string*>(data);
  if (!dropped || dropped->empty()) return 1;
  if (refuse_when_busy()) return 1;
  std::string text = *dropped;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A drive letter ("C:/").
  if (text.size() == 3 && text[1] == ':') {
    if (!m_admin) {
      jx_fox::show_message(this, "Warning", "Need admin privs to use this option");
      return 1;
    }
    if (open_data_source({utf8_to_wide(text.substr(0, 1))}, 0, SOURCE_MOUNTED_VOLUME)) return 1;
  }
  std::vector<std::wstring> paths;
  std::string why;
  if (!jx_fox::add_dropped_path(paths, *dropped, &why)) {
    std::string shown = dropped->size() > 300 ? dropped->substr(0, 300) + "..." : *dropped;
    jx_fox::show_message(this, "Warning", why + ":\n" + shown, jx_fox::message_kind::warning);
    return 1;
  }
  if (paths.empty()) return 1;

  // VMDK files.
  std::vector<std::wstring> vmdks;
  for (const std::wstring& p : paths) {
    std::wstring lower = p;
    to_lower_w(lower);
    if (lower.find(L".vmdk") != std::wstring::npos) vmdks.push_back(p);
  }
  if (!vmdks.empty() && open_data_source(vmdks, 0, SOURCE_VMDK_CHAIN)) return 1;

  // An image.
  std::vector<ulong64> offsets;
  if (!ntfs_offsets_of_image(paths.front(), offsets)) offsets.assign(1, 0);
  ulong64 offset = 0;
  if (!choose_offset(this, offsets, "Image name", last_component(paths.front()), offset)) return 1;
  if (open_data_source(paths, offset, SOURCE_IMAGE)) return 1;

  // An exported $MFT.
  {
    uni::fileio file;
    byte_array head;
    if (file.open(paths.front(), false) && file.read_bytes_at(head, 1024, 0) &&
        is_valid_file_record(head.data(), uint32(head.size())) && open_data_source(paths, 0, SOURCE_EXPORTED_MFT))
      return 1;
  }

  // A file of INDX blocks: its text in the metadata tab (the open volume
  // stays).
  if (drop_open_indx_file(paths.front())) return 1;
  jx_fox::show_message(this, "Warning", "Automatic image detection failed, need to\nuse Menu option [File->Open ...]");
  return 1;
}

bool CVormFX::drop_open_indx_file(const std::wstring& path) {
  getApp()->beginWaitCursor();
  std::ostringstream text;
  const bool walked = indx_file_text(path, text);
  if (walked) {
    disable_walker_volume_options();
    m_metadata_tab.show_tab();
    m_vol_data_tab.show_tab();
    if (m_tabbook) m_tabbook->setCurrent(1, FALSE);
    m_metadata_tab.set_text(text.str());
  }
  getApp()->endWaitCursor();
  return walked;
}
