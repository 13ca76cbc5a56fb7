// Parsing of carved FILE records: header fields, names, times, sizes, runs
// and resident values, with the attributes an attribute list places in
// extension records merged in.
#include <memory>

#include "disk/raw_disk_io.h"
#include "disk/record_members.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"
#include "util/text_case.h"
#include "walk/carved_record.h"

namespace {

// Keeps the low 48 bits of a file reference, the record number, and drops the sequence in the top
// 16: 0x0003000000000027 becomes 0x27.
const ulong64 NUMBER_MASK = 0xFFFFFFFFFFFFull;

// Gives an empty string when the units don't fit in the span, so a cut-off name reads as no name.
std::string utf8_of_units(const byte_span& s, ulong64 off, ulong64 count) {
  std::vector<ushort16> units;
  std::string out;
  if (s.utf16_units(off, count, units)) utf8_from_utf16_vector(out, units);
  return out;
}

// Reads record number `number` of the $MFT: through the map's runs when it
// has any, else through the reader's run table, else at number x size from
// the volume's start. A record that straddles clusters is read piece by
// piece.
bool read_mft_record(byte* buf, uint32 size, RAW_DISK_IO* reader, ulong64 volume_offset, ulong64 number,
                     const carve_mft_map* mft) {
  // The division undoes the product, so a wrapped multiplication is caught. It needs a nonzero
  // size, which carved_record::parse ensures.
  if (number > NUMBER_MASK || ulong64(size) * number / size != number) return false;
  ulong64 pos = ulong64(size) * number;
  if (mft && !mft->m_runs.empty() && mft->m_cluster_size) {
    uint32 cs = mft->m_cluster_size;
    uint32 done = 0;
    while (done < size) {
      // With 1024-byte records and 4096-byte clusters, record 5 starts at byte 5120 of the $MFT:
      // cluster 1, 1024 bytes in.
      ulong64 vcn = (pos + done) / cs;
      uint32 within = uint32((pos + done) % cs);
      const run_extent* hit = nullptr;
      for (const run_extent& r : mft->m_runs)
        if (vcn >= r.vcn && vcn - r.vcn < r.cluster_count) hit = &r;
      // Flag 2 marks a sparse run, which has no clusters on disk to read from.
      if (!hit || hit->flag == 2) return false;
      // Stops at the cluster's end, because the next cluster may lie in another run. With 512-byte
      // clusters a 1024-byte record takes two passes.
      uint32 want = std::min<uint32>(size - done, cs - within);
      ulong64 at = volume_offset + (hit->lcn + (vcn - hit->vcn)) * cs + within;
      uint32 len = want;
      if (!reader->read_at(buf + done, len, at) || len != want) return false;
      done += want;
    }
    return true;
  }
  uint32 len = size;
  bool ok = reader->m_use_runs ? reader->read_at(buf, len, pos, true) : reader->read_at(buf, len, volume_offset + pos);
  // A short read counts as a failure, so a partly filled buffer is not parsed.
  return ok && len == size;
}

}  // namespace

// Runs are decoded into a local list first, so a failure leaves the caller's vector as it was.
// Success appends, which lets the pieces of an attribute split over several records add up in one
// vector.
bool decode_carved_runs(const byte* attribute, uint32 length, std::vector<run_extent>& runs) {
  if (!attribute || length < ATTR_NONRESIDENT_HEADER) return false;
  byte_span a(attribute, length);
  const uint32 alen = a.u32(ATTR_H_LENGTH);
  // The attribute's own length, not the readable length, bounds the decoding, so bytes of a
  // following attribute aren't taken for mapping pairs.
  if (alen == 0 || alen > length || a.u16(ATTR_H_PAIRS_OFFSET) > alen) return false;
  data_run_list decoded;
  if (!decode_mapping_pairs(attribute, alen, decoded)) return false;
  for (const data_run& d : decoded) {
    run_extent r;
    r.set(d.lcn, d.offset, d.cluster_count, d.vcn, d.sparse ? 2 : (d.negative ? 1 : 0));
    runs.push_back(r);
  }
  return true;
}

namespace {

// What stays the same through one parse call. The pointers are borrowed; mft may be null, while
// parse_into refuses a null or unopened reader.
struct carve_parse_ctx {
  RAW_DISK_IO* reader;
  ulong64 volume_offset;
  uint32 record_size;
  const carve_mft_map* mft;
};

// The value of a non-resident $ATTRIBUTE_LIST read cluster by cluster from
// the volume (at most NTFS_ATTRIBUTE_LIST_MAX bytes).
bool read_list_clusters(const attribute_view& list, const carve_parse_ctx& ctx, byte_array& value) {
  value.clear();
  if (list.m_initialized_size == 0) return false;
  std::vector<run_extent> runs;
  if (!decode_carved_runs(list.m_ptr, list.m_length, runs)) return false;
  // Cluster size comes from the $MFT map, else from the reader's run unit, else 4096 is assumed.
  ulong64 cs = ctx.mft && ctx.mft->m_cluster_size ? ctx.mft->m_cluster_size : ctx.reader->m_run_unit;
  if (cs == 0) cs = 4096;
  ulong64 clusters = 0;
  for (const run_extent& r : runs) clusters += r.cluster_count;
  ulong64 total = clusters * cs;
  // The cluster count is tested as well as the product, since a huge count could wrap the
  // multiplication to a small total.
  if (clusters > NTFS_ATTRIBUTE_LIST_MAX || total > NTFS_ATTRIBUTE_LIST_MAX) total = NTFS_ATTRIBUTE_LIST_MAX;
  if (total == 0) return false;
  value = byte_array(size_t(total));
  if (value.empty()) return false;
  ulong64 filled = 0;
  for (const run_extent& r : runs) {
    // Whole clusters are read, so the bound keeps the last one inside the buffer.
    for (uint32 c = 0; c < r.cluster_count && filled + cs <= total; ++c) {
      uint32 len = uint32(cs);
      if (!ctx.reader->read_at(value.data() + filled, len, ctx.volume_offset + (r.lcn + c) * cs)) break;
      filled += cs;
    }
  }
  // Cuts the cluster slack after the list: three 4096-byte clusters give 12288 bytes, and a data
  // size of 5000 leaves 5000. A data size of zero keeps the full total.
  value.resize(size_t(std::min<ulong64>(total, list.m_data_size ? list.m_data_size : total)));
  return true;
}

// Records of the $MFT and non-resident lists as the carving reads them.
extension_reader carve_extension_reader(const carve_parse_ctx& ctx) {
  extension_reader reader;
  reader.read_record = [&ctx](ulong64 number, byte_array& record) {
    record = byte_array(size_t(ctx.record_size));
    if (record.empty() ||
        !read_mft_record(record.data(), ctx.record_size, ctx.reader, ctx.volume_offset, number, ctx.mft) ||
        !is_valid_file_record(record.data(), ctx.record_size))
      return false;
    // Runs after the validity check and before the record is handed on; until then the last bytes
    // of its sectors hold update sequence values instead of data.
    restore_sector_tails(record.data(), ctx.record_size);
    return true;
  };
  reader.read_list = [&ctx](const attribute_view& list, byte_array& value) {
    return read_list_clusters(list, ctx, value);
  };
  return reader;
}

void take_attribute(carved_record& rec, const byte_span& a);

// The attributes the base record's $ATTRIBUTE_LIST places in extension
// records, each record noted as related.
void take_extension_attributes(carved_record& rec, const byte_span& base, ulong64 number, carve_parse_ctx& ctx) {
  extension_attributes extensions;
  gather_extension_attributes(base, number, carve_extension_reader(ctx), extensions);
  for (const auto& kv : extensions.m_records)
    if (!kv.second.empty()) rec.m_related.insert(kv.first);
  for (const extension_attribute& x : extensions.m_attributes) take_attribute(rec, x.m_view.m_bytes);
}

// One attribute (its whole length) of a record into rec.
void take_attribute(carved_record& rec, const byte_span& a) {
  const uint32 type = a.u32(ATTR_H_TYPE);
  const uint32 alen = uint32(a.size());
  const uint32 mode = rec.m_parse_mode;
  bool resident = a.u8(ATTR_H_NON_RESIDENT) == 0;
  uint32 voff = a.u16(ATTR_H_VALUE_OFFSET);
  uint32 vlen = a.u32(ATTR_H_VALUE_LENGTH);
  byte_span v;
  // Set only when the whole value lies inside the attribute; v stays empty otherwise.
  bool have_value = resident && voff != 0 && vlen != 0 && a.sub(voff, vlen, v);
  switch (type) {
    case 0x10:
      if (have_value) {
        rec.m_si_times.m_created = v.u64(0);
        rec.m_si_times.m_modified = v.u64(8);
        rec.m_si_times.m_changed = v.u64(16);
        rec.m_si_times.m_accessed = v.u64(24);
        rec.m_attributes = v.u32(32);
        // The USN takes bytes 64 to 71, so the shorter 48-byte form of $STANDARD_INFORMATION has
        // none.
        if (vlen >= 72) rec.m_usn = v.u64(64);
      }
      break;
    case 0x30:
      // 66 bytes are the fixed part of $FILE_NAME, ahead of the name's characters.
      if (have_value && v.has(0, 66)) {
        rec.m_parents.insert(v.u64(0));
        // Namespace 2 is the short DOS name. Its parent is still recorded above, but it must not
        // replace the long name.
        if (v.u8(65) != 2) {
          uint32 chars = v.u8(64);
          // The length counts UTF-16 units: 8 characters need 16 bytes after the fixed 66, so 82
          // in all.
          if (v.has(66, 2ull * chars)) rec.m_name = utf8_of_units(v, 66, chars);
          rec.m_fn_times.m_created = v.u64(8);
          rec.m_fn_times.m_modified = v.u64(16);
          rec.m_fn_times.m_changed = v.u64(24);
          rec.m_fn_times.m_accessed = v.u64(32);
          if (rec.m_alloc_size == 0) rec.m_alloc_size = v.u64(40);
          if (rec.m_data_size == 0) rec.m_data_size = v.u64(48);
        }
      }
      break;
    case 0x80: {
      if (!resident && !(mode & CARVE_DATA_RUNS)) break;
      // Copying a named stream needs several flags together: for the zone identifier 0x02, 0x04
      // and 0x10, so 0x16.
      if (resident && (!(mode & CARVE_RESIDENT_DATA) || !have_value)) break;
      uint32 name_len = a.u8(ATTR_H_NAME_LENGTH);
      uint32 name_off = a.u16(ATTR_H_NAME_OFFSET);
      if (name_len && name_off) {
        // Named streams leave the case here or below, so they don't touch the file's sizes or
        // runs.
        if (!resident || !(mode & CARVE_NAMED_STREAMS)) break;
        std::string name = utf8_of_units(a, name_off, name_len);
        // Only the stream's name is folded, so m_wanted_stream has to be given in lower case to
        // match.
        to_lower(name);
        if ((mode & CARVE_ZONE_IDENTIFIER) && name == "zone.identifier")
          rec.m_zone_identifier.assign(v.data(), v.data() + v.size());
        else if ((mode & CARVE_WANTED_STREAM) && name == rec.m_wanted_stream)
          rec.m_stream_value.assign(v.data(), v.data() + v.size());
        break;
      }
      if (!(mode & (CARVE_COPY_DATA | CARVE_DATA_RUNS))) break;
      // Fills only what $FILE_NAME left at zero. A resident value of 300 bytes counts as 300 for
      // both sizes.
      if (rec.m_alloc_size == 0 || rec.m_data_size == 0) {
        ulong64 alloc = resident ? vlen : a.u64(ATTR_H_ALLOCATED_SIZE);
        ulong64 data = resident ? vlen : a.u64(ATTR_H_DATA_SIZE);
        if (rec.m_alloc_size == 0) rec.m_alloc_size = alloc;
        if (rec.m_data_size == 0) rec.m_data_size = data;
      }
      std::string lower = rec.m_name;
      to_lower(lower);
      if ((lower == rec.m_wanted_name || !rec.m_name.empty()) && (mode & CARVE_DATA_RUNS) && !resident)
        decode_carved_runs(a.data(), alen, rec.m_data_runs);
      if ((mode & CARVE_COPY_DATA) && have_value) rec.m_data.assign(v.data(), v.data() + v.size());
      break;
    }
    case 0xA0:
      if ((mode & CARVE_INDEX_RUNS) && !resident) decode_carved_runs(a.data(), alen, rec.m_index_runs);
      break;
    default:
      break;
  }
}

// Reads the header, then walks the attributes in stored order. rec isn't cleared first, and fields
// may be filled even when the result is false.
bool parse_into(carved_record& rec, byte* record, uint32 length, bool extension, carve_parse_ctx& ctx) {
  if (!record || !ctx.reader || !ctx.reader->m_opened || length < ctx.record_size || length < 48) return false;
  if (!is_valid_file_record(record, length)) return false;
  restore_sector_tails(record, length);  // an array out of bounds leaves the record as read
  byte_span s(record, length);
  ulong64 number = s.u32(MFT_REC_SELF);
  ulong64 base = s.u64(MFT_REC_BASE) & NUMBER_MASK;
  // An extension record leaves these fields alone, so rec keeps the identity of its base record.
  if (!extension) {
    rec.m_number = number;
    rec.m_sequence = (unsigned short)s.u16(MFT_REC_SEQUENCE);
    rec.m_lsn = s.u64(MFT_REC_LSN);
    rec.m_flags = s.u16(MFT_REC_FLAGS);
    rec.m_is_dir = (rec.m_flags & 0x0002) != 0;
    rec.m_in_use = (rec.m_flags & 0x0001) != 0;
    // A nonzero base reference means this record is itself an extension; the base is noted as
    // related.
    if (base != 0) {
      rec.m_is_base = false;
      rec.m_related.insert(base & NUMBER_MASK);
    } else {
      rec.m_is_base = true;
    }
  } else if (base != 0) {
    // A record already noted, perhaps through the attribute list, is not merged again; otherwise
    // its runs would be appended twice.
    if (!rec.m_related.insert(number).second) return true;
  }

  uint32 first = s.u16(MFT_REC_FIRST_ATTR);
  // Signed, so a first-attribute offset past the record's end gives a negative count and the loop
  // doesn't start.
  long64 remaining = long64(length) - long64(first);
  ulong64 p = first;
  ulong64 after_first = 0;
  bool is_first = true;
  while (remaining > 0) {
    uint32 type = s.u32(p);
    uint32 alen = s.u32(p + ATTR_H_LENGTH);
    // Ends at the end marker or at a length that can't be right. A zero length would otherwise
    // keep the loop in place.
    if (type == 0xFFFFFFFFu || alen == 0 || alen > ulong64(remaining) || alen < 16) break;
    if (!is_first) {
      after_first += alen;
      // Attributes after the first may total at most one record size, even when the buffer is
      // longer.
      if (after_first > ctx.record_size) break;
    }
    is_first = false;
    byte_span a;
    s.sub(p, alen, a);
    if (type == 0x20) {
      // An extension's own list isn't followed, so merging goes one level deep. Listed attributes
      // are taken at this point, before those that follow the list in the base record.
      if (!extension) take_extension_attributes(rec, s, number, ctx);
    } else {
      take_attribute(rec, a);
    }
    p += alen;
    remaining -= alen;
  }
  // A record with neither a parent nor a related record can't be placed anywhere and is reported
  // as unusable.
  return !rec.m_parents.empty() || !rec.m_related.empty();
}

}  // namespace

bool carved_record::parse(byte* record, uint32 length, RAW_DISK_IO* reader, ulong64 volume_offset, uint32 record_size,
                          bool extension, const carve_mft_map* mft) {
  // A zero size would later be a divisor in read_mft_record.
  if (record_size == 0) return false;
  carve_parse_ctx ctx{reader, volume_offset, record_size, mft};
  return parse_into(*this, record, length, extension, ctx);
}
