// The whole-MFT record store: reading every entry into dir_recs, filters,
// path components from the parent references, grouping and the entry-table
// loader.
#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <string_view>
#include <locale.h>
#include <wctype.h>
#include <unordered_set>

#include "fileio/text_conversions.h"
#include "ntfs/data_read.h"
#include "ntfs/ntfs.h"
#include "report/record_store.h"
#include "util/console_status.h"
#include "util/dict_store.h"
#include "util/digests.h"
#include "util/le_bytes.h"
#include "util/name_extension.h"
#include "util/text_case.h"
#include "walk/filter_entry.h"

namespace {

const ulong64 ROOT_ENTRY = 5;
const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
const char* const PATH_CORRUPTED = "<path corrupted>";
const char* const ROOT_COMPONENT = "[root]";

bool is_record_filter(int32 id) { return id >= 1 && id <= 4; }
bool is_content_filter(int32 id) { return id >= 30 && id <= 39; }

bool is_win32_namespace(byte ns) { return ns == 1 || ns == 3; }

// Names are lower-cased by the Unicode simple mapping whatever the process
// locale is (the "C" locale maps ASCII only); without a UTF-8 locale on the
// system, by the process locale.
std::string lower_name(const std::string& utf8) {
  static const locale_t utf8_ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  std::wstring w = utf8_to_wide(utf8);
  if (!utf8_ctype) return wide_to_utf8(to_lower_w(w));
  for (wchar_t& c : w) c = wchar_t(towlower_l(wint_t(c), utf8_ctype));
  return wide_to_utf8(w);
}

// Calls a content filter on the window of the data attribute at its offset
// and length; false when the window cannot be read or the filter refuses.
bool content_filter_accepts(CNtfs* volume, attrib_info& data, filter_entry& filter) {
  const uint32 length = filter.m_sample_length;
  if (!read_data_window(data, volume, filter.m_sample_offset, length)) return false;
  const ulong64 start = data.m_window_offset;
  const ulong64 at = filter.m_sample_offset - start;
  if (filter.m_sample_offset < start || at > data.m_window.size()) return false;
  const ulong64 n = std::min<ulong64>(length, data.m_window.size() - at);
  return filter.invoke(data.m_window.data() + at, int32(n));
}

// The walk shared by build_parent_path and the parent-map builders: from
// parent, look each step up with find (which gives its name and its own
// parent), appending names until the root. Revisits, self-parents and
// folders without a name end the walk with PATH_CORRUPTED.
template <class Find>
bool walk_parents(ulong64 self, ulong64 parent, size_t limit, std::vector<std::string>& out, Find find) {
  out.clear();
  bool whole = true;
  // Paths are short: a small list of the entries met, a hash set once long.
  std::vector<ulong64> seen_short{self};
  std::unordered_set<ulong64> seen_long;
  auto first_visit = [&](ulong64 e) {
    if (seen_long.empty()) {
      if (std::find(seen_short.begin(), seen_short.end(), e) != seen_short.end()) return false;
      seen_short.push_back(e);
      if (seen_short.size() > 64) seen_long.insert(seen_short.begin(), seen_short.end());
      return true;
    }
    return seen_long.insert(e).second;
  };
  for (size_t steps = 0; parent != ROOT_ENTRY; ++steps) {
    const std::string* name = nullptr;
    ulong64 next = 0;
    // A folder on the way whose name cannot be read (none, or none that
    // could be read) breaks the path as a missing one does.
    if (steps > limit || !find(parent, name, next) || name->empty() || next == parent || !first_visit(parent)) {
      out.push_back(PATH_CORRUPTED);
      whole = false;
      break;
    }
    out.push_back(*name);
    parent = next;
  }
  out.push_back(ROOT_COMPONENT);
  return whole;
}

// Reads one entry into rec; false when its attributes cannot be listed.
bool read_entry(CNtfs& volume, ulong64 entry, dir_rec& rec, std::vector<attrib_info>& list, int& data_index) {
  rec.reset();
  if (!volume.get_attributes(entry, list) || list.empty()) return false;
  return fill_dir_rec(rec, list, data_index);
}

void store_bad_record(dir_rec_map& records, ulong64 entry) {
  dir_rec& bad = records[entry];
  bad.reset();
  bad.set_entry(entry);
  bad.set_parent(ROOT_ENTRY);
  bad.m_flags |= DIR_REC_DELETED;
  bad.m_time_kind |= DIR_REC_KIND_DELETED;
  bad.m_name = "<bad filerecord>";
}

// The entry count of the volume's $MFT: its first $DATA's size by the
// record size.
bool mft_entry_count(CNtfs& volume, ulong64& count) {
  std::vector<attrib_info> list;
  if (!volume.get_attributes(0, list)) return false;
  for (const attrib_info& a : list) {
    if (a.m_type != 0x80) continue;
    ulong64 size;
    if (a.m_non_resident)
      size = std::max(a.value_u64(AI_NR_DATA_SIZE), a.value_u64(AI_NR_INITIALIZED));
    else
      size = le32_at(a.m_value + AI_RESIDENT_LENGTH);
    const ulong64 record = volume.m_mft_record_size ? volume.m_mft_record_size : 1024;
    // No more than the $MFT's runs hold inside the source.
    count = std::min(size / record, volume.get_record_count());
    return count != 0;
  }
  return false;
}

bool scan_entries(CNtfs* volume, dir_rec_map& records, parent_entry_map* parents, std::vector<filter_entry>* filters,
                  bool progress) {
  if (parents) parents->clear();
  if (!volume) return false;
  ulong64 count = 0;
  if (!mft_entry_count(*volume, count)) return false;
  const bool filtered = filters && !filters->empty();
  std::vector<attrib_info> list;
  dir_rec rec;
  for (ulong64 i = 0; i < count; ++i) {
    if (progress && i % 99 == 0)
      print_status("analyzing entry %llu of %llu", static_cast<unsigned long long>(i),
                   static_cast<unsigned long long>(count));
    int data_index = -1;
    if (!read_entry(*volume, i, rec, list, data_index)) {
      if (!filtered) store_bad_record(records, i);
      continue;
    }
    if (parents) {
      parent_entry& p = (*parents)[rec.entry()];
      p.m_entry = rec.entry();
      p.m_parent_low = rec.m_parent_low;
      p.m_parent_high = rec.m_parent_high;
      p.m_name = rec.m_name;
    }
    if (filtered && !check_dir_entry_filters(volume, rec, data_index, *filters, true)) continue;
    const ulong64 key = rec.entry();
    records[key] = std::move(rec);
  }
  if (progress) clear_console_line();
  return !records.empty();
}

}  // namespace

void dir_rec::reset() {
  m_time_kind = 0;
  std::memset(m_hash_first, 0, sizeof m_hash_first);
  std::memset(m_extension, 0, sizeof m_extension);
  std::memset(m_hash_last, 0, sizeof m_hash_last);
  m_entry_low = 0;
  m_entry_high = 0;
  m_sequence = 0;
  m_parent_low = 0;
  m_parent_high = 0;
  m_flags = 0;
  m_flags2 = DIR_REC2_RESET;
  m_name.clear();
  m_components.clear();
  m_digest.clear();
  m_attributes.clear();
}

void dir_rec::set_entry(ulong64 entry) {
  m_entry_low = uint32(entry);
  m_entry_high = ushort16((entry >> 32) & 0xFFFF);
}

void dir_rec::set_parent(ulong64 parent) {
  m_parent_low = uint32(parent);
  m_parent_high = ushort16((parent >> 32) & 0xFFFF);
}

std::string dir_rec::extension_text() const {
  const char* p = reinterpret_cast<const char*>(m_extension);
  return std::string(p, strnlen(p, sizeof m_extension));
}

uint32 dir_rec::extension_key() const { return le32_at(m_extension); }

void dir_rec::pack_leading(byte* out) const {
  std::memset(out, 0, DIR_REC_PACKED_SIZE);
  put_le64(out + DIR_REC_P_TIME, m_time_kind);
  std::memcpy(out + DIR_REC_P_HASH_FIRST, m_hash_first, sizeof m_hash_first);
  std::memcpy(out + DIR_REC_P_EXTENSION, m_extension, sizeof m_extension);
  std::memcpy(out + DIR_REC_P_HASH_LAST, m_hash_last, sizeof m_hash_last);
  put_le32(out + DIR_REC_P_ENTRY, m_entry_low);
  put_le16(out + DIR_REC_P_ENTRY + 4, m_entry_high);
  put_le16(out + DIR_REC_P_SEQUENCE, m_sequence);
  put_le32(out + DIR_REC_P_PARENT, m_parent_low);
  put_le16(out + DIR_REC_P_PARENT + 4, m_parent_high);
  out[DIR_REC_P_FLAGS] = m_flags;
  out[DIR_REC_P_FLAGS2] = m_flags2;
}

bool fill_dir_rec(dir_rec& rec, std::vector<attrib_info>& list, int& data_index) {
  rec.reset();
  data_index = -1;
  bool have_header = false, have_name = false;
  ulong64 parent = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const attrib_info& a = list[i];
    switch (a.m_type) {
      case 0x110: {
        const ulong64 ref = le64_at(a.m_value + AI_HDR_REFERENCE);
        const byte bits = a.m_value[AI_HDR_FLAGS];
        rec.set_entry(ref & ENTRY_MASK);
        rec.m_sequence = ushort16(ref >> 48);
        rec.m_flags = DIR_REC_ALWAYS | byte(((bits >> AI_HDR_LINKS_SHIFT) & 0x0F) << DIR_REC_LINKS_SHIFT);
        if (bits & AI_HDR_NOT_IN_USE) rec.m_flags |= DIR_REC_DELETED;
        if (bits & AI_HDR_DIRECTORY) rec.m_flags |= DIR_REC_DIRECTORY;
        if (bits & AI_HDR_HAS_BASE) rec.m_flags2 |= DIR_REC2_EXTENSION;
        have_header = true;
        break;
      }
      case 0x10:
        rec.m_time_kind = a.si_modify_time() & DIR_REC_TIME_MASK;
        break;
      case 0x30: {
        const bool win32 = is_win32_namespace(a.m_value[AI_FN_NAMESPACE]);
        // A Win32 name replaces any earlier one; others only fill a gap.
        if (win32 || !have_name) {
          rec.m_name = a.m_text;
          parent = a.fn_parent() & ENTRY_MASK;
          have_name = true;
        }
        break;
      }
      case 0x80:
        data_index = int(i);
        break;
      case 0x20:  // the attribute list holds no data of the entry's
        break;
      default:
        if (!a.m_runs.empty()) rec.m_flags |= DIR_REC_HAS_RUNS;
        break;
    }
  }
  if (!have_header) return false;
  if (rec.deleted()) rec.m_time_kind |= DIR_REC_KIND_DELETED;
  if (rec.directory()) rec.m_time_kind |= DIR_REC_KIND_DIRECTORY;
  rec.m_name = lower_name(rec.m_name);
  // The digest of an empty name too (md5_buffer refuses empty input).
  byte digest[16] = {};
  md5_ctx md5;
  if (md5_init(&md5) && (rec.m_name.empty() || md5_update(&md5, rec.m_name.data(), uint32(rec.m_name.size()))) &&
      md5_final(digest, &md5)) {
    std::memcpy(rec.m_hash_first, digest, 8);
    std::memcpy(rec.m_hash_last, digest + 12, 4);
  }
  if (!rec.directory()) {
    // The name's extension by the one rule, cut to the four bytes the
    // packed record holds.
    const std::string_view ext = name_extension(std::string_view(rec.m_name)).substr(0, sizeof rec.m_extension);
    if (!ext.empty()) std::memcpy(rec.m_extension, ext.data(), ext.size());
  }
  rec.set_parent(parent == 0 ? ROOT_ENTRY : parent);
  rec.m_attributes.swap(list);
  return true;
}

bool scan_all_entries(CNtfs* volume, dir_rec_map& records, parent_entry_map& parents,
                      std::vector<filter_entry>& filters, bool progress) {
  return scan_entries(volume, records, &parents, &filters, progress);
}

bool collect_records(CNtfs* volume, dir_rec_map& records) {
  return scan_entries(volume, records, nullptr, nullptr, false);
}

bool build_parent_path(dir_rec& rec, const dir_rec_map& records) {
  return walk_parents(rec.entry(), rec.parent(), records.size(), rec.m_components,
                      [&](ulong64 e, const std::string*& name, ulong64& next) {
                        auto it = records.find(e);
                        if (it == records.end()) return false;
                        name = &it->second.m_name;
                        next = it->second.parent();
                        return true;
                      });
}

bool build_all_parent_paths(const dir_rec_map& records, dir_rec_map& other) {
  if (records.empty() || other.empty()) return false;
  for (auto& kv : other) build_parent_path(kv.second, records);
  return true;
}

bool build_record_path(const dir_rec_map& records, parent_entry_map& parents) {
  if (records.empty() || parents.empty()) return false;
  for (auto& kv : parents) {
    walk_parents(kv.second.m_entry, kv.second.parent(), records.size(), kv.second.m_components,
                 [&](ulong64 e, const std::string*& name, ulong64& next) {
                   auto it = records.find(e);
                   if (it == records.end()) return false;
                   name = &it->second.m_name;
                   next = it->second.parent();
                   return true;
                 });
  }
  return true;
}

bool build_record_path_from_node(parent_entry_map& parents) {
  if (parents.empty()) return false;
  for (auto& kv : parents) {
    walk_parents(kv.second.m_entry, kv.second.parent(), parents.size(), kv.second.m_components,
                 [&](ulong64 e, const std::string*& name, ulong64& next) {
                   auto it = parents.find(e);
                   if (it == parents.end()) return false;
                   name = &it->second.m_name;
                   next = it->second.parent();
                   return true;
                 });
  }
  return true;
}

bool group_records_by_extension(const dir_rec_map& records, dir_rec_by_extension& out) {
  for (const auto& kv : records) out.emplace(kv.second.extension_text(), kv.second);
  return true;
}

bool check_dir_entry_filters(CNtfs* volume, dir_rec& rec, int data_index, std::vector<filter_entry>& filters,
                             bool all_must_pass) {
  bool refused = false;
  byte packed[DIR_REC_PACKED_SIZE];
  rec.pack_leading(packed);
  for (filter_entry& f : filters) {
    if (!is_record_filter(f.m_id)) continue;
    const bool ok = f.invoke(packed, int32(sizeof packed));
    if (!all_must_pass && ok) return true;
    if (all_must_pass && !ok) {
      refused = true;
      break;
    }
  }
  for (filter_entry& f : filters) {
    if (!is_content_filter(f.m_id)) continue;
    if (data_index < 0 || size_t(data_index) >= rec.m_attributes.size()) return false;
    const bool ok = content_filter_accepts(volume, rec.m_attributes[size_t(data_index)], f);
    if (!all_must_pass && ok) return true;
    if (all_must_pass && !ok) return false;
  }
  return all_must_pass && !refused;
}

bool load_entry_table(dict_store& store, std::istream& in) {
  if (!store.create_four_u64()) return false;
  in.clear();
  in.seekg(0);
  byte record[ENTRY_TABLE_RECORD] = {};
  auto read_record = [&]() {
    in.read(reinterpret_cast<char*>(record), sizeof record);
    return in.gcount() == std::streamsize(sizeof record);
  };
  if (!in || !read_record()) return false;
  // Record 0's size word gives the count; it is never trusted for memory,
  // only as an upper bound on the records read.
  const ulong64 count = le32_at(record + ENTRY_TABLE_HASH_LAST) / ENTRY_TABLE_RECORD;
  for (ulong64 i = 0; i < count; ++i) {
    if (i > 0 && !read_record()) break;
    const ulong64 high = le32_at(record + ENTRY_TABLE_TIME_HIGH);
    const ulong64 time = (le32_at(record + ENTRY_TABLE_TIME_LOW) | high << 32) & DIR_REC_TIME_MASK;
    const ulong64 deleted = (high >> 28) & 1;
    store.insert_four_u64(time, le64_at(record + ENTRY_TABLE_HASH_FIRST), le32_at(record + ENTRY_TABLE_EXTENSION),
                          deleted, int(i));
  }
  return store.is_created();
}
