// The live entries each folder holds by their own records: an entry in use
// lies in every folder one of its $FILE_NAMEs names as parent (by the one
// rule for which folder a name lies in, parent_names_folder in
// ntfs/dir_tree.h), whether or not the folder's index lists it. A driver
// may leave a live child out of its folder's index; the tree lists such a
// child beside the index's entries, as the walk and fls do, and this is
// where it learns of it: the index cannot say what it omits.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "util/jx_types.h"

class CNtfs;

class records_by_folder {
 public:
  // One pass over the volume's records: each record in use that is not an
  // extension record, by the parent references of its $FILE_NAMEs (those
  // of its extension records too), and each folder's record, by its
  // sequence number and use. total becomes the record count and one (the
  // sorting at the end), current counts the records read. The pass stops before its next span of
  // records once *running turns false: false then, and nothing is kept.
  bool build(CNtfs& volume, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
             const std::atomic<bool>* running);
  // The same on the caller's thread, to its end.
  bool build(CNtfs& volume);
  void clear();
  // Whether a whole pass over the open volume is held.
  bool built() const { return m_built; }
  // The entries in use whose records place a name in folder (48-bit
  // entry), ascending, each once, the folder itself left out; none before
  // a pass.
  void children_of(ulong64 folder, std::vector<ulong64>& out) const;
  // Pairs held: one for each folder and child in it.
  size_t size() const { return m_links.size(); }

 private:
  // (folder, child), 48-bit entries, by folder then child.
  std::vector<std::pair<ulong64, ulong64>> m_links;
  bool m_built = false;
};

// Of the children records places in folder, those not among listed (the
// entry numbers the folder's valid index entries name, in any order),
// ascending.
void omitted_children(const records_by_folder& records, ulong64 folder, std::vector<ulong64> listed,
                      std::vector<ulong64>& out);

// The status line's words: the children the index of the folder at path
// omits (their numbers, the first few), listed from their records.
std::string omitted_children_text(const std::string& path, const std::vector<ulong64>& omitted);
// The status line's words when the reading of the records was stopped.
extern const char* const records_unread_text;
