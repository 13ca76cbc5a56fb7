// mft_entry_info: the walking engine's parsed form of one MFT entry (a copy
// of the record, its header fields and one map per kind of attribute), the
// records those maps hold, the entry parser with its attribute lists, and
// the analysis of one attribute.
//
// A stream key is built like a file reference: the attribute type in the
// low 32 bits, the attribute's id in the entry in the top 16 (attributes of
// unknown kind use the type 0xFFFFFFFF), so the maps order streams by id,
// then type. That id is the attribute's own in the base record; one that
// starts in an extension record, where ids repeat, gets the next id above
// the base record's in list order (gather_extension_attributes), so every
// attribute of the entry has a key of its own.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/raw_disk_io.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/file_entry.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"
#include "util/le_bytes.h"
#include "walk/name_path_rec.h"
#include "walk/node_pool.h"

class CNtfs;
class mft_entries_ctx;

const uint32 OBJID_RAW_SIZE = 64;
const uint32 VOLINFO_RAW_SIZE = 12;
const uint32 ENTRY_HEADER_COPY = 42;
// Type part of the key of attributes of unknown kind.
const uint32 STREAM_KEY_UNKNOWN = 0xFFFFFFFFu;
// Bytes of a "Zone.Identifier" stream read for its text.
const uint32 ZONE_TEXT_MAX = 4096;

inline ulong64 make_stream_key(uint32 type, uint32 attribute_id) { return ulong64(attribute_id & 0xFFFF) << 48 | type; }
inline uint32 stream_key_type(ulong64 key) { return uint32(key); }
inline uint32 stream_key_id(ulong64 key) { return uint32(key >> 48); }

// One $STANDARD_INFORMATION value: the copy of its first 72 bytes (the
// base, m_raw and its fields) and the status of the times.
struct si_attr_rec : standard_info_copy {
  bool m_anomaly = false;
  std::string m_status;  // "null", "future" or empty
};
void si_attr_rec_clear(si_attr_rec& rec);
void si_attr_rec_zero_raw(si_attr_rec& rec);
// Times later than reference are "future", a time of 0 "null" (which wins).
void si_attr_rec_from_raw(si_attr_rec& rec, byte_span value, ulong64 reference);

// One $OBJECT_ID value (four 16-byte ids, zeros past the value).
struct objid_rec {
  byte m_raw[OBJID_RAW_SIZE] = {};
  std::string m_name;
  uint32 m_length = 0;
};
void objid_rec_clear(objid_rec& rec);
void objid_rec_from_raw(objid_rec& rec, byte_span value);

// One $VOLUME_INFORMATION value and its version text.
struct vol_info_rec {
  byte m_raw[VOLINFO_RAW_SIZE] = {};
  std::string m_version;

  uint32 major() const { return m_raw[8]; }
  uint32 minor() const { return m_raw[9]; }
};
void vol_info_rec_clear(vol_info_rec& rec);
void vol_info_rec_from_raw(vol_info_rec& rec, byte_span value);
// "ver: 3:1 (WinXP)" and the like.
std::string volume_version_text(uint32 major, uint32 minor);

// The digests of one stream's last read (read_stream_data): each one the
// walk was asked for, all zeros before a read, for one that did not end
// whole and for those not asked for.
struct stream_digest {
  byte md5[16] = {};
  byte sha1[20] = {};
  byte sha256[32] = {};
};

// One attribute that carries a value (an element of m_streams).
struct data_attr_rec {
  std::wstring name;  // the attribute's name
  std::string label;  // the kind: "unnamed data", "ads", "indx root", ...
  byte_array raw;     // the whole attribute, header included
  std::string value_text;
  byte_array head;  // the stream's first bytes (read_stream_head)
  bool is_named = false;
  bool is_data = false;
  std::string sd_text;
  std::vector<cluster_run> runs;  // empty for a resident attribute
  byte_array value;               // the resident value, when kept
  stream_digest digests;          // this stream's own, once it is read
};
void data_attr_rec_reset(data_attr_rec& rec);
// Resets rec, copies the attribute (its whole length, which must lie inside
// the view) and decodes the runs of a non-resident one. False for an empty
// view or an attribute length of 0 or beyond the view.
bool data_attr_rec_from_raw(data_attr_rec& rec, byte_span attribute);

// A $FILE_NAME value into a filename_info: the fixed 68 bytes, the name (read
// only inside the value), the attribute id and DOS flag from attribute (when
// not empty), the time status against reference (0: no time is "future")
// and the owning entry.
bool filename_rec_from_raw(filename_info& out, byte_span value, byte_span attribute, ulong64 reference, ulong64 owner);

// The first length bytes of a stream into rec.head: a resident value from
// rec.raw, a non-resident one through the volume.
bool read_stream_head(data_attr_rec& rec, CNtfs* volume, ulong64 offset, uint32 length);

// The word and the item that took an entry, as the walk keeps the item (the
// text a list gave, its number for a record number), for the filter marks
// of its rows (report/filter_marks.h); word null: none recorded. A list
// whose items are the same for every entry makes each item's mark once
// (walk/filter_mark.h): such a taker names that text, which the list holds,
// and leaves item empty.
struct filter_taker {
  const char* word = nullptr;
  std::wstring item;
  std::string_view mark;  // the whole mark, when its list made it

  void set(const char* w, std::wstring_view text) {
    word = w;
    item.assign(text);
    mark = std::string_view();
  }
  void set_mark(const char* w, std::string_view made) {
    word = w;
    item.clear();
    mark = made;
  }
  void clear() {
    word = nullptr;
    item.clear();
    mark = std::string_view();
  }
};

class mft_entry_info {
 public:
  std::wstring m_source_text;
  bool m_has_attr_list;
  bool m_attr_list_nonresident;
  bool m_time_anomaly;
  std::string m_time_anomaly_text;
  ulong64 m_entry;
  uint32 m_sequence;
  byte m_header[ENTRY_HEADER_COPY];
  byte_array m_record;
  bool m_is_extension;
  ulong64 m_base_ref;
  std::map<ushort16, si_attr_rec> m_std_infos;
  std::map<std::string, filename_info> m_file_names;
  // Names taken out of m_file_names because they lie outside the folder
  // targets that selected the entry (keep_names_under_folder_targets): they
  // get no rows but count among the entry's names.
  std::map<std::string, filename_info> m_names_left_out;
  std::map<ushort16, objid_rec> m_object_ids;
  std::map<ulong64, std::wstring> m_volume_names;
  std::map<ulong64, vol_info_rec> m_volume_infos;
  std::map<ulong64, std::wstring> m_reparse_targets;
  std::map<std::string, std::array<byte, 16>> m_index_roots;
  std::map<ulong64, data_attr_rec> m_streams;
  // Kept only by a parse that keeps values: the $STANDARD_INFORMATION,
  // $ATTRIBUTE_LIST and $FILE_NAME attributes whole (raw, and the runs of a
  // non-resident list), by stream key, so that their values can be
  // exported as any other attribute's.
  std::map<ulong64, data_attr_rec> m_plain_attributes;
  bool m_unnamed_data_seen;
  std::map<std::string, std::string> m_zone_info;
  std::map<ulong64, name_path_rec> m_parent_names;
  std::map<std::wstring, std::string> m_names_lower;
  bool m_digests_valid;
  byte m_md5[16];
  byte_array m_sha1;
  byte_array m_sha256;
  // What the filters and the path resolution found (flag and text).
  std::pair<bool, std::wstring> m_match_inode;
  bool m_match_deleted;
  bool m_match_time;
  bool m_match_size_min;
  bool m_match_size_max;
  bool m_match_ads_size;
  std::pair<bool, std::wstring> m_match_name;
  // The extension as the walk's list holds it (the list outlives the walk's
  // entries).
  std::pair<bool, std::wstring_view> m_match_ext;
  std::pair<bool, std::wstring> m_match_dir;
  std::pair<bool, std::wstring> m_match_wildcard;
  std::pair<bool, std::wstring> m_match_signature;  // category text ("MZ", ...)
  // The word and item behind each match above: a signature or byte
  // pattern in m_taken_by_content.
  filter_taker m_taken_by_wildcard, m_taken_by_name, m_taken_by_ext, m_taken_by_dir, m_taken_by_inode,
      m_taken_by_content;
  bool m_path_resolved;
  ulong64 m_record_offset;
  // Where -regen_mft found the copy it took for the entry's record, 0 when
  // the record was read from its slot (mft_entries_ctx::record_copy_offset).
  ulong64 m_record_copy;
  // Nodes of the busiest maps above, kept by reset for the next entry.
  node_pool<std::map<ushort16, si_attr_rec>> m_std_info_nodes;
  node_pool<std::map<std::string, filename_info>> m_file_name_nodes;
  node_pool<std::map<ulong64, data_attr_rec>> m_stream_nodes;
  node_pool<std::map<ulong64, name_path_rec>> m_parent_name_nodes;
  node_pool<std::map<std::wstring, std::string>> m_name_lower_nodes;

  mft_entry_info() { reset(); }
  void reset();
  // reset, but with source as the source text (kept when it holds it).
  void reset(const std::wstring& source);
  // Stores the entry number and the header copy of the record's bytes;
  // returns the first-attribute offset (0 when the header is not held).
  ushort16 set_header(ulong64 entry, byte_span record);
  // Reads entry through the context and parses its attributes and
  // attribute lists; keep_values keeps resident values in the streams.
  bool parse(mft_entries_ctx& ctx, ulong64 entry, bool keep_values);

  uint32 header_flags() const { return le16_at(m_header + 0x16); }

  // Deleted-entry and inode-list selection of the context.
  bool passes_deleted_filter(const mft_entries_ctx& ctx);
  // A time of any $STANDARD_INFORMATION or $FILE_NAME inside the context's
  // window (both ends inclusive); true without a window.
  bool in_time_range(const mft_entries_ctx& ctx);
  // Sets m_time_anomaly and its text from the first anomaly found; true
  // when there is none.
  bool check_time_anomalies();

 private:
  // Every field but the source text as the constructor leaves it.
  void reset_parsed();
};

// One attribute of a record of record_length bytes at record, held for
// entry. False only when the attribute does not lie inside the record.
// id_in_entry: the id it is kept under in the entry's maps, the one
// gather_extension_attributes gave it (all ones: its own instance); a later
// piece takes the id of the attribute it continues and merges into it.
bool parse_attribute(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 entry, const byte* record,
                     uint32 record_length, const byte* attribute, bool& has_attribute_list, bool keep_values,
                     uint32 id_in_entry = ~0u);
// Parses the attributes the $ATTRIBUTE_LIST of entry's base record (its
// bytes) places in extension records, under the entry's number.
bool parse_attribute_list(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 entry, byte_span record,
                          bool keep_values);
// The chosen name of an entry: the only one; else the first long name (of
// record owner unless owner is all ones); else, for a given owner, the
// first long name at all.
std::wstring pick_file_name(const std::map<std::string, filename_info>& names, ulong64 owner);
// Parses entry without values: its chosen name, the parent references of
// its long names, the header flags and sequence. True when a parent was found.
bool read_entry_name_info(std::wstring& name, std::set<ulong64>& parents, uint32& flags, ushort16& sequence,
                          ulong64 entry, mft_entries_ctx& ctx);
// The same, and folder_names: when the entry has more than one long name,
// each of them with the parent reference it is held under (else emptied).
bool read_entry_name_info(std::wstring& name, std::set<ulong64>& parents, uint32& flags, ushort16& sequence,
                          std::vector<std::pair<ulong64, std::wstring>>& folder_names, ulong64 entry,
                          mft_entries_ctx& ctx);
