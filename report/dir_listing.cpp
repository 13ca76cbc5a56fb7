/*
 * Lists the items of an NTFS directory or a single file and can descend into subdirectories.
 * open_input_and_list opens the source and resolves the start path to an MFT entry; run_listing
 * fills opts.m_items from that entry and its index; list_level hands one directory at a time to an
 * output form or the callback, then recurses into the subdirectories it gets back. Records become
 * listing items in add_entry_items, which combines names, times and attributes. The options object
 * carries the state between these steps: m_items holds the level about to be written, so it must
 * be filled before list_level runs, and m_visited holds the directories already entered.
 */
#include "report/dir_listing.h"

#include <cstring>
#include <memory>

#include "fileio/text_conversions.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_read.h"
#include "ntfs/inode_stats.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/open_resolve.h"
#include "report/dir_listing_output.h"
#include "time/jx_time.h"
#include "util/le_bytes.h"
#include "util/text_case.h"

namespace {

// A file reference keeps the record number in its low 48 bits and a sequence number above them:
// 0x0005000000000026 masks to record 0x26. Entries are masked before they are compared, so a
// differing sequence does not hide a match.
const ulong64 ENTRY_BITS = 0xFFFFFFFFFFFFull;
// Marks the item for a directory's unnamed $DATA, so that its name differs from the directory's
// own item: "docs" gives "docs<dir data entry>".
const wchar_t* const DIR_DATA_SUFFIX = L"<dir data entry>";

// What the listing needs of one attribute, from the base record or, for an
// entry with an attribute list, from the volume's attribute parser.
struct attr_brief {
  uint32 m_type = 0;
  std::wstring m_name;
  ulong64 m_size = 0;
  // Tells a copied id from the zero bytes m_object_id starts with.
  bool m_has_object_id = false;
  byte m_object_id[16] = {};
  // Reparse target; stays empty for other attributes and when no target text was obtained.
  std::wstring m_link;
};

// The record's attributes are listed by the volume's attribute parser when
// they are not all in it (an attribute list) or a link target lies outside
// it (a non-resident reparse point).
bool needs_attribute_parser(const byte_array& record) {
  // A resident reparse point does not count, because its target can be read straight from the
  // record.
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next())
    if (it->m_type == ATTR_ATTRIBUTE_LIST || (it->m_type == ATTR_REPARSE_POINT && it->m_non_resident)) return true;
  return false;
}

// Sets only what applies to the attribute, so b must be freshly constructed; otherwise an old
// object id or link would remain.
void brief_from_view(const attribute_view& a, attr_brief& b) {
  b.m_type = a.m_type;
  b.m_name = a.wide_name();
  b.m_size = a.m_non_resident ? a.m_data_size : a.m_value_length;
  // A non-resident value lies in clusters outside the record, so there are no bytes here to take
  // an object id or link from.
  if (a.m_non_resident) return;
  const byte_span value = a.value_span();
  if (a.m_type == ATTR_OBJECT_ID && value.size() >= 16) {
    std::memcpy(b.m_object_id, value.data(), 16);
    b.m_has_object_id = true;
  }
  if (a.m_type == ATTR_REPARSE_POINT) reparse_point_target(value, b.m_link);
}

// The attributes of the entry other than its names and times; an extent of
// a non-resident attribute that does not start at VCN 0 is left out.
void list_attributes(CNtfs& volume, const byte_array& record, ulong64 entry, std::vector<attr_brief>& out) {
  // Cleared first, so a failed parser call leaves it empty, which add_entry_items treats as
  // nothing to list.
  out.clear();
  if (!needs_attribute_parser(record)) {
    for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next()) {
      const attribute_view& a = it.view();
      if (a.m_type == ATTR_STANDARD_INFORMATION || a.m_type == ATTR_FILE_NAME) continue;
      if (a.m_non_resident && a.m_lowest_vcn != 0) continue;
      out.emplace_back();
      brief_from_view(a, out.back());
    }
    return;
  }
  std::vector<attrib_info> list;
  if (!volume.get_attributes(entry, list)) return;
  std::set<std::pair<uint32, std::wstring>> seen;
  for (const attrib_info& info : list) {
    if (info.m_type == 0x110 || info.m_type == ATTR_STANDARD_INFORMATION || info.m_type == ATTR_FILE_NAME) continue;
    attr_brief b;
    b.m_type = info.m_type;
    b.m_name = utf8_to_wide(info.m_name);
    // One item per type and name: when the parser reports an attribute more than once, the first
    // report supplies the size and later ones are dropped.
    if (!seen.insert({b.m_type, b.m_name}).second) continue;
    b.m_size = info.m_non_resident ? info.value_u64(AI_NR_DATA_SIZE) : le32_at(info.m_value + AI_RESIDENT_LENGTH);
    if (info.m_type == ATTR_OBJECT_ID && !info.m_non_resident) {
      std::memcpy(b.m_object_id, info.m_value + AI_OBJID, 16);
      b.m_has_object_id = true;
    }
    if (info.m_type == ATTR_REPARSE_POINT) b.m_link = utf8_to_wide(info.m_text);
    out.push_back(b);
  }
}

bool find_standard_info(const byte_array& record, standard_info& si) {
  // Takes the first resident $STANDARD_INFORMATION. False when there is none or it does not parse;
  // si is then not to be used.
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next())
    if (it->m_type == ATTR_STANDARD_INFORMATION && !it->m_non_resident)
      return parse_standard_info(it->value_span(), si);
  return false;
}

std::wstring lower(std::wstring s) { return to_lower_w(s); }

// The unnamed $DATA of the entry as the content tests read it.
bool unnamed_data_matches(CNtfs& volume, ulong64 entry, const std::vector<path_filter>& filters) {
  // Failing to read the attributes, or having no unnamed $DATA, counts as no match.
  std::vector<attrib_info> list;
  if (!volume.get_attributes(entry, list)) return false;
  for (attrib_info& info : list)
    if (info.m_type == ATTR_DATA && info.m_name.empty()) return data_matches_patterns(info, &volume, filters);
  return false;
}

bool read_record(CNtfs& volume, ulong64 entry, byte_array& record) {
  ulong64 position = 0;
  // Besides a successful read, both bytes of the 16-bit flags field must be present, so callers
  // can read the flags without a length check of their own.
  return volume.read_file_record(entry & ENTRY_BITS, record, position) && record.size() > MFT_REC_FLAGS + 1;
}

// The folder the first name of a record lies in (its whole parent
// reference); none asked for when it has no name.
name_folder first_name_folder(CNtfs& volume, const byte_array& record, ulong64 entry, dir_entry_map& names) {
  // names is a second result: run_listing uses it afterwards to see whether the record had a name.
  volume.collect_file_names(names, entry, record.data(), uint32(record.size()), true, name_folder());
  return names.empty() ? name_folder() : name_folder::of_reference(names.begin()->second.m_parent);
}

bool callback_set(const dolvern_opts& opts) { return opts.m_entry_callback_on && opts.m_entry_callback; }

// Writes the level held in opts.m_items, then its subdirectories. depth counts down and level
// counts up: with depth 2 the start is written, its subdirectories get depth 1 and are written,
// and theirs get 0, which returns at once. A negative depth stays -1, leaving level as the limit.
bool list_level(dolvern_opts& opts, CNtfs* volume, const std::wstring& path, ulong64 dir_entry, int32 depth,
                int32 level) {
  if ((!opts.m_output && !callback_set(opts)) || opts.m_items.empty()) return false;
  if (depth == 0) return true;
  // Filled by the writer or callback with the directories to descend into. A branch that writes
  // nothing leaves it empty, which ends the descent here.
  listing_set subdirs;
  opts.m_last_level = depth - 1 == 0;
  if (callback_set(opts)) {
    listing_callback_args args;
    args.m_volume = volume;
    args.m_subdirs = &subdirs;
    args.m_path = &path;
    args.m_entry = &dir_entry;
    opts.m_entry_callback(opts.m_entry_callback_data, &opts, &args);
  } else if (opts.m_csv) {
    write_dir_csv(*opts.m_output, subdirs, opts, path, dir_entry);
  } else if (opts.m_suppress_output || opts.m_csvl2t || opts.m_bodyfile) {
  } else if (opts.m_xml) {
    write_dir_xml(*opts.m_output, subdirs, opts, path, dir_entry);
  } else if (opts.m_path_list) {
    write_dir_paths(*opts.m_output, subdirs, opts, path, dir_entry);
  } else {
    write_dir_default(*opts.m_output, subdirs, opts, path, dir_entry, opts.m_show_object_id != 0);
  }
  if (opts.m_output) opts.m_output->flush();
  // Bounds the recursion even when depth is negative.
  if (level + 1 >= LISTING_MAX_LEVELS) return true;
  const int32 next = depth < 0 ? -1 : depth - 1;
  for (const listing_item& sub : subdirs) {
    // A directory's named index roots also carry a directory record, so the kind is tested too;
    // further items of the same directory are stopped by m_visited.
    if (!sub.is_directory_record() || sub.m_kind != LISTING_DIR) continue;
    // A directory met again (an index entry naming an ancestor) ends there.
    if (!opts.m_visited.insert(sub.m_entry & ENTRY_BITS).second) continue;
    // The current level is already written and the loop runs over the local subdirs, so the shared
    // set can be refilled for the next directory.
    opts.m_items.clear();
    if (read_dir_index(volume, sub.m_path, sub.m_entry, opts.m_items, opts.m_include_streams != 0, &opts) &&
        !opts.m_items.empty())
      list_level(opts, volume, sub.m_path, sub.m_entry, next, level + 1);
  }
  return true;
}

// Opens the logdata element that run_listing closes after the walk. Needs m_output set and m_items
// not empty, because the starting path comes from the first item.
void write_xml_frame_start(dolvern_opts& opts) {
  std::ostream& out = *opts.m_output;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n<logdata ";
  if (!opts.m_image_path.empty()) out << " umounted_image=\"" << xml_text(opts.m_image_path) << "\"\n";
  out << " starting_path=\"" << xml_text(opts.m_items.begin()->m_path) << "\"";
  std::string date, time_text;
  jx::time::now().format_with_spec(date, time_text, opts.m_date_time_format);
  out << " date=\"" << xml_text(utf8_to_wide(date)) << "\" time=\"" << xml_text(utf8_to_wide(time_text)) << "\">\n";
}

}  // namespace

bool ends_in_separator(const std::wstring& s) { return !s.empty() && (s.back() == L'\\' || s.back() == L'/'); }

// Avoids a doubled separator after a root: "C:\" and "a" give "C:\a", while "C:\docs" and "a" give
// "C:\docs\a".
std::wstring join_path(const std::wstring& dir, const std::wstring& name) {
  return ends_in_separator(dir) ? dir + name : dir + L"\\" + name;
}

dolvern_opts::dolvern_opts() : cmd_params(jx::time::now().m_filetime, true) { reset(); }

dolvern_opts::~dolvern_opts() = default;

void dolvern_opts::reset() {
  cmd_params::reset();
  // The parsed form is derived from the two format strings, so changing them after a reset calls
  // for another parse.
  m_date_time_format.parse(m_date_format, m_time_format, m_pair_datetime);
  m_output = nullptr;
  m_image_path.clear();
  // -1 stands for no drive chosen, since 0 is a valid drive number; open_listing_input tests for
  // it.
  m_drive_number = -1;
  m_image_offset = 0;
  m_start_path.clear();
  m_items.clear();
  m_start_entry = 0;
  m_include_streams = 0;
  m_show_object_id = 0;
  m_name_times = 0;
  m_path_list = 0;
  m_follow_links = 1;
  // The start level only; a negative value descends until LISTING_MAX_LEVELS.
  m_depth = 1;
  m_suppress_output = 0;
  m_last_level = 0;
  m_visited.clear();
}

namespace {

// The items of one name of an entry (item: the entry's common fields): the
// directory, or the file's unnamed data, then its streams and, when asked
// for, its named index roots.
void add_name_items(CNtfs* volume, ulong64 entry, const listing_item& item, const std::wstring& chosen,
                    const byte* object_id, const std::vector<attr_brief>& attrs, listing_set& items,
                    bool include_streams, bool is_child, const standard_info& si, dolvern_opts* opts) {
  const std::wstring& path = item.m_path;
  listing_item base = item;
  const bool is_dir = base.is_directory_record();
  // True while the filters could not be settled by path and times; the unnamed $DATA then decides.
  bool deferred = false;
  size_t added = 0;
  if (is_dir) {
    base.m_kind = LISTING_DIR;
    // The start directory is already named by path, a child is not: listing "C:\Docs" gives the
    // key "c:\docs" for itself and "c:\docs\sub" for its child Sub.
    base.m_key_path = lower(is_child ? join_path(path, chosen) : path);
    base.m_name = chosen;
    listing_item own = base;
    std::memcpy(own.m_object_id, object_id, 16);
    items.insert(own);
    ++added;
  } else {
    base.m_kind = LISTING_FILE;
    base.m_key_path = lower(join_path(path, chosen));
    // Only files are filtered; directories keep their items, so a filter does not cut off the
    // descent.
    if (opts && !opts->m_filters.empty()) {
      bool could_not_open = false;
      file_info times;
      times.m_created_time = si.m_create_time;
      times.m_modified_time = si.m_modify_time;
      times.m_time_kind = jx::tt_filetime;
      times.m_info_flags = file_info::INFO_FILETIMES;
      const bool passes =
          opts->path_matches_filters(could_not_open, base.m_key_path, opts->m_filters, &times, false, nullptr);
      // A plain mismatch drops the name with all its streams. could_not_open instead postpones the
      // decision to the content test in the loop below.
      if (!passes && !could_not_open) return;
      deferred = !passes;
    }
  }

  for (const attr_brief& a : attrs) {
    listing_item it = base;
    if (a.m_type == ATTR_DATA && a.m_name.empty()) {
      it.m_size = a.m_size;
      it.m_name = is_dir ? chosen + DIR_DATA_SUFFIX : chosen;
      if (deferred) {
        // A content mismatch ends the whole name, so its named streams get no items either.
        if (!unnamed_data_matches(*volume, entry, opts->m_filters)) return;
        deferred = false;
      }
      std::memcpy(it.m_object_id, object_id, 16);
    } else if (a.m_type == ATTR_DATA) {
      // Named streams are held back while the filter is undecided. NTFS orders attributes by type
      // and then name, so the unnamed $DATA normally comes first and settles it.
      if (deferred) continue;
      it.m_kind = LISTING_STREAM;
      it.m_size = a.m_size;
      it.m_name = chosen + L":" + a.m_name;
      // The key is lower case while the shown name keeps its case: "A.txt" with stream "Notes" is
      // shown as "A.txt:Notes" and keyed "...\a.txt:notes".
      it.m_key_path += L":" + lower(a.m_name);
    } else if (a.m_type == ATTR_INDEX_ROOT && !a.m_name.empty() && include_streams) {
      it.m_kind = LISTING_INDEX;
      it.m_size = a.m_size;
      // The root directory's name is ".", so its indexes are shown by their own name alone.
      it.m_name = chosen == L"." ? a.m_name : chosen + L":" + a.m_name;
      it.m_key_path += L":" + lower(a.m_name);
    } else {
      continue;
    }
    items.insert(it);
    ++added;
  }
  // A file whose attributes gave no item, such as one with only a security descriptor, is still
  // listed with size 0. If the filter is still undecided, there was no unnamed data to match and
  // nothing is added.
  if (added == 0 && !deferred) {
    base.m_size = 0;
    base.m_name = is_dir ? chosen + DIR_DATA_SUFFIX : chosen;
    std::memcpy(base.m_object_id, object_id, 16);
    items.insert(base);
  }
}

}  // namespace

bool add_entry_items(CNtfs* volume, const byte_array& record, ulong64 entry, const name_folder& folder,
                     const std::wstring& path, listing_set& items, bool include_streams, bool is_child,
                     dolvern_opts* opts) {
  // A missing volume is the only case that returns false, and callers end their loop on it.
  // Records that are too short, unnamed in this folder or without times are skipped with true, so
  // the next child is still tried.
  if (!volume) return false;
  const byte_span header(record);
  if (record.size() <= MFT_REC_FLAGS + 1) return true;
  entry &= ENTRY_BITS;
  dir_entry_map names;
  // Restricted to names lying in folder, so a hard link in another directory does not show up
  // here.
  volume->collect_file_names(names, entry, record.data(), uint32(record.size()), true, folder);
  if (names.empty()) return true;

  listing_item item;
  for (const auto& kv : names) {
    filename_info info;
    filename_info::fill(kv.second, info, 0);
    item.m_names.push_back(info);
  }
  // Every long name of the entry in this folder is listed (hard links in one
  // folder included); a lone name whatever its kind.
  std::vector<std::wstring> chosen_names;
  if (item.m_names.size() == 1) {
    chosen_names.push_back(item.m_names.front().m_wname);
  } else {
    for (const filename_info& n : item.m_names)
      if (is_long_name(n.m_file_name)) chosen_names.push_back(n.m_wname);
  }
  // Several names but no long one: a single empty name keeps the entry in the listing.
  if (chosen_names.empty()) chosen_names.emplace_back();

  standard_info si;
  if (!find_standard_info(record, si)) return true;
  item.m_created = si.m_create_time;
  item.m_modified = si.m_modify_time;
  item.m_mft_changed = si.m_mft_change_time;
  item.m_accessed = si.m_access_time;
  item.m_attributes = si.m_attributes;
  item.m_sequence = ushort16(header.u16(MFT_REC_SEQUENCE));
  item.m_record_flags = ushort16(header.u16(MFT_REC_FLAGS));
  item.m_entry = entry;
  item.m_parent = folder.m_any ? ANY_ENTRY : folder.m_entry;
  item.m_path = path;

  std::vector<attr_brief> attrs;
  list_attributes(*volume, record, entry, attrs);
  if (attrs.empty()) return true;
  byte object_id[16] = {};
  for (const attr_brief& a : attrs) {
    if (a.m_type == ATTR_OBJECT_ID && a.m_has_object_id) std::memcpy(object_id, a.m_object_id, 16);
    if (a.m_type == ATTR_REPARSE_POINT && !a.m_link.empty()) {
      item.m_link = a.m_link;
      // Object ids have a lower attribute type than reparse points, so in NTFS order the id has
      // been copied by now.
      break;
    }
  }
  // Each chosen name gets its own items, while m_names in all of them holds the full set found in
  // this folder.
  for (const std::wstring& chosen : chosen_names)
    add_name_items(volume, entry, item, chosen, object_id, attrs, items, include_streams, is_child, si, opts);
  return true;
}

bool read_dir_index(CNtfs* volume, const std::wstring& path, ulong64 dir_entry, listing_set& items,
                    bool include_streams, dolvern_opts* opts) {
  // Adds to items without clearing them; the caller does that. On false the directory's own items
  // may already have been added.
  if (!volume || !volume->is_valid()) return false;
  dir_entry &= ENTRY_BITS;
  byte_array record;
  // The names of its children that lie in it, by its record.
  name_folder folder;
  if (read_record(*volume, dir_entry, record)) {
    folder = name_folder::of_record(dir_entry, byte_span(record));
    dir_entry_map names;
    // The directory's own name lies in its parent, so it is looked up with that folder; the folder
    // built from this record is for the children.
    add_entry_items(volume, record, dir_entry, first_name_folder(*volume, record, dir_entry, names), path, items,
                    include_streams, false, opts);
  } else {
    folder = name_folder::of_record(dir_entry, byte_span());
  }
  // A set, because a directory index can hold both a long and a short name for one file, which
  // must be read only once.
  std::set<ulong64> children;
  if (!volume->read_directory(dir_entry, children, true)) return false;
  for (ulong64 child : children) {
    child &= ENTRY_BITS;
    // The root directory's index names the root itself, whose items were added above. An
    // unreadable child is passed over.
    if (child == dir_entry || !read_record(*volume, child, record)) continue;
    if (!add_entry_items(volume, record, child, folder, path, items, include_streams, true, opts)) break;
  }
  return true;
}

bool list_directory(dolvern_opts& opts, CNtfs* volume, const std::wstring& path, ulong64 dir_entry, int32 depth) {
  return list_level(opts, volume, path, dir_entry, depth, 0);
}

bool run_listing(dolvern_opts& opts, CNtfs* volume) {
  if (!volume) return false;
  std::wstring path = opts.m_start_path;
  const ulong64 start = opts.m_start_entry & ENTRY_BITS;
  byte_array record;
  if (!read_record(*volume, start, record)) return false;

  std::wstring stream;
  // Searching from index 4 steps over a drive colon: "C:\a.txt:s" splits at index 8 into
  // "C:\a.txt" and "s". A colon at the very end does not start a stream name.
  const size_t colon = path.size() > 4 ? path.find(L':', 4) : std::wstring::npos;
  if (colon != std::wstring::npos && colon + 1 < path.size()) {
    stream = path.substr(colon + 1);
    path.erase(colon);
  }
  dir_entry_map names;
  const name_folder own = first_name_folder(*volume, record, start, names);
  // The names of its children that lie in it, by its record.
  const name_folder folder = name_folder::of_record(start, byte_span(record));
  const bool is_dir = (byte_span(record).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_DIRECTORY) != 0;
  if (!is_dir) {
    // Items store the folder as their path and add the name separately, so a file's path is cut to
    // its folder: "C:\docs\a.txt" becomes "C:\docs".
    size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) cut = path.find_last_of(L'/');
    path = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
  }
  // Named index roots become items only with this on, and the requested name may be one of them.
  if (!stream.empty()) opts.m_include_streams = 1;
  opts.m_items.clear();
  opts.m_visited.clear();
  // Marks the start as entered, so an index entry leading back to it is not descended into.
  opts.m_visited.insert(start);
  if (!names.empty())
    add_entry_items(volume, record, start, own, path, opts.m_items, opts.m_include_streams != 0, false, &opts);
  if (!stream.empty()) {
    const std::wstring wanted = lower(stream);
    listing_set kept;
    for (const listing_item& item : opts.m_items) {
      // Compares the part after the last colon without regard to case and keeps the first match.
      // Children are not read in this case, so the listing has one item or none.
      const size_t c = item.m_name.find_last_of(L':');
      if (c != std::wstring::npos && lower(item.m_name.substr(c + 1)) == wanted) {
        kept.insert(item);
        break;
      }
    }
    opts.m_items.swap(kept);
  } else {
    std::set<ulong64> children;
    // A failure here does not end the run; the start's own items are still listed.
    volume->read_directory(start, children, true);
    for (ulong64 child : children) {
      child &= ENTRY_BITS;
      if (child == start || !read_record(*volume, child, record)) continue;
      if (!add_entry_items(volume, record, child, folder, path, opts.m_items, opts.m_include_streams != 0, true, &opts))
        break;
    }
  }
  // Stored back without the stream, and for a file without its name.
  opts.m_start_path = path;
  if (opts.m_items.empty()) {
    if (opts.m_output) *opts.m_output << "no items\n" << std::endl;
    // An empty listing still succeeds when the start record has a name.
    return !names.empty();
  }
  const bool xml = opts.m_output && opts.m_xml;
  // Each listing writes its own header (CSV and default forms).
  opts.m_header_pending = true;
  if (xml) write_xml_frame_start(opts);
  // A file's items are listed as its parent directory's.
  list_directory(opts, volume, path, is_dir || own.m_any ? start : own.m_entry, opts.m_depth);
  if (xml) *opts.m_output << "</logdata>\n";
  return true;
}

bool open_listing_input(dolvern_opts& opts, CNtfs*& volume, ulong64& entry) {
  volume = nullptr;
  entry = 0;
  ulong64 parent = 0;
  std::wstring resolved;
  std::wstring path = opts.m_start_path;
  // These spellings all mean the root of the volume.
  if (path.empty() || path == L"." || path == L"/") path = L"\\";
  const bool follow = opts.m_follow_links != 0;
  bool ok;
  // The first source that is set wins: disk image files, then a drive number, then an image path,
  // and last the start path itself.
  if (!opts.m_vmdk_files.empty())
    ok = open_disk_images_and_resolve_path(volume, entry, resolved, opts.m_vmdk_files, opts.m_volume_offset, path,
                                           follow, nullptr);
  else if (opts.m_drive_number != -1)
    ok = open_drive_and_resolve_path(volume, entry, parent, resolved, uint32(opts.m_drive_number), opts.m_image_offset,
                                     path, follow, nullptr);
  else if (!opts.m_image_path.empty())
    ok = open_source_and_resolve_path(volume, entry, resolved, opts.m_image_path, opts.m_image_offset, path, follow,
                                      nullptr);
  else
    ok = open_path_and_resolve_path(volume, entry, parent, resolved, path, follow, nullptr);
  return ok && volume;
}

bool open_input_and_list(dolvern_opts& opts) {
  CNtfs* volume = nullptr;
  ulong64 entry = 0;
  const bool opened = open_listing_input(opts, volume, entry);
  // Takes ownership before the result is tested, so a volume handed back with a failure is
  // released too. run_listing only borrows the pointer.
  std::unique_ptr<CNtfs> owned(volume);
  if (!opened) return false;
  opts.m_start_entry = entry;
  return run_listing(opts, volume);
}
