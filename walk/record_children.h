// The children of folders as the records of a source's $MFT name them, for
// the path lookup: an entry is a child of each folder its $FILE_NAMEs name
// as parent, under each of those names (DOS names included). This is how
// an exported $MFT, which has no indexes to read, gives a folder's
// children, how a volume gives the deleted children its indexes no longer
// list, and how the paths a volume's indexes do not find are looked for
// again. Each is read by the one rule for which folder a name lies in
// (parent_names_folder, ntfs/dir_tree.h), the rule of the paths the walk
// prints.
//
// The names are read in one pass over the records: each record's
// $FILE_NAMEs where the record lies in the chunk the $MFT is read in, its
// other attributes passed over by their headers, the names the entry
// parser gives (mft_entry_info::parse) and in its order. Only a record
// with an attribute list, whose names may lie in its extension records,
// or one whose attributes the parser reads on past where a sound walk of
// them ends, is parsed whole. A pass told the steps of the paths it is for
// keeps only the names that fold to one of them: what it holds is those
// names and the folders' records, however many records the source has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ntfs/path_lookup.h"
#include "util/folded_key_set.h"
#include "walk/mft_entries_ctx.h"

class record_children : public children_source {
 public:
  // Which records are children: those in use, those not in use, or all.
  enum class records { in_use, not_in_use, all };

  record_children(mft_entries_ctx& ctx, records which) : m_ctx(ctx), m_which(which) {}

  // One pass over the source's records reads the names of those kept.
  // False, nothing kept, when the $MFT gives no entry count or the run's
  // stop came during the pass (looked at every few thousand records).
  bool build();
  // The same, keeping of those records only the names that fold (fold())
  // to one of steps, the steps of the paths to be looked up: a lookup of
  // those paths meets no other. Nothing is kept for a record none of whose
  // names is one. steps are read during the pass only.
  bool build(const std::vector<std::wstring_view>& steps);

  bool each_child(const folder_place& folder, const child_visitor& take, const name_wanted& wanted,
                  cmd_params* sink) override;
  bool read_record(ulong64 entry, byte_array& record) override;
  bool has_stream(ulong64 entry, const std::wstring& stream) override;
  const name_case_fold& fold() const override { return m_ctx.m_name_fold; }

 private:
  // One name of a kept record: its parent reference, the record, where the
  // name lies in m_text.
  struct held_name {
    ulong64 m_parent = 0;
    ulong64 m_entry = 0;
    size_t m_from = 0;
    uint32 m_size = 0;
    bool m_directory = false;
    bool m_in_use = false;
  };
  // A folder's record: its sequence number and whether it is in use.
  struct folder_record {
    ulong64 m_entry = 0;
    ushort16 m_sequence = 0;
    bool m_in_use = false;
  };

  // The pass; wanted, when given, the table of steps' folded forms (the
  // only names kept).
  bool read_names(const folded_key_set* wanted, const std::vector<std::wstring_view>* steps);
  // One name of record entry kept.
  void hold(ulong64 parent, ulong64 entry, std::wstring_view name, bool directory, bool in_use);

  mft_entries_ctx& m_ctx;
  records m_which;
  std::vector<held_name> m_names;  // by parent entry, then entry
  std::wstring m_text;
  std::vector<folder_record> m_folders;  // by entry
};

// A volume's children as its indexes list them, with, in deleted mode, the
// records not in use that name its folders (record_children): a step then
// names deleted records beside a live namesake, and a deleted folder's
// deleted children.
class live_and_deleted_children : public children_source {
 public:
  live_and_deleted_children(children_source& live, children_source& deleted) : m_live(live), m_deleted(deleted) {}

  bool each_child(const folder_place& folder, const child_visitor& take, const name_wanted& wanted,
                  cmd_params* sink) override;
  bool read_record(ulong64 entry, byte_array& record) override { return m_live.read_record(entry, record); }
  bool has_stream(ulong64 entry, const std::wstring& stream) override { return m_live.has_stream(entry, stream); }
  const name_case_fold& fold() const override { return m_live.fold(); }

 private:
  children_source& m_live;
  children_source& m_deleted;
};
