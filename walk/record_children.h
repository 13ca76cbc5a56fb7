// The children of folders as the records of a source's $MFT name them, for
// the path lookup: an entry is a child of each folder its $FILE_NAMEs name
// as parent, under each of those names (DOS names included). This is how
// an exported $MFT, which has no indexes to read, gives a folder's
// children, and how a volume gives the deleted children its indexes no
// longer list. Both are read by the one rule for which folder a name lies
// in (parent_names_folder, ntfs/dir_tree.h), the rule of the paths the walk
// prints.
#pragma once

#include <string>
#include <vector>

#include "ntfs/path_lookup.h"
#include "walk/mft_entries_ctx.h"

class record_children : public children_source {
 public:
  // Which records are children: those in use, those not in use, or all.
  enum class records { in_use, not_in_use, all };

  record_children(mft_entries_ctx& ctx, records which) : m_ctx(ctx), m_which(which) {}

  // One pass over the source's records reads the names of those kept.
  // False when the $MFT gives no entry count.
  bool build();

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
