// CNtfs::get_attributes and its index-only form: an entry's attributes as
// attrib_info records, parsed through a temporary walking context over the
// volume. (CNtfs members defined here, in the walking engine's library,
// because they use the engine's parser.)
#include <cstring>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Turns one parsed MFT entry into a flat list of attrib_info records. Both getters go through
// get_attributes_ex, which parses the entry in a short-lived context and then appends in a fixed
// order: the record header, the standard informations, the file names, the attribute lists and
// last the streams. One work record is refilled and copied into the list each time, so it has to
// be emptied before every use. fill_record_header_info makes the first record from the raw header
// bytes; given none, it returns false and leaves info as it was.
bool fill_record_header_info(attrib_info& info, ulong64 entry, byte_span header) {
  if (header.empty()) return false;
  const uint32 flags = header.u16(MFT_REC_FLAGS);
  const uint32 count = header.u16(MFT_REC_USA_COUNT);
  const ulong64 base = header.u64(MFT_REC_BASE);
  info.m_type = 0x110;
  info.m_file_ref = entry;
  // The count covers the update sequence number itself plus one saved word per stride, hence the
  // minus one: with 512-byte strides a count of 3 gives 1024. A count of 0 gives size 0, where the
  // subtraction would wrap.
  info.m_record_size = count ? (count - 1) * MFT_USA_STRIDE : 0;
  // Entry number in the low 48 bits, sequence number above: entry 5 with sequence 2 gives
  // 0x0002000000000005. m_file_ref holds the bare number in this record, while the other records
  // carry the full reference there.
  put_le64(info.m_value + AI_HDR_REFERENCE, (entry & 0xFFFFFFFFFFFFull) | ulong64(header.u16(MFT_REC_SEQUENCE)) << 48);
  byte bits = AI_HDR_ALWAYS;
  if (!(flags & MFT_REC_FLAG_IN_USE)) bits |= AI_HDR_NOT_IN_USE;
  if (flags & MFT_REC_FLAG_DIRECTORY) bits |= AI_HDR_DIRECTORY;
  // Only the low four bits of the link count are kept, so 17 links read back as 1.
  bits |= byte((header.u16(MFT_REC_LINKS) & 0x0F) << AI_HDR_LINKS_SHIFT);
  if (base) {
    bits |= AI_HDR_HAS_BASE;
    put_le64(info.m_value + AI_HDR_BASE, base);
  }
  info.m_value[AI_HDR_FLAGS] = bits;
  return true;
}

bool CNtfs::get_attributes(ulong64 entry, std::vector<attrib_info>& list) {
  return get_attributes_ex(entry, list, false);
}

// The index-only form; note that its arguments come in the opposite order to those of
// get_attributes.
bool CNtfs::get_attributes_with_ctx(std::vector<attrib_info>& list, ulong64 entry) {
  return get_attributes_ex(entry, list, true);
}

namespace {

// Lends the volume's exported $MFT to a context for one parse and takes it
// back on every way out, so that the context never deletes it.
struct lent_mft_file {
  mft_entries_ctx& m_ctx;
  lent_mft_file(mft_entries_ctx& ctx, uni::fileio* file) : m_ctx(ctx) { m_ctx.m_mft_fileio = file; }
  ~lent_mft_file() { m_ctx.m_mft_fileio = nullptr; }
};

}  // namespace

// False only when the parse fails, and the list is then empty, since it is cleared first. True
// does not promise records: an entry parsed without record bytes gives an empty list too.
bool CNtfs::get_attributes_ex(ulong64 entry, std::vector<attrib_info>& list, bool index_only) {
  list.clear();
  mft_entry_info info;
  mft_entries_ctx ctx(this, false);
  ctx.m_indx_dedup = true;
  ctx.m_verbose = false;
  const uint32 record_size = m_mft_record_size ? m_mft_record_size : 1024;
  bool parsed;
  {
    // The block closes right after the parse, so the context has no $MFT file from there on: what
    // follows has to work from what info kept.
    lent_mft_file lent(ctx, m_mft_file.get());
    parsed = info.parse(ctx, entry, true);
  }
  if (!parsed || info.m_record.empty()) return parsed;
  const ulong64 file_ref = (info.m_entry & 0xFFFFFFFFFFFFull) | ulong64(info.m_sequence & 0xFFFF) << 48;

  // Attributes found in an extension record belong to the file of its base record, so the base's
  // entry number is given as their owner.
  const ulong64 owner = info.m_is_extension ? (info.m_base_ref & 0xFFFFFFFFFFFFull) : info.m_entry;
  attrib_info work;
  // One attribute kept whole (raw bytes and runs) under the id key gives.
  const auto add_attribute = [&](ulong64 key, const data_attr_rec& rec) {
    const byte_span raw(rec.raw);
    const uint32 type = raw.u32(ATTR_H_TYPE);
    work.clear();
    work.m_type = type;
    // The id the entry keeps it under: an attribute of an extension record
    // may repeat another's instance.
    work.m_instance = ushort16(stream_key_id(key));
    work.m_flags = ushort16(raw.u16(ATTR_H_FLAGS));
    work.m_non_resident = byte(raw.u8(ATTR_H_NON_RESIDENT) ? 1 : 0);
    work.m_file_ref = file_ref;
    attribute_view view;
    // The sizes below are read straight from the raw header even when this fails; the value and
    // the name are taken only from a header that reads.
    const bool sound = read_attribute_header(raw, view);
    if (work.m_non_resident) {
      put_le64(work.m_value + AI_NR_OWNER, owner);
      put_le64(work.m_value + AI_NR_ALLOCATED, raw.u64(ATTR_H_ALLOCATED_SIZE));
      put_le64(work.m_value + AI_NR_DATA_SIZE, raw.u64(ATTR_H_DATA_SIZE));
      put_le64(work.m_value + AI_NR_INITIALIZED, raw.u64(ATTR_H_INITIALIZED_SIZE));
      put_le64(work.m_value + AI_NR_COMPRESSED, raw.u64(ATTR_H_COMPRESSED_SIZE));
      work.m_value[AI_NR_UNIT_EXPONENT] = byte(raw.u8(ATTR_H_UNIT_EXPONENT));
      work.m_runs = rec.runs;
    } else {
      const uint32 value_length = raw.u32(ATTR_H_VALUE_LENGTH);
      put_le32(work.m_value + AI_RESIDENT_LENGTH, value_length);
      const byte_span value = sound ? view.value_span() : byte_span();
      // The length stored above is what the header claims; the bytes are kept only if that claim
      // is smaller than a record, and are empty when the header did not read.
      if (value_length < record_size) work.m_resident_value.assign(value.data(), value.data() + value.size());
      // This type's value is itself UTF-16 text, shown as the name: 22 bytes make 11 units, and an
      // odd last byte is dropped. An attribute with a name of its own gets that one further down.
      if (type == 0x60 && !value.empty() && !view.named())
        work.m_name = wide_to_utf8(wide_from_units(value, uint32(value.size() / 2)));
      if (type == 0x40 && value.size() == 16) std::memcpy(work.m_value + AI_OBJID, value.data(), 16);
    }
    // The link target is the text of a reparse point, read where its data
    // lies.
    if (type == ATTR_REPARSE_POINT) {
      const auto target = info.m_reparse_targets.find(key);
      if (target != info.m_reparse_targets.end()) work.m_text = wide_to_utf8(target->second);
    }
    if (sound && view.named()) work.m_name = view.name();
    work.m_record_size = record_size;
    list.push_back(work);
  };
  // The whole value of a $STANDARD_INFORMATION or $FILE_NAME kept under key.
  const auto plain_value = [&info](ulong64 key, byte_array& value) {
    // Cleared first, so that an attribute that is absent, unreadable or non-resident leaves an
    // empty value.
    value.clear();
    const auto it = info.m_plain_attributes.find(key);
    attribute_view view;
    if (it == info.m_plain_attributes.end() || !read_attribute_header(byte_span(it->second.raw), view) ||
        view.m_non_resident)
      return;
    const byte_span bytes = view.value_span();
    value.assign(bytes.data(), bytes.data() + bytes.size());
  };
  if (!index_only) {
    work.reset(record_size);
    fill_record_header_info(work, info.m_entry, byte_span(info.m_header, sizeof info.m_header));
    list.push_back(work);
    for (const auto& kv : info.m_std_infos) {
      work.reset(record_size);
      work.m_type = 0x10;
      work.m_instance = kv.first;
      work.m_file_ref = file_ref;
      standard_info si;
      // A value that does not parse still gets its record, with type, instance, reference and raw
      // bytes but no decoded fields.
      if (parse_standard_info(byte_span(kv.second.m_raw, sizeof kv.second.m_raw), si)) work.set_standard_info(si);
      plain_value(make_stream_key(0x10, kv.first), work.m_resident_value);
      list.push_back(work);
    }
    for (const auto& kv : info.m_file_names) {
      work.reset(record_size);
      work.m_type = 0x30;
      work.m_instance = kv.second.m_instance;
      work.m_file_ref = file_ref;
      file_name_value fn;
      if (parse_file_name(byte_span(kv.second.m_file_name, sizeof kv.second.m_file_name), fn))
        work.set_file_name(fn, kv.second.m_file_name[FN_NAMESPACE]);
      work.m_text = wide_to_utf8(kv.second.m_wname);
      plain_value(make_stream_key(0x30, kv.second.m_instance), work.m_resident_value);
      list.push_back(work);
    }
    // This map also holds the 0x10 and 0x30 attributes that plain_value looked up above; taking
    // only the attribute lists from it keeps those from being listed twice.
    for (const auto& kv : info.m_plain_attributes)
      if (stream_key_type(kv.first) == ATTR_ATTRIBUTE_LIST && !kv.second.raw.empty())
        add_attribute(kv.first, kv.second);
  }
  for (const auto& kv : info.m_streams) {
    const uint32 type = byte_span(kv.second.raw).u32(ATTR_H_TYPE);
    // In the index-only form these two types are all that reaches the list, as the whole block
    // above was skipped.
    if (index_only && type != 0x90 && type != 0xA0) continue;
    if (kv.second.raw.empty()) continue;
    add_attribute(kv.first, kv.second);
  }
  return true;
}
