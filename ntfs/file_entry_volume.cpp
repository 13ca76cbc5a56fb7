// The file-entry operations that read records of a volume: an entry's names
// across its extension records, file_entry_info of an entry, and the
// entries the $MFT bitmap marks free.
#include <algorithm>
#include <cstring>

#include "fileio/text_conversions.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/file_entry.h"
#include "ntfs/mft_record.h"
#include "ntfs/mft_scan.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

// The value of the record's first attribute of type (the attribute v) read
// through CNtfs::read_attribute_value into a buffer of at most cap bytes:
// its data clusters must fit in that. False (nothing kept) when they do not
// or a read fails.
bool read_value_capped(CNtfs& volume, const byte* record, uint32 length, const attribute_view& v, ulong64 cap,
                       std::vector<byte>& out) {
  out.clear();
  const ulong64 cluster = ulong64(volume.m_cluster_size);
  if (cluster == 0 || length < volume.get_mft_record_size()) return false;
  // Whole clusters come back: round the cap up to one.
  cap = (cap + cluster - 1) / cluster * cluster;
  if (v.m_allocated_size == 0 || v.m_allocated_size > cap) return false;
  out.assign(size_t(v.m_allocated_size), 0);
  uint32 got = uint32(out.size());
  const byte* cursor = nullptr;
  if (!volume.read_attribute_value(record, v.m_type, out.data(), got, cursor, true)) {
    out.clear();
    return false;
  }
  out.resize(size_t(std::min<ulong64>(got, v.m_data_size)));
  return true;
}

// The names of the entry whose base record is record: those its extension
// records hold (gathered into extensions), then its own.
bool collect_entry_file_names(CNtfs& volume, dir_entry_map& names, ulong64 entry, const byte* record, uint32 length,
                              bool all, const name_folder& folder, extension_attributes& extensions) {
  names.clear();
  extensions.clear();
  if (!record) return false;
  gather_extension_attributes(byte_span(record, length), entry, volume_extension_reader(volume, entry), extensions);
  for (const extension_attribute& a : extensions.m_attributes)
    add_file_name(names, a.m_view, a.m_record_bytes.u32(MFT_REC_SELF), all, folder);
  collect_record_file_names(names, record, all, folder, false, length);
  return !names.empty();
}

// Names, streams, link target and $STANDARD_INFORMATION times of a record
// into info; the part read_file_info and fill_file_entry_from_record share.
// first_parent: m_parent is the first name's parent, else the folder's
// entry (all ones when none is asked for).
void fill_names_and_times(CNtfs& volume, ulong64 entry, const byte* record, uint32 length, file_entry_info& info,
                          const name_folder& folder, bool first_parent) {
  extension_attributes extensions;
  dir_entry_map names;
  if (collect_entry_file_names(volume, names, entry, record, length, false, folder, extensions)) {
    for (const auto& kv : names) {
      info.m_names.emplace_back();
      filename_info::fill(kv.second, info.m_names.back(), 0);
    }
    info.m_parent = first_parent   ? names.begin()->second.m_parent & ENTRY_MASK
                    : folder.m_any ? ANY_ENTRY
                                   : folder.m_entry;
    info.m_first_name = names.begin()->second.m_wname;
  }
  ulong64 ignored;
  collect_stream_names(record, length, info.m_streams, ignored);
  for (const extension_attribute& a : extensions.m_attributes)
    if (a.m_view.m_type == ATTR_DATA && a.m_view.named()) info.m_streams.insert(a.m_view.wide_name());
  if (!info.m_streams.empty()) info.m_has_streams = 1;
  if (!read_reparse_target(record, length, info)) {
    // A link whose data left the record: read through its runs.
    for (attribute_iter it(record, length); it.valid(); it.next()) {
      const attribute_view& a = it.view();
      if (a.m_type != ATTR_REPARSE_POINT) continue;
      std::vector<byte> value;
      if (a.m_non_resident && read_value_capped(volume, record, length, a, REPARSE_DATA_MAX, value))
        read_reparse_value_target(byte_span(value.data(), value.size()), info);
      break;
    }
  }
  for (attribute_iter it(record, length); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type != ATTR_STANDARD_INFORMATION || a.m_non_resident) continue;
    standard_info si;
    if (parse_standard_info(a.value_span(), si)) {
      info.m_si_times[0] = si.m_create_time;
      info.m_si_times[1] = si.m_modify_time;
      info.m_si_times[2] = si.m_mft_change_time;
      info.m_si_times[3] = si.m_access_time;
    }
    break;
  }
}

// file_entry_info of a record read whole (and checked) for entry.
void fill_entry(CNtfs& volume, ulong64 entry, const byte* record, uint32 length, ulong64 position,
                file_entry_info& info, const name_folder& folder) {
  info.reset();
  info.m_entry = entry;
  info.m_location = volume.get_disk() ? position : 0;
  const uint32 flags = le16_at(record + MFT_REC_FLAGS);
  info.m_is_dir = (flags & MFT_REC_FLAG_DIRECTORY) ? 1 : 0;
  info.m_is_deleted = (flags & MFT_REC_FLAG_IN_USE) ? 0 : 1;
  fill_names_and_times(volume, entry, record, length, info, folder, false);
  info.m_name = info.m_first_name;
}

// The $MFT's $BITMAP value and its record count (from $DATA's size).
bool mft_bitmap(CNtfs& volume, std::vector<byte>& bitmap, ulong64& records) {
  bitmap.clear();
  records = 0;
  const byte_array& rec0 = volume.m_record0;
  const ulong64 per_record = ulong64(volume.get_mft_record_size());
  if (rec0.empty() || per_record == 0) return false;
  const attribute_view* data = nullptr;
  const attribute_view* bits = nullptr;
  attribute_view data_view, bits_view;
  for (attribute_iter it(rec0.data(), uint32(rec0.size())); it.valid(); it.next()) {
    if (it->m_type == ATTR_DATA && !data && !it->named()) {
      data_view = it.view();
      data = &data_view;
    } else if (it->m_type == ATTR_BITMAP && !bits) {
      bits_view = it.view();
      bits = &bits_view;
    }
  }
  if (!data || !bits) return false;
  const ulong64 data_size = data->m_non_resident ? data->m_allocated_size : data->m_value_length;
  records = data_size / per_record;
  // Never more records than the volume found in its $MFT runs.
  if (records > volume.get_record_count()) records = volume.get_record_count();
  // One bit per record: a bitmap longer than that holds nothing more to read.
  const ulong64 want = (records + 7) / 8;
  if (!bits->m_non_resident) {
    const byte_span value = bits->value_span().first(want);
    bitmap.assign(value.data(), value.data() + value.size());
    return true;
  }
  // One bit per record: the bitmap buffer holds no more clusters than that
  // needs.
  if (!read_value_capped(volume, rec0.data(), uint32(rec0.size()), *bits, want, bitmap)) {
    debug_printf(volume.m_log, "err: the $MFT bitmap cannot be read\n");
    return false;
  }
  if (bitmap.size() > want) bitmap.resize(size_t(want));
  return true;
}

}  // namespace

bool CNtfs::collect_file_names(dir_entry_map& names, ulong64 entry, const byte* record, uint32 length, bool all,
                               const name_folder& folder) {
  extension_attributes extensions;
  return collect_entry_file_names(*this, names, entry, record, length, all, folder, extensions);
}

bool CNtfs::collect_file_names_all(dir_entry_map& names, ulong64 entry, const byte* record, uint32 length) {
  names.clear();
  return collect_file_names(names, entry, record, length, false, name_folder());
}

bool CNtfs::mft_slot_used(ulong64 entry, bool& used) {
  used = false;
  if (!m_mft_slots_read) {
    m_mft_slots_read = true;
    ulong64 records = 0;
    if (!mft_bitmap(*this, m_mft_slots, records)) m_mft_slots.clear();
  }
  if (entry / 8 >= m_mft_slots.size()) return false;
  used = test_bitmap_bit(m_mft_slots.data(), uint32(m_mft_slots.size()), entry);
  return true;
}

name_folder CNtfs::folder_of(ulong64 entry) {
  byte_array record;
  ulong64 position = 0;
  if (!read_file_record(entry, record, position)) record.clear();
  return name_folder::of_record(entry, byte_span(record));
}

bool CNtfs::read_file_info(ulong64 entry, file_entry_info& info, const name_folder& folder) {
  info.reset();
  if (!has_source()) return false;
  byte_array record;
  ulong64 position = 0;
  if (!read_file_record(entry, record, position) || !is_valid_file_record(record.data(), uint32(record.size())))
    return false;
  fill_entry(*this, entry, record.data(), uint32(record.size()), position, info, folder);
  return true;
}

bool fill_file_entry_from_record(CNtfs& volume, const byte* record, uint32 length, ulong64 entry, file_entry_info& info,
                                 const name_folder& folder) {
  if (!record || length < MFT_REC_SELF + 4) return false;
  const uint32 flags = le16_at(record + MFT_REC_FLAGS);
  if (flags & MFT_REC_FLAG_DIRECTORY) info.m_is_dir = 1;
  if (!(flags & MFT_REC_FLAG_IN_USE)) info.m_is_deleted = 1;
  fill_names_and_times(volume, entry, record, length, info, folder, true);
  return true;
}

bool CNtfs::first_name_and_owner(ulong64 entry, std::wstring& name, ulong64& owner, byte_array& header_out) {
  name.clear();
  byte_array record;
  ulong64 position;
  if (!read_file_record(entry, record, position) || record.size() < RECORD_HEADER_COPY) return false;
  dir_entry_map names;
  const name_folder folder = owner == ANY_ENTRY ? name_folder() : name_folder::of_reference(owner);
  if (!collect_file_names(names, entry, record.data(), uint32(record.size()), false, folder)) return false;
  ulong64 parent;
  parse_name_key(parent, owner, names.begin()->first);
  name = names.begin()->second.m_wname;
  header_out.assign(record.begin(), record.begin() + RECORD_HEADER_COPY);
  return true;
}

bool CNtfs::first_name_and_owner_utf8(ulong64 entry, std::string& name, ulong64& owner, byte_array& header_out) {
  std::wstring wide;
  name.clear();
  if (!first_name_and_owner(entry, wide, owner, header_out)) return false;
  name = wide_to_utf8(wide);
  return true;
}

bool CNtfs::collect_free_entries(std::multimap<ulong64, file_entry_info>& out) {
  std::vector<byte> bitmap;
  ulong64 records;
  if (!mft_bitmap(*this, bitmap, records)) return false;
  const uint32 bitmap_len = uint32(bitmap.size());
  file_entry_info info;
  scan_mft_records(*this, 0, records, [&](const mft_slot& slot) {
    if (test_bitmap_bit(bitmap.data(), bitmap_len, slot.entry) || slot.kind != MFT_SLOT_FILE) return true;
    fill_entry(*this, slot.entry, slot.bytes.data(), uint32(slot.bytes.size()), slot.position, info, name_folder());
    out.emplace(info.m_parent, info);
    return true;
  });
  return true;
}

bool CNtfs::list_free_entry_names(std::vector<std::pair<ulong64, std::wstring>>& names,
                                  std::vector<std::pair<ulong64, std::wstring>>& parents) {
  std::vector<byte> bitmap;
  ulong64 records;
  if (!mft_bitmap(*this, bitmap, records)) return false;
  const uint32 bitmap_len = uint32(bitmap.size());
  byte_array parent_record;
  // The folders read so far, as many deleted entries share one: each one's
  // record (for which names lie in it) and first name (empty: none).
  std::map<ulong64, std::pair<name_folder, std::wstring>> folders;
  scan_mft_records(*this, 0, records, [&](const mft_slot& slot) {
    if (test_bitmap_bit(bitmap.data(), bitmap_len, slot.entry) || slot.kind != MFT_SLOT_FILE) return true;
    dir_entry_map found;
    if (!collect_file_names(found, slot.entry, slot.bytes.data(), uint32(slot.bytes.size()), false, name_folder()))
      return true;
    for (const auto& kv : found) {
      names.emplace_back(slot.entry, kv.second.m_wname);
      const ulong64 up = kv.second.m_parent & ENTRY_MASK;
      auto known = folders.find(up);
      if (known == folders.end()) {
        ulong64 position;
        dir_entry_map up_names;
        std::wstring first;
        name_folder folder;
        if (read_file_record(up, parent_record, position)) {
          folder = name_folder::of_record(up, byte_span(parent_record));
          if (collect_file_names(up_names, up, parent_record.data(), uint32(parent_record.size()), false,
                                 name_folder()))
            first = up_names.begin()->second.m_wname;
        }
        known = folders.emplace(up, std::make_pair(folder, first)).first;
      }
      // A name of a folder whose record has moved on lies in no folder.
      const name_folder& folder = known->second.first;
      if (!known->second.second.empty() && !folder.m_any && folder.holds(kv.second.m_parent))
        parents.emplace_back(up, known->second.second);
    }
    return true;
  });
  return true;
}
