// File entries as the directory tree shows them: the names of an MFT entry
// (its $FILE_NAME attributes, including those held by extension records),
// the choice of one name, the tree order, and the record file_entry_info
// that CNtfs::read_file_info fills (flags, names, link target, stream names
// and $STANDARD_INFORMATION times).
//
// Name maps are keyed by make_extract_name: parent entry, "_", UTF-8 name,
// "_", owning record, both numbers in lower-case hexadecimal of at least 8
// digits. A parent or owner filter of all ones means "any".
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/attr_file_name.h"
#include "ntfs/name_folder.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

struct attribute_view;

class CNtfs;

const ulong64 ANY_ENTRY = ~0ull;
// Bytes of the attribute (or index entry) that carried a name kept with it.
const uint32 NAME_ORIGIN_COPY = 72;
// Bytes of a record header a name lookup hands back (through the next
// attribute id).
const uint32 RECORD_HEADER_COPY = 42;

// One $FILE_NAME of an MFT record and where it was found.
// The $FILE_NAME copy is the base (m_file_name and its fields).
struct dir_entry : file_name_copy {
  std::wstring m_wname;
  ulong64 m_parent = 0;  // 48-bit entry | sequence << 48
  byte m_is_dos = 0;
  byte m_origin[NAME_ORIGIN_COPY] = {};
  ushort16 m_marker = 1;
  ulong64 m_owner = 0;

  void clear();
  // Copies the $FILE_NAME value's first 68 bytes and the origin's first 72
  // (zeros past either view), the owner, the name (when its length is not
  // 0 and its units lie inside the value), the DOS flag (set, never
  // cleared) and the parent; returns the parent. Nothing for an empty view.
  ulong64 fill(byte_span file_name, byte_span origin, ulong64 owner);
};

typedef std::map<std::string, dir_entry> dir_entry_map;
typedef std::map<std::wstring, dir_entry> dir_entry_wmap;

// One name of an entry with the sanity status of its times; the
// $FILE_NAME copy is the base (m_file_name and its fields).
struct filename_info : file_name_copy {
  std::wstring m_wname;
  byte m_is_dos = 0;
  byte m_time_warning = 0;
  std::string m_status;  // "fn:time null" or "fn:time future"
  ushort16 m_instance = 0;
  ulong64 m_owner = ANY_ENTRY;
  uint32 m_marker = 1;

  void clear();
  // Clears info and fills it from source; times are checked against now
  // (a FILETIME; 0: no future check). Returns the owner.
  static ulong64 fill(const dir_entry& source, filename_info& info, ulong64 now);
};

// One entry as the tree shows it.
struct file_entry_info {
  ulong64 m_entry;
  ulong64 m_parent;
  ulong64 m_location;  // byte position of the record; 0 for an exported $MFT
  byte m_is_dir;
  byte m_checked;
  uint32 m_marker;
  uint32 m_name_count;
  std::string m_label;
  byte m_is_deleted;
  byte m_is_slack;
  byte m_is_reparse;
  std::string m_link_target;  // UTF-8 print name of the reparse point
  byte m_has_streams;
  std::set<std::wstring> m_streams;
  ulong64 m_si_times[4];  // create, modify, MFT change, access (as stored)
  std::wstring m_name;
  uint32 m_number;
  std::string m_comment;
  byte m_flag;
  std::vector<filename_info> m_names;
  std::string m_text;
  std::wstring m_first_name;
  ulong64 m_fn_times[4];

  file_entry_info() { reset(); }
  void reset();
};

// Namespace 0 (POSIX) or any odd namespace.
bool is_long_name(uint32 name_space);
bool is_long_name(const byte (&file_name)[FILE_NAME_COPY]);

// "%08llx_<name>_%08llx" of the 48-bit parent, the name and the entry.
std::string make_extract_name(ulong64 entry, const std::wstring& name, ulong64 parent);
// The same key into out, reusing its buffer.
void assign_extract_name(std::string& out, ulong64 entry, const std::wstring& name, ulong64 parent);
std::string make_extract_name_narrow(ulong64 entry, const std::string& name, ulong64 parent);
// The parent (up to the first "_") and the owner (after the last "_") of a
// key; both 0 for a key shorter than 16 characters or not of that form.
void parse_name_key(ulong64& parent_out, ulong64& owner_out, const std::string& key);

// Whether a $FILE_NAME attribute is one collect_record_file_names keeps
// (long names only unless all; only those that lie in folder, by the one
// rule, when one is asked for), its value parsed into fn.
bool file_name_kept(const attribute_view& a, bool all, const name_folder& folder, file_name_value& fn);
// One $FILE_NAME attribute held by record owner into names, under the rules
// of collect_record_file_names; false when it is not kept.
bool add_file_name(dir_entry_map& names, const attribute_view& a, ulong64 owner, bool all, const name_folder& folder);
// The $FILE_NAMEs of one record of bound readable bytes into names (emptied
// first when clear): long names only unless all; only those that lie in
// folder when one is asked for. The key's owner is the record's own entry
// number. False when the record has no $FILE_NAME or none was kept.
bool collect_record_file_names(dir_entry_map& names, const byte* record, bool all, const name_folder& folder,
                               bool clear, uint32 bound);
// Long names of any parent, emptied first.
bool collect_long_names(dir_entry_map& names, const byte* record, uint32 bound);
bool first_long_name(const byte* record, uint32 bound, std::wstring& name, std::set<ulong64>& parents);
bool first_long_name_utf8(const byte* record, uint32 bound, std::string& name, std::set<ulong64>& parents);
bool long_names(const byte* record, uint32 bound, std::set<std::wstring>& names, std::set<ulong64>& parents);
// The same with a count output, which is always set to 0.
bool first_long_name(const byte* record, uint32 bound, std::wstring& name, std::set<ulong64>& parents, uint32& count);
bool first_long_name_utf8(const byte* record, uint32 bound, std::string& name, std::set<ulong64>& parents,
                          uint32& count);
bool long_names(const byte* record, uint32 bound, std::set<std::wstring>& names, std::set<ulong64>& parents,
                uint32& count);

// The name of a record by the engine's one preference: a long name over a
// DOS-only 8.3 name whatever their order, among names of one kind the last.
// parents receives the parent reference (with sequence) of every
// $FILE_NAME; chosen_attr points at the attribute of the name taken.
bool pick_record_name(const byte* record, std::string& name, std::set<ulong64>& parents, const byte*& chosen_attr,
                      uint32 bound);

std::wstring pick_name_by_owner(const dir_entry_wmap& names, ulong64 owner);
const std::wstring* find_name_by_parent(const dir_entry_wmap& names, ulong64 parent);

// Fills info from a record already in memory (length readable bytes) without
// resetting it: flags are only set, the names those that lie in folder (when
// one is asked for), m_parent the first name's parent.
bool fill_file_entry_from_record(CNtfs& volume, const byte* record, uint32 length, ulong64 entry, file_entry_info& info,
                                 const name_folder& folder);
// The link target of a $REPARSE_POINT value into info (m_is_reparse set),
// for the tags that carry one (reparse_point_target) and a substitute name
// that is not empty; false (info untouched) otherwise.
bool read_reparse_value_target(byte_span value, file_entry_info& info);
// The same for the record's first $REPARSE_POINT when it is resident; false
// when it has none or it is not resident.
bool read_reparse_target(const byte* record, uint32 length, file_entry_info& info);

// What the tree order looks at of one entry: its first name (empty: an
// unnamed item), that name lower-cased, its number and whether it is a
// directory.
struct listing_place {
  std::wstring_view name;
  std::wstring_view lowered;
  ulong64 entry = 0;
  bool is_dir = false;
};

// The tree order: true when a is listed after b. Names starting with "$" by
// entry number, then directories, then files, each by lower-cased name;
// unnamed items last, among themselves by entry number. A strict weak order.
bool listing_place_after(const listing_place& a, const listing_place& b);
// The same over records (a null record is unnamed).
bool listing_entry_after(const file_entry_info* a, const file_entry_info* b);
