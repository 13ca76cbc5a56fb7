// What one attribute of an MFT record holds, recorded in the maps of an
// mft_entry_info, and the records those maps keep.
#include <cstring>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/data_runs.h"
#include "ntfs/ntfs.h"
#include "util/argv_lists.h"
#include "util/guid_text.h"
#include "util/text_case.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// Status of four FILETIMEs against a reference: "null" wins over "future".
void time_status(const ulong64 (&times)[4], ulong64 reference, bool& anomaly, std::string& status) {
  // Both tests of all four times without a branch between them.
  const bool null = (times[0] == 0) | (times[1] == 0) | (times[2] == 0) | (times[3] == 0);
  const bool future = (times[0] > reference) | (times[1] > reference) | (times[2] > reference) | (times[3] > reference);
  if (future) {
    anomaly = true;
    status = "future";
  }
  if (null) {
    anomaly = true;
    status = "null";
  }
}

}  // namespace

// ---- records ----------------------------------------------------------------

void si_attr_rec_zero_raw(si_attr_rec& rec) { std::memset(rec.m_raw, 0, sizeof rec.m_raw); }

void si_attr_rec_clear(si_attr_rec& rec) {
  si_attr_rec_zero_raw(rec);
  rec.m_anomaly = false;
  rec.m_status.clear();
}

// The times are read back from the record after the copy, so a value too short to hold all four
// leaves zeros there and is reported as "null".
void si_attr_rec_from_raw(si_attr_rec& rec, byte_span value, ulong64 reference) {
  rec.m_anomaly = false;
  rec.m_status.clear();
  // The bytes the value holds, zeros after them.
  const byte_span kept = value.first(SI_FULL_SIZE);
  if (!kept.empty()) std::memcpy(rec.m_raw, kept.data(), kept.size());
  std::memset(rec.m_raw + kept.size(), 0, sizeof rec.m_raw - kept.size());
  // An empty value says nothing about its times; without this return the zeroed record would be
  // marked "null".
  if (value.empty()) return;
  const ulong64 times[4] = {rec.create_time(), rec.modify_time(), rec.mft_change_time(), rec.access_time()};
  time_status(times, reference, rec.m_anomaly, rec.m_status);
}

void objid_rec_clear(objid_rec& rec) {
  std::memset(rec.m_raw, 0, sizeof rec.m_raw);
  rec.m_name.clear();
  rec.m_length = 0;
}

void objid_rec_from_raw(objid_rec& rec, byte_span value) {
  objid_rec_clear(rec);
  const byte_span kept = value.first(OBJID_RAW_SIZE);
  if (!kept.empty()) std::memcpy(rec.m_raw, kept.data(), kept.size());
  // The full size of the value, which may be larger than the part kept in m_raw.
  rec.m_length = uint32(value.size());
}

void vol_info_rec_clear(vol_info_rec& rec) {
  std::memset(rec.m_raw, 0, sizeof rec.m_raw);
  rec.m_version.clear();
}

// Builds the text shown for a volume's NTFS version: 3 and 1 give "ver: 3:1 (WinXP)". The cases
// for major 3 are tested from the exact minors to the open range, so minor 2 and above end as
// "(Windows)".
std::string volume_version_text(uint32 major, uint32 minor) {
  std::string text = "ver: " + std::to_string(major) + ":" + std::to_string(minor);
  if (major == 1 && minor == 2) return text + " (WinNT)";
  if (major == 3 && minor == 0) return text + " (Win2k)";
  if (major == 3 && minor == 1) return text + " (WinXP)";
  if (major == 3 && minor >= 2) return text + " (Windows)";
  return text + "(Unk version)";
}

// The record is cleared first, so a value shorter than VOLINFO_RAW_SIZE leaves zeros after its
// bytes and nothing of an earlier volume.
void vol_info_rec_from_raw(vol_info_rec& rec, byte_span value) {
  vol_info_rec_clear(rec);
  const byte_span kept = value.first(VOLINFO_RAW_SIZE);
  if (!kept.empty()) std::memcpy(rec.m_raw, kept.data(), kept.size());
  rec.m_version = volume_version_text(rec.major(), rec.minor());
}

namespace {

// Every field of rec cleared but its label.
void reset_all_but_label(data_attr_rec& rec) {
  rec.name.clear();
  rec.raw.clear();
  rec.value_text.clear();
  rec.head.clear();
  rec.is_named = false;
  rec.is_data = false;
  rec.sd_text.clear();
  rec.runs.clear();
  rec.value.clear();
  rec.digests = stream_digest();
}

// label into text; a text that holds it already (as a record kept from an
// earlier entry mostly does) is left as it is.
// The labels are literals: their lengths are known where this is called.
inline void set_label(std::string& text, std::string_view label) {
  if (text.size() == label.size() && std::memcmp(text.data(), label.data(), label.size()) == 0) return;
  // Appended to the emptied text: no overlap to allow for.
  text.clear();
  text.append(label.data(), label.size());
}

// data_attr_rec_from_raw but for the label, which is left as it is.
bool fill_from_raw(data_attr_rec& rec, byte_span attribute) {
  // The reset comes before the checks that can fail: records are reused between entries, and a
  // refused attribute must not leave the runs, text or value of an earlier one behind.
  reset_all_but_label(rec);
  const uint32 length = attribute.u32(ATTR_H_LENGTH);
  byte_span whole;
  if (length == 0 || !attribute.sub(0, length, whole)) return false;
  rec.raw.assign(whole.data(), whole.data() + whole.size());
  if (whole.u8(ATTR_H_NON_RESIDENT)) {
    data_run_list runs;
    // Mapping pairs that do not decode leave runs empty, and the record still counts as filled
    // because its raw bytes were kept. Code that reads through runs therefore tests them for empty
    // first.
    if (decode_mapping_pairs(whole.data(), uint32(whole.size()), runs)) run_list_to_cluster_table(runs, rec.runs);
  }
  return true;
}

}  // namespace

void data_attr_rec_reset(data_attr_rec& rec) {
  reset_all_but_label(rec);
  rec.label.clear();
}

// Empties the label, whereas parse_attribute calls fill_from_raw directly, so that set_label can
// compare the label left in a reused record and skip rewriting it.
bool data_attr_rec_from_raw(data_attr_rec& rec, byte_span attribute) {
  rec.label.clear();
  return fill_from_raw(rec, attribute);
}

// Fills out from a file name value. The attribute supplies only the instance number, but an empty
// one also means that nothing is copied from value, and the times are then judged as clear() left
// them. The result is true in either case.
bool filename_rec_from_raw(filename_info& out, byte_span value, byte_span attribute, ulong64 reference, ulong64 owner) {
  out.clear();
  // A reference of 0 means no limit: no time is greater than ~0, so "future" cannot be reported.
  if (reference == 0) reference = ~0ull;
  if (!attribute.empty()) {
    const byte_span fixed = value.first(FILE_NAME_COPY);
    if (!fixed.empty()) std::memcpy(out.m_file_name, fixed.data(), fixed.size());
    // The name goes into the buffer out kept from the last name it held.
    const byte_span units = value.from(FN_NAME);
    // The length counts UTF-16 units, not bytes: a count of 12 needs 24 bytes from FN_NAME on.
    const uint32 count = value.u8(FN_NAME_LENGTH);
    // A name running past the value gives none.
    if (units.has(0, 2ull * count)) assign_wide_from_le_units(out.m_wname, units.first(2ull * count));
    out.m_instance = ushort16(attribute.u16(ATTR_H_INSTANCE));
    if (value.u8(FN_NAMESPACE) == FN_NAMESPACE_DOS) out.m_is_dos = 1;
  }
  const ulong64 times[4] = {out.create_time(), out.modify_time(), out.mft_change_time(), out.access_time()};
  bool anomaly = false;
  time_status(times, reference, anomaly, out.m_status);
  out.m_time_warning = anomaly ? 1 : 0;
  out.m_owner = owner;
  return true;
}

// Fetches the first bytes of a stream into rec.head, from rec.raw for a resident attribute and
// through rec.runs for others. The record must therefore have been filled from its raw attribute
// beforehand. For a non-resident stream, head is left empty on failure and cut to the count the
// read reports on success.
bool read_stream_head(data_attr_rec& rec, CNtfs* volume, ulong64 offset, uint32 length) {
  if (rec.raw.empty() || length == 0) return false;
  const byte_span attr(rec.raw);
  attribute_view view;
  if (!attr.u8(ATTR_H_NON_RESIDENT)) {
    if (!read_attribute_header(attr, view)) return false;
    const byte_span value = view.value_span().first(length);
    rec.head.insert(rec.head.end(), value.data(), value.data() + value.size());
    return true;
  }
  if (volume && !rec.runs.empty() && volume->m_cluster_size > 0) {
    // A length too large to allocate ends as a failed read with an empty head, not as an exception
    // in the caller.
    try {
      rec.head.assign(length, 0);
    } catch (const std::bad_alloc&) {
      rec.head.clear();
      return false;
    }
    uint32 got = length;
    bool ok;
    const cluster_run& first = rec.runs.front();
    const ulong64 cluster = ulong64(volume->m_cluster_size);
    // A head that lies inside the first cluster of a stored first run needs one plain volume read
    // and no walk through the runs. With clusters of 4096 bytes and a first run at cluster 100,
    // the read starts at byte 409600 of the volume. The last test keeps that product from
    // overflowing 64 bits; a run that fails it takes the general path.
    if (offset == 0 && length < cluster && !first.m_sparse && first.m_vcn == 0 && first.m_lcn <= ~0ull / cluster)
      ok = read_volume_bytes(volume->get_disk(), first.m_lcn * cluster, volume->m_volume_offset, rec.head.data(), got);
    else
      ok = volume->read_data_range(rec.runs, offset, rec.head.data(), got, false);
    if (!ok) {
      rec.head.clear();
      return false;
    }
    rec.head.resize(got);
    return true;
  }
  rec.head.clear();
  return false;
}

// ---- the analysis -------------------------------------------------------------

namespace {

// The data of a non-resident reparse point, read through its runs; false
// without a volume whose clusters hold it (an exported $MFT has none), for
// a data size of 0 or beyond what a reparse point holds, and when the read
// does not give it whole.
bool read_reparse_data(mft_entries_ctx& ctx, const data_attr_rec& rec, const attribute_view& view, byte_array& out) {
  out.clear();
  if (!ctx.m_ntfs || rec.runs.empty() || (ctx.m_mft_fileio && ctx.m_mft_fileio->is_open())) return false;
  // The size comes from the disk, so it is bounded before a buffer of that size is allocated.
  if (view.m_data_size == 0 || view.m_data_size > REPARSE_DATA_MAX) return false;
  uint32 length = uint32(view.m_data_size);
  out.assign(length, 0);
  // length goes in as the count wanted and is compared again afterwards, so that a short read is
  // refused rather than parsed as if the zero filling were data.
  if (ctx.m_ntfs->read_data_range(rec.runs, 0, out.data(), length, false) && length == out.size()) return true;
  out.clear();
  return false;
}

// from lower-cased into out, as to_lower_w gives it: ASCII units but 'I'
// (most names hold no other) are lowered as they are copied.
void assign_lowered(std::wstring& out, const std::wstring& from) {
  const size_t count = from.size();
  out.resize(count);
  wchar_t* const to = &out[0];
  const wchar_t* const units = from.data();
  for (size_t i = 0; i < count; ++i) {
    const wchar_t c = units[i];
    if (uint32(c) >= 0x80 || c == L'I') {
      // Starts over from the source, because out already holds a partly lowered copy.
      out = from;
      to_lower_w(out);
      return;
    }
    // One unsigned comparison tests both ends of the range. 'C' minus 'A' is 2 and passes, while
    // '5' minus 'A' is -12, which becomes a huge unsigned number and is copied unchanged.
    to[i] = uint32(c - L'A') <= uint32(L'Z' - L'A') ? wchar_t(c + (L'a' - L'A')) : c;
  }
}

// Tells record_stream which attributes m_skip_unkept_attrs may drop: those passed as index are
// left out under it, those passed as plain are recorded all the same.
enum class stream_kind { index, plain };

using stream_node = std::map<ulong64, data_attr_rec>::node_type;

// Inserts the record of slot under key, or merges its runs into a record of
// the same name already there (pieces of one attribute from several records).
void insert_or_merge(mft_entry_info& info, ulong64 key, stream_node& slot) {
  data_attr_rec& rec = slot.mapped();
  // Three outcomes: a free key takes the node, the same name gets the runs merged in, and a
  // different name under the same key changes nothing. In the last two the node stays in slot for
  // parse_attribute to give back.
  auto it = info.m_streams.find(key);
  if (it == info.m_streams.end()) {
    insert_node(info.m_streams, key, slot);
  } else if (it->second.name == rec.name) {
    merge_run_tables(rec.runs, it->second.runs);
  }
}

// Records a stream together with its bytes when values are kept and the value is resident.
// Otherwise the record goes in without them, and pieces of one attribute are joined by their runs.
void record_stream(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 key, stream_node& slot,
                   const attribute_view& view, bool keep_values, stream_kind kind) {
  const byte_span value = view.value_span();
  if (keep_values && !view.m_non_resident && view.m_value_offset && view.m_value_length && !value.empty()) {
    slot.mapped().value.assign(value.data(), value.data() + value.size());
    insert_node(info.m_streams, key, slot);
    return;
  }
  if (kind == stream_kind::index && ctx.m_skip_unkept_attrs) return;
  insert_or_merge(info, key, slot);
}

// Records a data attribute and, for a stream named Zone.Identifier, parses its text into
// m_zone_info. A resident value that is wanted is copied straight from the attribute. In other
// cases the record is inserted or merged by its runs, and zone text is then read from the volume.
void record_data(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 key, stream_node& slot, const attribute_view& view,
                 const std::string& name, bool keep_values) {
  data_attr_rec& rec = slot.mapped();
  rec.is_data = true;
  bool want_text = false;
  if (view.named()) {
    set_label(rec.label, "ads");
    rec.is_named = true;
    want_text = name == "Zone.Identifier" && ctx.m_include_zone_info;
  } else {
    set_label(rec.label, "unnamed data");
  }
  byte_array text;
  const byte_span value = view.value_span();
  const bool resident_value = !view.m_non_resident && view.m_value_offset && view.m_value_length && !value.empty();
  if ((keep_values || want_text) && resident_value) {
    rec.value.assign(value.data(), value.data() + value.size());
    if (want_text) text = rec.value;
    // Puts a copy into the map and leaves the node in slot. A key already present keeps its
    // earlier record.
    if (keep_values) info.m_streams.emplace(key, rec);
  } else {
    // The runs the zone text is read through, kept before rec moves.
    std::vector<cluster_run> runs;
    if (want_text) runs = rec.runs;
    auto it = info.m_streams.find(key);
    if (it == info.m_streams.end()) {
      bool merged = false;
      // Pieces of the unnamed data may carry different ids and so different keys, which makes the
      // lookup by key miss. The earlier piece is then searched for by its label.
      // m_unnamed_data_seen spares the scan until a first piece has been recorded.
      if (!view.named() && info.m_unnamed_data_seen) {
        for (auto& kv : info.m_streams) {
          // Types 0x90 to 0xF0 have the bit 0x80 as well, so this test only thins out the
          // candidates and the label decides.
          if ((stream_key_type(kv.first) & 0x80) && kv.second.label == "unnamed data") {
            merge_run_tables(rec.runs, kv.second.runs);
            merged = true;
            break;
          }
        }
      }
      if (!merged) insert_node(info.m_streams, key, slot);
    } else if (it->second.name == rec.name) {
      merge_run_tables(rec.runs, it->second.runs);
    }
    if (!view.named()) info.m_unnamed_data_seen = true;
    if (want_text && !runs.empty() && ctx.m_ntfs) {
      // Reads at most ZONE_TEXT_MAX bytes, so the size stated in the attribute cannot ask for a
      // larger buffer.
      ulong64 wanted = view.m_data_size < ZONE_TEXT_MAX ? view.m_data_size : ZONE_TEXT_MAX;
      uint32 length = uint32(wanted);
      if (length) {
        text.assign(length, 0);
        if (ctx.m_ntfs->read_data_range(runs, 0, text.data(), length, false))
          text.resize(length);
        else
          text.clear();
      }
    }
  }
  if (want_text) {
    // Cleared even when no text could be read, so the pairs always belong to the last such stream
    // handled.
    info.m_zone_info.clear();
    if (!text.empty()) parse_key_values(info.m_zone_info, text);
  }
}

}  // namespace

// Sorts one attribute of a record into the maps of info. False means that the attribute does not
// lie inside the record or has no length. True does not promise that something was recorded:
// unsound fields, a skipped type or an empty pool also end in true. has_attribute_list is reset on
// entry and set for type 0x20 alone.
bool parse_attribute(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 entry, const byte* record,
                     uint32 record_length, const byte* attribute, bool& has_attribute_list, bool keep_values,
                     uint32 id_in_entry) {
  has_attribute_list = false;
  if (!record || record_length == 0 || !attribute) return false;
  // The pointer is checked before the subtraction below, which would otherwise give a wrong size
  // for the rest of the record.
  if (attribute < record || attribute >= record + record_length) return false;
  const byte_span rest(attribute, size_t(record + record_length - attribute));
  const uint32 length = rest.u32(ATTR_H_LENGTH);
  byte_span whole;
  if (length == 0 || !rest.sub(0, length, whole)) return false;

  // An attribute inside the record whose own fields are unsound records
  // nothing.
  attribute_view view;
  if (!read_attribute_header(whole, view)) return true;
  // Most attributes have no name.
  std::wstring wide_name;
  std::string name;
  if (view.m_name_length) {
    wide_name = view.wide_name();
    name = wide_to_utf8(wide_name);
  }
  const uint32 type = view.m_type;
  // ~0 means that the caller gives no number, and the attribute's own instance is used. With the
  // type it forms the key, so two attributes of one type stay apart by this id.
  const uint32 id = id_in_entry == ~0u ? view.m_instance : id_in_entry;
  const ulong64 key = make_stream_key(type, id);
  const byte_span value = view.value_span();
  // The cases below that need bytes at hand rely on this: it is false for non-resident attributes
  // and for empty values.
  const bool value_present = !view.m_non_resident && view.m_value_offset && view.m_value_length && !value.empty();

  // The record of a stream is built in a node kept from an earlier entry
  // and inserted with it; a node left over goes back to the pool.
  stream_node slot;
  // Types 0x10, 0x20 and 0x30 are not recorded as streams and take no stream node. With
  // keep_values their raw form goes into m_plain_attributes, where the first one under a key
  // stays.
  const bool plain_value = type == 0x10 || type == 0x20 || type == 0x30;
  if (plain_value && keep_values && !info.m_plain_attributes.count(key))
    data_attr_rec_from_raw(info.m_plain_attributes[key], whole);
  if (!plain_value && !info.m_stream_nodes.take(slot)) return true;
  // Refills the node that slot holds, so it has to be called before the node is inserted. Old
  // content goes first, then the name and label are set, because the node may come from an earlier
  // entry.
  auto new_record = [&](std::string_view label) -> data_attr_rec& {
    data_attr_rec& rec = slot.mapped();
    fill_from_raw(rec, whole);
    // The name was cleared; most attributes have none.
    if (!wide_name.empty()) rec.name = wide_name;
    set_label(rec.label, label);
    return rec;
  };
  const auto put = [&](ulong64 at) { insert_node(info.m_streams, at, slot); };

  switch (type) {
    case 0x10:
      if (value_present) {
        std::map<ushort16, si_attr_rec>::node_type si;
        if (!info.m_std_info_nodes.take(si)) break;
        // With ~0 as the reference only a zero time is reported here, not one in the future.
        si_attr_rec_from_raw(si.mapped(), value, ~0ull);
        insert_node(info.m_std_infos, ushort16(id), si);
        info.m_std_info_nodes.give(si);
      }
      break;
    case 0x20:
      // Only reports that the list exists; its content is not followed here.
      has_attribute_list = true;
      break;
    case 0x30: {
      if (!value_present) break;
      // The name, its parent's entry and its lower-case key go into nodes
      // kept from earlier entries, their texts into the buffers those hold.
      std::map<std::string, filename_info>::node_type named;
      if (!info.m_file_name_nodes.take(named)) break;
      filename_info& fn = named.mapped();
      filename_rec_from_raw(fn, value, whole, ctx.m_future_time, entry);
      // Replaces the instance just taken from the attribute header, so that the name carries the
      // same id as the keys made here when the caller numbers the attributes itself.
      fn.m_instance = ushort16(id);
      const ulong64 parent = value.u64(FN_PARENT);
      // The key of a map element can be changed only while its node is outside the map, so its
      // text is built here, before the insertion.
      std::string& fn_key = named.key();
      assign_extract_name(fn_key, entry, fn.m_wname, parent);
      // Only names that pass this test serve for climbing to the parent and for lower-case lookup;
      // the others go into m_file_names alone.
      if (is_long_name(value.u8(FN_NAMESPACE))) {
        std::map<ulong64, name_path_rec>::node_type climb;
        if (info.m_parent_name_nodes.take(climb)) {
          name_path_rec& rec = climb.mapped();
          // The parent reference is stored in two halves: 0x0005000000000123 gives a low half of
          // 0x123 and a high half of 0x00050000.
          rec.m_ref_low = uint32(parent);
          rec.m_ref_high = uint32(parent >> 32);
          rec.m_path.clear();
          rec.m_under_folder = false;
          rec.m_folder = 0;
          rec.m_name = fn.m_wname;
          insert_node(info.m_parent_names, parent, climb);
          info.m_parent_name_nodes.give(climb);
        }
        std::map<std::wstring, std::string>::node_type lower;
        if (!ctx.m_lower_names_unused && info.m_name_lower_nodes.take(lower)) {
          assign_lowered(lower.key(), fn.m_wname);
          // Maps the lowered name to the key used in m_file_names. Two names that differ only in
          // case share one lowered key, and the first keeps it.
          lower.mapped() = fn_key;
          auto done = info.m_names_lower.insert(std::move(lower));
          if (!done.inserted) info.m_name_lower_nodes.give(done.node);
        }
      }
      // Comes last because fn and fn_key live in this node: a refused insertion returns it to the
      // pool, and the maps above have to be filled from it before that.
      auto done = info.m_file_names.insert(std::move(named));
      if (!done.inserted) info.m_file_name_nodes.give(done.node);
      break;
    }
    case 0x40: {
      // guid_to_text gets a bare pointer without a length, so the 16 bytes of the identifier must
      // be there.
      if (view.m_non_resident || view.m_value_offset == 0 || value.size() < 16) break;
      objid_rec oid;
      objid_rec_from_raw(oid, value);
      oid.m_name = name;
      info.m_object_ids.emplace(ushort16(id), oid);
      guid_to_text(new_record("obj id").value_text, value.data());
      put(key);
      break;
    }
    case 0x50: {
      data_attr_rec& rec = new_record("security descr");
      if (!view.m_non_resident) {
        // The stream itself is still recorded when nobody uses its text; only the printing is
        // saved.
        if (ctx.m_sd_text_unused) {
          put(key);
          break;
        }
        // The last descriptor and its printed text are kept in ctx. An entry with the same bytes
        // as the one before takes that text over, and the sizes are compared first so that memcmp
        // stays inside both buffers.
        if (ctx.m_sd_bytes.size() != value.size() ||
            (value.size() && std::memcmp(ctx.m_sd_bytes.data(), value.data(), value.size()) != 0)) {
          std::ostringstream text;
          dump_security_descriptor(text, value.data(), uint32(value.size()), "  ");
          ctx.m_sd_text = text.str();
          ctx.m_sd_bytes.assign(value.data(), value.data() + value.size());
        }
        rec.sd_text = ctx.m_sd_text;
        put(key);
      } else {
        // A non-resident descriptor has no bytes at hand, so it gets no text and is joined with
        // other pieces by its runs.
        insert_or_merge(info, key, slot);
      }
      break;
    }
    case 0x60: {
      info.m_volume_names.emplace(key, wide_name);
      data_attr_rec& rec = new_record("vol name");
      rec.name.clear();
      // A name on the attribute is preferred as the text. Otherwise the resident value is decoded,
      // where size / 2 turns bytes into UTF-16 units: 14 bytes are 7 units.
      if (!name.empty())
        rec.value_text = name;
      else if (!view.m_non_resident)
        rec.value_text = wide_to_utf8(wide_from_units(value, uint32(value.size() / 2)));
      put(key);
      break;
    }
    case 0x70: {
      if (!value_present) break;
      vol_info_rec vi;
      vol_info_rec_from_raw(vi, value);
      info.m_volume_infos.emplace(key, vi);
      new_record("vol info").value_text = vi.m_version;
      put(key);
      break;
    }
    case 0x80:
      new_record(view.named() ? "ads" : "unnamed data");
      record_data(info, ctx, key, slot, view, name, keep_values);
      break;
    case 0x90:
      // Leaves the node in slot untouched; it is given back after the switch.
      if (ctx.m_skip_index_attrs) break;
      if (value_present) {
        // Starts as zeros, so a root value shorter than 16 bytes is padded. The first root of a
        // name is the one that stays.
        std::array<byte, 16> root{};
        const byte_span head = value.first(16);
        std::memcpy(root.data(), head.data(), head.size());
        info.m_index_roots.emplace(name, root);
      }
      new_record("indx root");
      record_stream(info, ctx, key, slot, view, keep_values, stream_kind::index);
      break;
    case 0xA0:
      if (ctx.m_skip_index_attrs) break;
      new_record("indx alloc");
      record_stream(info, ctx, key, slot, view, keep_values, stream_kind::index);
      break;
    case 0xB0:
      new_record("bitmap");
      record_stream(info, ctx, key, slot, view, keep_values, stream_kind::plain);
      break;
    case 0xC0: {
      // Every reparse point is a stream of the entry. Its text is the link
      // target where its tag has one, else the tag; non-resident data is
      // read through its runs.
      data_attr_rec& rec = new_record("reparse point");
      byte_array read;
      byte_span data = value;
      // A failed read gives an empty span, which leads to a stream without text rather than to no
      // stream.
      if (view.m_non_resident) data = read_reparse_data(ctx, rec, view, read) ? byte_span(read) : byte_span();
      std::wstring target;
      if (reparse_point_target(data, target)) {
        // Converted before the next line moves target away.
        rec.value_text = wide_to_utf8(target);
        info.m_reparse_targets.emplace(key, std::move(target));
      } else if (data.size() >= REPARSE_HEADER) {
        rec.value_text = reparse_tag_text(data.u32(REPARSE_TAG));
      }
      put(key);
      break;
    }
    case 0x100:
      new_record("logged stream");
      record_stream(info, ctx, key, slot, view, keep_values, stream_kind::plain);
      break;
    default: {
      if (ctx.m_skip_index_attrs) break;
      const char* label = type == 0xD0   ? "extended attribs info"
                          : type == 0xE0 ? "extended attribs"
                          : type == 0xF0 ? "property set"
                                         : "unk";
      new_record(label);
      // Attributes of these types are keyed under STREAM_KEY_UNKNOWN and not under their own type,
      // so the id alone keeps them apart; insert_or_merge then compares names when two meet.
      record_stream(info, ctx, make_stream_key(STREAM_KEY_UNKNOWN, id), slot, view, keep_values, stream_kind::index);
      break;
    }
  }
  // The breaks above all lead here, so a node that was not inserted returns to the pool. For types
  // 0x10, 0x20 and 0x30 the slot was empty from the start.
  info.m_stream_nodes.give(slot);
  return true;
}
