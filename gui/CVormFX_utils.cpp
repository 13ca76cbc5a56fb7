// The Utils menu's results: Reload, the boot record as text and the scan of
// the machine's drives with their partitions.
#include <cstdio>
#include <list>
#include <sstream>

#include "disk/drive_stats.h"
#include "disk/mount_table.h"
#include "disk/record_members.h"
#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "gui/scan_report.h"
#include "gui/whole_file.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "report/drive_report.h"
#include "time/jx_time.h"
#include "util/cmd_params.h"
#include "util/number_text.h"
#include "widgets/jx_dialogs.h"

using namespace FX;

namespace {

const char* const drive_separator = "--------------------";

// The report of every drive in drives, each followed by the separator line.
void write_drive_blocks(drive_stats_array& drives, std::ostream& out, cmd_params& options) {
  for (drive_stats& drive : drives) {
    print_drive_report(drive, out, options, false);
    out << drive_separator << "\n";
  }
}

}  // namespace

void CVormFX::show_report_with_save(const std::string& title, const std::string& report) {
  // "Dump to file" writes through the window: a new file, as its write
  // guard allows, a refusal in a box that says why.
  jx_fox::show_text_dialog_with_save(this, title, report, true, true, [this, &report](const std::string& path) {
    write_whole_file(this, path, report);
  });
}

long CVormFX::on_reload(FXObject*, FXSelector, void*) {
  // Reopening deletes the volume a job may be reading.
  if (refuse_when_busy()) return 1;
  if (!m_ntfs || !m_ntfs->is_valid() || m_source_paths.empty()) return 1;
  const std::vector<std::wstring> paths = m_source_paths;
  open_data_source(paths, m_volume_offset, m_source_type, true);
  return 1;
}

long CVormFX::on_show_boot_record(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  if (!m_ntfs || !m_ntfs->is_valid()) return 1;
  const NTFS_BOOT boot = m_ntfs->get_boot_sector();
  std::ostringstream text;
  if (!dump_boot_sector(text, boot.m_bytes, BOOT_RECORD_SIZE, m_ntfs->m_volume_offset)) return 1;
  show_report_with_save("BootRecord Results", text.str());
  return 1;
}

long CVormFX::on_scan_mounted_drives(FXObject*, FXSelector, void*) {
  if (!m_admin) {
    jx_fox::show_text_dialog(this, "Mounted Drives", "This option requires admin privs", false, false);
    return 1;
  }
  cmd_params options(jx::time::now().m_filetime, false);
  options.m_date_time_format.parse(options.m_date_format, options.m_time_format, false);
  options.m_csv = true;
  getApp()->beginWaitCursor();
  std::ostringstream text;
  drive_stats_array drives;
  if (refresh_drive_stats(drives)) write_drive_blocks(drives, text, options);
  drives.clear();
  if (scan_cdrom_drives(drives)) write_drive_blocks(drives, text, options);

  std::list<mount_point_entry> mounts;
  load_mount_points(mounts);
  if (!mounts.empty()) {
    text << "\nMount point stats\n";
    for (const mount_point_entry& m : mounts) {
      text << drive_separator << "\n";
      text << "Volume:         " << wide_to_utf8(m.m_volume_name) << "\n";
      text << "GUID:           " << wide_to_utf8(m.m_guid) << "\n";
      text << "Symbolic Link:  " << wide_to_utf8(m.m_symbolic_link) << "\n";
      if (m.m_volume_offset != 0) {
        text << "Disk signature: " << format_hex(m.m_disk_signature, true, 8) << "\n";
        text << "Volume offset:  " << format_hex(m.m_volume_offset, true, 8) << "\n";
      }
    }
  }
  // This platform's own table: the volumes mounted from block devices (or
  // the word that nothing at all was found).
  const mount_table table;
  text << mounted_volumes_text(mounted_block_volumes(table.lines()), !text.str().empty());
  getApp()->endWaitCursor();
  show_report_with_save("Scan Results", text.str());
  return 1;
}
