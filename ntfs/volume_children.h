// A volume's folders as their indexes list them, for the path lookup: each
// child an index lists is known by the names its record holds in that
// folder (a $FILE_NAME whose parent reference names the folder by the one
// rule the walk's paths are printed by, parent_names_folder in
// ntfs/dir_tree.h; DOS names included); a name the child holds in another
// folder (a hard link there, or an older folder of that entry) never names
// it here. A reading that says which names it wants reads the records of only
// the children whose index entries carry such a name (or none that reads):
// the index tells which children may be meant, their records say what they
// are named.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/file_entry.h"
#include "ntfs/path_lookup.h"
#include "util/byte_span.h"

class CNtfs;

class volume_children : public children_source {
 public:
  // cached: each folder's children and their names are kept in the volume's
  // folder cache (CNtfs::m_dir_nodes) once read, for later lookups on it;
  // else nothing is kept and a folder's reading ends once the lookup has
  // what it asked for.
  volume_children(CNtfs& volume, bool cached) : m_v(volume), m_cached(cached) {}

  bool each_child(const folder_place& folder, const child_visitor& take, const name_wanted& wanted,
                  cmd_params* sink) override;
  bool read_record(ulong64 entry, byte_array& record) override;
  bool has_stream(ulong64 entry, const std::wstring& stream) override;
  const name_case_fold& fold() const override;

 private:
  // The children the folder's index lists, the folder left out, into
  // m_children (ascending, each once), and those of them with an index
  // entry whose name is wanted (or gives none) into m_wanted_children. A
  // folder reached by name whose record has the directory flag takes what
  // its index gives even when the index does not read whole; any other must
  // read whole. False when it gives no children.
  bool listed_children(const folder_place& folder, cmd_params* sink, const name_wanted& wanted);
  // Each name child (its record's length readable bytes) has in folder
  // handed to take; false when take asks to stop.
  bool names_in_folder(ulong64 folder, ulong64 child, const byte* record, uint32 length, const child_visitor& take,
                       bool& named);
  // The names each of children (ascending; its record read) has in folder
  // handed to take, until take asks to stop; seen, when given, sees each
  // record read. "err: " lines for the records that do not read; a child
  // whose slot holds no record is handed on by the names the folder's index
  // gives it, marked m_no_record.
  void read_names(ulong64 folder, const std::vector<ulong64>& children, const child_visitor& take, cmd_params* sink,
                  const std::function<void(ulong64, byte_span)>& seen);
  // The children of unread whose slots hold no record, by the names the
  // folder's index gives them, handed to take; false when take asks to stop.
  bool index_named_without_record(ulong64 folder, const std::vector<ulong64>& unread, const child_visitor& take);
  bool cached_children(const folder_place& folder, const child_visitor& take, cmd_params* sink);
  // The folder whose children are read: its record's sequence number and
  // use, for the rule of which folder a name lies in.
  void note_folder(ulong64 folder);
  bool in_folder(ulong64 parent, ulong64 folder) const;

  CNtfs& m_v;
  bool m_cached;
  // Reused from folder to folder.
  std::vector<ulong64> m_children;
  std::vector<ulong64> m_wanted_children;
  dir_entry_map m_names;
  // A record's $FILE_NAME attributes, as one pass over it found them.
  std::vector<attribute_view> m_name_attributes;
  file_name_value m_file_name;
  std::wstring m_name;
  ushort16 m_folder_sequence = 0;
  bool m_folder_in_use = true;
};
