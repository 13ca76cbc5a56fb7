// The drive report.
#include "report/drive_report.h"

#include <array>
#include <cstring>

#include "disk/boot_dumps.h"
#include "disk/gpt.h"
#include "disk/partition_print.h"
#include "report/column_table.h"
#include "util/cmd_params.h"
#include "util/guid_text.h"
#include "util/number_text.h"

namespace {

// Turns one scanned drive into rows of the column table. print_drive_report prepares the columns
// and header unless XML is asked for, then sends each partition through partition_row, or a drive
// without partitions through empty_drive_row. Both fill a column_row by position and hand it to
// output_column_row. The order of these values must therefore match the order in which
// declare_columns appends its names.
enum report_column {
  COL_DRIVE,
  COL_DRIVE_TYPE,
  COL_MEDIA_TYPE,
  COL_TYPE_GUID,
  COL_DISK_SIG,
  COL_TYPE,
  COL_START,
  COL_END,
  COL_COUNT,
  COL_VOL_GUID,
  COL_VOL_SIG,
  COL_FORMAT,
  COL_MOUNT,
  COL_LABEL,
  COL_DESCRIPTION,
  COL_TOTAL
};

const uint32 media_removable = 11;
const uint32 media_fixed = 12;

// Rebuilds options.m_columns as 6 + 3 + 6 entries, which has to stay equal to COL_TOTAL. Only the
// middle three differ between sector and byte reports, so the cell positions are the same in both.
void declare_columns(cmd_params& options, bool sectors) {
  struct column {
    const char* name;
    ulong64 width;
  };
  const column head[] = {{"drive", 11},   {"drive_type", 10}, {"media_type", 10}, {"disk_or_partition_type_guid", 36},
                         {"disk_sig", 9}, {"type", 4}};
  const column by_sector[] = {{"start_sector", 12}, {"end_sector", 12}, {"num_sectors", 12}};
  const column by_byte[] = {{"start_offset", 14}, {"end_offset", 18}, {"num_bytes", 14}};
  const column tail[] = {{"vol_guid", 36}, {"vol sig", 9},   {"format", 6},
                         {"mnt pt", 6},    {"vol_label", 9}, {"description", 1}};
  // Without this, a second report with the same options would append its columns after those of
  // the first.
  options.m_columns.clear();
  auto add = [&](const column* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
      options.m_columns.emplace_back(std::string(list[i].name), options.m_no_whitespace ? 0 : list[i].width);
  };
  add(head, 6);
  add(sectors ? by_sector : by_byte, 3);
  add(tail, 6);
}

// An array shorter than 16 bytes counts as zero, which also keeps guid_is_zero from being given
// too little data.
bool guid_bytes_zero(const byte_array& guid) { return guid.size() < 16 || guid_is_zero(guid.data()); }

// The cells every row of the drive shares.
void shared_cells(column_row& row, const drive_stats& drive) {
  // The device path wins over the number. With no path and the number 0xFFFF, the cell stays
  // unset.
  if (!drive.m_device_path.empty())
    row.set_text(COL_DRIVE, drive.m_device_path, CELL_TEXT, 0);
  else if (drive.m_drive_number != 0xFFFF)
    row.set_number(COL_DRIVE, drive.m_drive_number, CELL_U16, CELL_DECIMAL);
  row.set_text(COL_DRIVE_TYPE, drive.m_type_text, CELL_TEXT, 0);
  row.set_number(COL_MEDIA_TYPE, drive.m_media_type, CELL_U32, CELL_DECIMAL);
}

// Takes finished text rather than numbers, so that an unknown range can be shown as "-" in the
// same right-aligned cells.
void range_cells(column_row& row, const std::string& start, const std::string& end, const std::string& count) {
  row.set_text(COL_START, start, CELL_TEXT, CELL_RIGHT);
  row.set_text(COL_END, end, CELL_TEXT, CELL_RIGHT);
  row.set_text(COL_COUNT, count, CELL_TEXT, CELL_RIGHT);
}

// Needs at least one partition unless the drive is GPT, because front() on an empty vector is
// undefined. A single entry with a file system gives "VBR"; two or more give "MBR" whatever they
// hold.
std::string table_type(const drive_stats& drive) {
  if (drive.m_is_gpt) return "GPT";
  if (drive.m_partitions.size() >= 2) return "MBR";
  return drive.m_partitions.front().m_has_file_system ? "VBR" : "MBR";
}

std::string description_of(const partition_stats& p, const drive_stats& drive, const gpt_type_map& types, bool hex) {
  std::string text;
  std::array<byte, 16> key;
  memcpy(key.data(), p.m_type_guid, key.size());
  auto known = types.find(key);
  // The first source that has something wins: the name of a known type GUID (with the file system
  // appended), the partition's own description, its file system, then the scheme text.
  if (!guid_is_zero(p.m_type_guid) && known != types.end()) {
    text = known->second;
    if (!p.m_file_system.empty()) text += "; " + p.m_file_system;
  } else if (!p.m_description.empty()) {
    text = p.m_description;
  } else if (!p.m_file_system.empty()) {
    text = p.m_file_system;
  } else {
    text = partition_scheme_text(p);
  }
  if (drive.m_media_type == media_removable) text += "; removable";
  if (drive.m_media_type == media_fixed) text += "; fixed";
  // The prefix tests work on the finished text, since the additions above only go at its end. For
  // other rows with a cluster size, 512-byte sectors and 8 per cluster give a cluster_size of
  // 4096.
  if (p.m_sectors_per_cluster && text.compare(0, 3, "mbr") != 0 && text.compare(0, 14, "protective_mbr") != 0) {
    text += "; sector_size: " + format_hex(p.m_sector_size, hex, 4);
    text += "; cluster_size: " + format_hex(ulong64(p.m_sector_size) * p.m_sectors_per_cluster, hex, 4);
  }
  return text;
}

void partition_row(std::ostream& out, cmd_params& options, const drive_stats& drive, const partition_stats& p,
                   const gpt_type_map& types, bool sectors, uint32 default_flags) {
  const bool hex = options.m_hex_numbers;
  column_row row(COL_TOTAL, true, default_flags);
  shared_cells(row, drive);
  if (!guid_is_zero(p.m_type_guid))
    row.set_text(COL_TYPE_GUID, guid_to_string(p.m_type_guid, false), CELL_TEXT, 0);
  else if (!guid_bytes_zero(drive.m_disk_guid))
    row.set_text(COL_TYPE_GUID, guid_to_string(drive.m_disk_guid.data(), false), CELL_TEXT, 0);
  row.set_text(COL_DISK_SIG, disk_signature_text(drive.m_disk_signature), CELL_TEXT, 0);
  row.set_text(COL_TYPE, table_type(drive), CELL_TEXT, 0);
  // Start and count are in units of the partition's own table sectors.
  const ulong64 ss = p.m_sector_size ? p.m_sector_size : (drive.m_bytes_per_sector ? drive.m_bytes_per_sector : 512);
  const ulong64 start = p.m_start_sector, count = p.m_sector_count;
  // Ends are inclusive. Start 2048 and count 100 end at sector 2147; with 512-byte sectors that is
  // bytes 1048576 to 1099775, a count of 51200.
  if (sectors)
    range_cells(row, format_hex(start, hex, 0), format_hex(start + count - 1, hex, 0), format_hex(count, hex, 0));
  else
    range_cells(row, format_hex(start * ss, hex, 0), format_hex((start + count) * ss - 1, hex, 0),
                format_hex(count * ss, hex, 0));
  if (!guid_is_zero(p.m_unique_guid)) row.set_text(COL_VOL_GUID, guid_to_string(p.m_unique_guid, false), CELL_TEXT, 0);
  if (p.m_serial) row.set_text(COL_VOL_SIG, disk_signature_text(p.m_serial), CELL_TEXT, 0);
  // Only the low byte of the type is shown.
  row.set_text(COL_FORMAT, format_hex(p.m_type & 0xFF, hex, 0), CELL_TEXT, 0);
  row.set_text(COL_MOUNT, p.m_mount_point, CELL_TEXT, 0);
  row.set_text(COL_LABEL, p.m_volume_label, CELL_TEXT, 0);
  row.set_text(COL_DESCRIPTION, description_of(p, drive, types, hex), CELL_TEXT, 0);
  output_column_row(out, row, options);
}

void empty_drive_row(std::ostream& out, cmd_params& options, drive_stats& drive, bool sectors, uint32 default_flags) {
  const bool hex = options.m_hex_numbers;
  // The fallback is stored in the caller's drive, and keeps the division by s below from dividing
  // by zero.
  if (!drive.m_bytes_per_sector) drive.m_bytes_per_sector = 512;
  column_row row(COL_TOTAL, true, default_flags);
  shared_cells(row, drive);
  if (!guid_bytes_zero(drive.m_disk_guid))
    row.set_text(COL_TYPE_GUID, guid_to_string(drive.m_disk_guid.data(), false), CELL_TEXT, 0);
  if (drive.m_disk_signature) row.set_text(COL_DISK_SIG, disk_signature_text(drive.m_disk_signature), CELL_TEXT, 0);
  row.set_text(COL_TYPE, "-", CELL_TEXT, 0);
  const ulong64 size = drive.m_size, s = drive.m_bytes_per_sector;
  // A size of zero is shown as dashes, which also keeps size - 1 from wrapping around.
  if (!size)
    range_cells(row, "-", "-", "-");
  else if (sectors)
    range_cells(row, format_hex(0, hex, 0), format_hex(size / s, hex, 0), format_hex(size / s, hex, 0));
  else
    range_cells(row, format_hex(0, hex, 0), format_hex(size - 1, hex, 0), format_hex(size, hex, 0));
  for (int col : {COL_VOL_GUID, COL_VOL_SIG, COL_FORMAT, COL_MOUNT, COL_LABEL}) row.set_text(col, "-", CELL_TEXT, 0);
  row.set_text(COL_DESCRIPTION, "-- in work --", CELL_TEXT, 0);
  output_column_row(out, row, options);
}

}  // namespace

void print_drive_report(drive_stats& drive, std::ostream& out, cmd_params& options, bool sectors) {
  if (!options.m_xml) {
    declare_columns(options, sectors);
    write_column_header(out, options);
  }
  const uint32 default_flags = options.m_quoted_csv_fields ? uint32(CELL_QUOTED) : 0u;
  gpt_type_map types;
  fill_gpt_type_map(types);
  // This early return is what guarantees table_type a first partition.
  if (drive.m_partitions.empty()) {
    empty_drive_row(out, options, drive, sectors, default_flags);
    return;
  }
  for (const partition_stats& p : drive.m_partitions)
    partition_row(out, options, drive, p, types, sectors, default_flags);
}
