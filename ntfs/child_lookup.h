// The child lookup of a path step: a step names a child of a folder by a
// name the child has in that folder, a $FILE_NAME whose parent reference is
// the folder. A name the child holds in another folder (a hard link there,
// under that folder's name) never names it here. Every lookup of a path
// asks this: one path, a list of paths, a relative walk from a folder and
// the tree of an exported $MFT.
#pragma once

#include <string>
#include <vector>

#include "ntfs/file_entry.h"
#include "util/jx_types.h"

class CNtfs;
class name_case_fold;

// Whether an entry's name held under parent reference parent (48-bit entry,
// the sequence number above it) is a name it has in folder (an entry
// number, the sequence number ignored as the folder's index listed it).
bool name_in_folder(ulong64 parent, ulong64 folder);
// The lookup keys (fold_name under fold) of the names among names (an
// entry's long names, as CNtfs::collect_file_names gives them) that it has
// in folder, into keys (emptied first).
void child_keys_in_folder(const dir_entry_map& names, ulong64 folder, const name_case_fold& fold,
                          std::vector<std::string>& keys);
// The lookup keys child_keys_in_folder gives for the long names
// CNtfs::collect_file_names collects of child from its record (length
// readable bytes); a record without an attribute list is read in place,
// names (scratch room) filled only for one with it. False when the entry has
// no long name.
bool record_child_keys(CNtfs& v, ulong64 child, const byte* record, uint32 length, ulong64 folder,
                       const name_case_fold& fold, dir_entry_map& names, std::vector<std::string>& keys);
// Whether one of the names among names that the entry has in folder is
// step, as fold compares names.
bool child_has_name(const dir_entry_map& names, ulong64 folder, const name_case_fold& fold, const std::wstring& step);
