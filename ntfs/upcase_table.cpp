/*
 * Loads the volume's upper-case table and makes it the fold for names. CNtfs::name_fold starts
 * from the built-in fold, gets the bytes from read_upcase_table and passes them to
 * fold_by_upcase_table, which replaces the fold only after all units have been checked. When
 * either step fails, the built-in fold stays in force and m_name_fold_why holds the reason.
 */
#include "ntfs/upcase_table.h"

#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/name_case.h"
#include "util/number_text.h"

namespace {

const ulong64 UPCASE_ENTRY = 10;

// The characters a pattern or a path reads as its own marks.
bool is_name_mark(wchar_t c) { return c == L'*' || c == L'?' || c == L'\\' || c == L'/'; }

}  // namespace

bool read_upcase_table(CNtfs& volume, byte_array& table, std::string& why) {
  table.clear();
  byte_array record;
  ulong64 position = 0;
  if (!volume.read_file_record(UPCASE_ENTRY, record, position) || record.size() < MFT_REC_FLAGS + 2) {
    why = "its record does not read";
    return false;
  }
  if (!(byte_span(record).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE)) {
    why = "its record is not in use";
    return false;
  }
  const ulong64 size = name_case_fold::UPCASE_TABLE_BYTES;
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next()) {
    const attribute_view& data = it.view();
    if (data.m_type != ATTR_DATA || data.named()) continue;
    const ulong64 cluster = ulong64(volume.m_cluster_size > 0 ? volume.m_cluster_size : 0);
    // The initialized size must match as well, because NTFS gives zeros for bytes past it and part
    // of the table would then be no mapping at all.
    if (!data.m_non_resident || data.m_data_size != size || data.m_initialized_size != size) {
      why = "its data holds " + std::to_string(data.logical_size()) + " bytes, not " + std::to_string(size);
      return false;
    }
    // The data clusters come back whole: room for the allocated size, which
    // a sound table rounds up to one cluster at most.
    if (cluster == 0 || data.m_allocated_size < size || data.m_allocated_size - size >= cluster) {
      why = "its data claims " + std::to_string(data.m_allocated_size) + " allocated bytes";
      return false;
    }
    table.assign(size_t(data.m_allocated_size), 0);
    uint32 got = uint32(table.size());
    const byte* cursor = data.m_ptr;
    if (!volume.read_attribute_value(record.data(), ATTR_DATA, table.data(), got, cursor, true) || got < size) {
      table.clear();
      why = "its data does not read whole";
      return false;
    }
    table.resize(size_t(size));
    return true;
  }
  why = "its record holds no unnamed data stream";
  return false;
}

const name_case_fold& CNtfs::name_fold() {
  if (m_name_fold_read || !m_Validated) return m_name_fold;
  // Set before the read, so a failure is not tried again on each call. A call before validation
  // returns above without setting it, so the table can still be read later.
  m_name_fold_read = true;
  m_name_fold.use_builtin();
  m_name_fold_why.clear();
  byte_array table;
  if (read_upcase_table(*this, table, m_name_fold_why))
    fold_by_upcase_table(byte_span(table), m_name_fold, m_name_fold_why);
  return m_name_fold;
}

bool fold_by_upcase_table(byte_span table, name_case_fold& fold, std::string& why) {
  name_case_fold made;
  if (!made.use_volume_table(table)) {
    why = "a unit below 0x80 does not map to its ASCII capital";
    return false;
  }
  for (uint32 unit = 0; unit < 0x10000; ++unit) {
    const wchar_t to = made.fold(wchar_t(unit));
    // Only a unit that changes is tested, so '*' mapping to itself passes.
    if (wchar_t(unit) != to && is_name_mark(to)) {
      why = "unit " + hex_field(unit, 4, "0x") + " maps to '" + char(to) + "'";
      return false;
    }
  }
  fold = made;
  return true;
}
