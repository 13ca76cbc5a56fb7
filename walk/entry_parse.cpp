// The entry parser: one MFT entry read through the walking context, its
// attributes analysed in record order, then the attributes its attribute
// list places in extension records (gather_extension_attributes).
#include <algorithm>
#include <cstring>
#include <new>

#include "fileio/fileio.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Fills an mft_entry_info from one MFT record and draws names and parents from the result. A parse
// clears the object, takes over the record's bytes, copies the header, then walks the attributes
// by their lengths, handing each to parse_attribute. An attribute list met on the way is only
// noted and is followed after the walk, so attributes from extension records join an entry that
// already holds its own. The name readers at the end run such a parse without keeping values and
// reduce it to what a path climb needs.
void mft_entry_info::reset() {
  m_source_text.clear();
  reset_parsed();
}

// The text is assigned only when it differs, so a walk that passes the same source for entry after
// entry does not copy the string each time.
void mft_entry_info::reset(const std::wstring& source) {
  reset_parsed();
  if (m_source_text != source) m_source_text = source;
}

// Clears everything but the source text. The object is reused from entry to entry, so a field that
// parsing or matching fills must be cleared here, or the last entry's value shows up in the next.
void mft_entry_info::reset_parsed() {
  m_has_attr_list = false;
  m_attr_list_nonresident = false;
  m_time_anomaly = false;
  m_time_anomaly_text.clear();
  m_entry = 0;
  m_sequence = 0;
  std::memset(m_header, 0, sizeof m_header);
  m_record.clear();
  m_is_extension = false;
  m_base_ref = 0;
  m_std_info_nodes.keep_all(m_std_infos);
  m_file_name_nodes.keep_all(m_file_names);
  m_file_name_nodes.keep_all(m_names_left_out);
  m_object_ids.clear();
  m_volume_names.clear();
  m_volume_infos.clear();
  m_reparse_targets.clear();
  m_index_roots.clear();
  m_stream_nodes.keep_all(m_streams);
  m_plain_attributes.clear();
  m_unnamed_data_seen = false;
  m_zone_info.clear();
  m_parent_name_nodes.keep_all(m_parent_names);
  m_name_lower_nodes.keep_all(m_names_lower);
  m_digests_valid = false;
  std::memset(m_md5, 0, sizeof m_md5);
  // Kept at their sizes from entry to entry, the digests are only zeroed.
  if (m_sha1.size() == 20)
    std::memset(m_sha1.data(), 0, 20);
  else
    m_sha1.assign(20, 0);
  if (m_sha256.size() == 32)
    std::memset(m_sha256.data(), 0, 32);
  else
    m_sha256.assign(32, 0);
  m_match_inode.first = false;
  m_match_inode.second.clear();
  m_match_deleted = false;
  m_match_time = false;
  m_match_size_min = false;
  m_match_size_max = false;
  m_match_ads_size = false;
  m_match_name.first = false;
  m_match_name.second.clear();
  m_match_ext = {};
  m_match_dir.first = false;
  m_match_dir.second.clear();
  m_match_wildcard.first = false;
  m_match_wildcard.second.clear();
  m_match_signature.first = false;
  m_match_signature.second.clear();
  for (filter_taker* t : {&m_taken_by_wildcard, &m_taken_by_name, &m_taken_by_ext, &m_taken_by_dir, &m_taken_by_inode,
                          &m_taken_by_content})
    t->clear();
  m_path_resolved = false;
  m_record_offset = 0;
  m_record_copy = 0;
}

ushort16 mft_entry_info::set_header(ulong64 entry, byte_span record) {
  m_entry = entry;
  // A whole header is copied as one block of known size; a record shorter
  // than one leaves zeros after its bytes.
  if (record.has(0, ENTRY_HEADER_COPY)) {
    std::memcpy(m_header, record.data(), ENTRY_HEADER_COPY);
  } else {
    std::memset(m_header, 0, sizeof m_header);
    const byte_span copy = record.first(ENTRY_HEADER_COPY);
    // memcpy must not be given a null pointer, even for zero bytes, so an empty span is skipped.
    if (!copy.empty()) std::memcpy(m_header, copy.data(), copy.size());
  }
  m_sequence = record.u16(MFT_REC_SEQUENCE);
  // Only a non-zero base reference is stored. The zero case relies on a reset having cleared both
  // fields, so a reused object must be reset before this call.
  const ulong64 base = record.u64(MFT_REC_BASE);
  if (base != 0) {
    m_is_extension = true;
    m_base_ref = base;
  }
  return ushort16(record.u16(MFT_REC_FIRST_ATTR));
}

// False means the source is closed or the record could not be read, and info is then left cleared.
// True promises only a header: a first offset of 0 or a walk that stops early still returns true
// with whatever was gathered.
bool mft_entry_info::parse(mft_entries_ctx& ctx, ulong64 entry, bool keep_values) {
  reset();
  if (!ctx.is_source_open()) return false;
  byte_array buffer;
  bool baad = false;
  // A BAAD slot holds no record, as any other that is not one.
  if (!ctx.read_record(buffer, baad, entry) || buffer.empty()) {
    debug_printf(&ctx, baad ? "err: recd bad %llx\n" : "err: mftfixup %llx\n", (unsigned long long)entry);
    return false;
  }
  // Moved into the member before the pointer and span below are taken, so they refer to bytes that
  // info owns.
  m_record = std::move(buffer);
  const uint32 first = set_header(entry, byte_span(m_record));
  if (first == 0) return true;

  const byte* record = m_record.data();
  const uint32 length = uint32(m_record.size());
  const byte_span bytes(m_record);
  bool listed = false;
  // Type and length take 8 bytes, so in a 1024-byte record a position of 1020 ends the walk. An
  // attribute at 56 with length 96 puts the next one at 152.
  for (ulong64 pos = first; bytes.has(pos, 8);) {
    const uint32 type = bytes.u32(pos);
    const uint32 attr_length = bytes.u32(pos + ATTR_H_LENGTH);
    // 0xFFFFFFFF marks the end of the attributes. A zero length would leave pos where it is and
    // loop forever.
    if (type == 0xFFFFFFFFu || attr_length == 0 || attr_length > ctx.get_record_size()) break;
    bool has_list = false;
    if (!parse_attribute(*this, ctx, entry, record, length, record + pos, has_list, keep_values)) break;
    listed = listed || has_list;
    pos += attr_length;
  }
  if (listed) parse_attribute_list(*this, ctx, entry, bytes, keep_values);
  return true;
}

namespace {

// The lambdas hold ctx by reference, so the reader must not outlive it. A record flagged as BAAD
// counts as unread even if bytes came back.
extension_reader entry_extension_reader(mft_entries_ctx& ctx, ulong64 entry) {
  extension_reader reader;
  reader.log = &ctx;
  reader.read_record = [&ctx](ulong64 number, byte_array& record) {
    bool baad = false;
    return ctx.read_record(record, baad, number) && !baad && !record.empty();
  };
  // With an exported $MFT the clusters of a non-resident list are not in the
  // file.
  if (ctx.m_ntfs && !(ctx.m_mft_fileio && ctx.m_mft_fileio->is_open()))
    reader.read_list = [&ctx, entry](const attribute_view& list, byte_array& value) {
      return read_attribute_list_value(*ctx.m_ntfs, list, entry, value);
    };
  return reader;
}

}  // namespace

bool parse_attribute_list(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 entry, byte_span record,
                          bool keep_values) {
  if (!ctx.is_source_open()) return false;
  info.m_has_attr_list = true;
  extension_attributes extensions;
  gather_extension_attributes(record, entry, entry_extension_reader(ctx, entry), extensions);
  if (extensions.m_list_nonresident) {
    debug_printf_level(&ctx, 2, "inode 0x%08llx : attribute type 0x%04x : has non resident attrib list.\n",
                       (unsigned long long)entry, ATTR_ATTRIBUTE_LIST);
    info.m_attr_list_nonresident = true;
    // The list's bytes the source does not give leave names and attributes
    // out of the entry: counted.
    if (extensions.m_list_short) ctx.m_shortfall.add_list(entry);
  } else if (extensions.m_has_list) {
    debug_printf_level(&ctx, 2, "inode 0x%08llx : attribute type 0x%04x : has resident attrib list.\n",
                       (unsigned long long)entry, ATTR_ATTRIBUTE_LIST);
  }
  // Each attribute is parsed against the bytes of the record it came from, but under the base
  // entry's number. The result is ignored, so one that fails does not stop the rest, and
  // nested_list is dropped, so a list found here starts no further gathering.
  for (const extension_attribute& a : extensions.m_attributes) {
    bool nested_list = false;
    parse_attribute(info, ctx, entry, a.m_record_bytes.data(), uint32(a.m_record_bytes.size()), a.m_view.m_ptr,
                    nested_list, keep_values, a.m_id);
  }
  return true;
}

// A single name is returned whatever its form. Among several, the first long name in key order
// that belongs to owner wins, then any long name. With long names A (owner 40) and B (owner 41) in
// that order, owner 41 gives B and owner 50 gives A.
std::wstring pick_file_name(const std::map<std::string, filename_info>& names, ulong64 owner) {
  if (names.size() == 1) return names.begin()->second.m_wname;
  if (names.empty()) return std::wstring();
  for (const auto& kv : names)
    if (is_long_name(kv.second.m_file_name) && (owner == ANY_ENTRY || kv.second.m_owner == owner))
      return kv.second.m_wname;
  // With ANY_ENTRY the loop above has already tried each long name, so a second pass could find
  // nothing.
  if (owner == ANY_ENTRY) return std::wstring();
  for (const auto& kv : names)
    if (is_long_name(kv.second.m_file_name)) return kv.second.m_wname;
  return std::wstring();
}

namespace {

// False covers both a failed parse and an entry without parents. After a failed parse flags and
// sequence keep the caller's values; without parents they and the name are filled in. The caller
// supplies info so that it can read the full set of names afterwards.
bool parse_name_info(mft_entry_info& info, std::wstring& name, std::set<ulong64>& parents, uint32& flags,
                     ushort16& sequence, ulong64 entry, mft_entries_ctx& ctx) {
  name.clear();
  parents.clear();
  if (!info.parse(ctx, entry, false)) return false;
  sequence = ushort16(info.m_sequence);
  flags = info.header_flags();
  name = pick_file_name(info.m_file_names, entry);
  for (const auto& kv : info.m_parent_names) parents.insert(kv.first);
  return !parents.empty();
}

}  // namespace

bool read_entry_name_info(std::wstring& name, std::set<ulong64>& parents, uint32& flags, ushort16& sequence,
                          ulong64 entry, mft_entries_ctx& ctx) {
  mft_entry_info info;
  return parse_name_info(info, name, parents, flags, sequence, entry, ctx);
}

bool read_entry_name_info(std::wstring& name, std::set<ulong64>& parents, uint32& flags, ushort16& sequence,
                          std::vector<std::pair<ulong64, std::wstring>>& folder_names, ulong64 entry,
                          mft_entries_ctx& ctx) {
  folder_names.clear();
  mft_entry_info info;
  if (!parse_name_info(info, name, parents, flags, sequence, entry, ctx)) return false;
  for (const auto& kv : info.m_file_names)
    if (is_long_name(kv.second.m_file_name)) folder_names.emplace_back(kv.second.parent_ref(), kv.second.m_wname);
  // The pairs matter only when there is a choice between names: one long name gives an empty list,
  // two or more are all kept with their parent references.
  if (folder_names.size() < 2) folder_names.clear();
  return true;
}
