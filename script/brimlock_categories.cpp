// Ready-made sets of search targets behind the walker tab's category boxes:
// file names and extensions (131 to 142) and file signatures (143 to 149).
// Their targets carry plain kind codes, so the "All of the above" boxes can
// replace them without touching what the user typed or picked. Each is a
// target an option of the walker carries: a row of the table is a target of
// the script.
#include <vector>

#include "script/brimlock_tab.h"

namespace {

// A row for one of the tab's target maps: kind picks the map, key is the entry's key there and
// name is the text the target is made from.
struct category_target {
  uint32 kind;
  const wchar_t* name;
  const wchar_t* key;  // null: the name
};

struct category {
  uint32 id;
  std::vector<category_target> targets;
};

// The table is built on the first call and lives to the end of the program, so pointers into it
// stay valid. 140 has no row and is therefore ignored by the methods below; 142 stands for the
// whole table and is handled before a row is looked up.
const std::vector<category>& name_categories() {
  static const std::vector<category> table = {
      {131, {{TARGET_EXTENSION, L"pf", nullptr}}},
      {132, {{TARGET_EXTENSION, L"lnk", nullptr}, {TARGET_PARTIAL_NAME, L"destinations-ms", nullptr}}},
      {133, {{TARGET_FULL_NAME, L"index.dat", nullptr}}},
      {134, {{TARGET_PARTIAL_NAME, L"thumbcache", nullptr}, {TARGET_FULL_NAME, L"thumbs.db", nullptr}}},
      {135,
       {{TARGET_EXTENSION, L"doc", nullptr},
        {TARGET_EXTENSION, L"xls", nullptr},
        {TARGET_EXTENSION, L"ppt", nullptr},
        {TARGET_EXTENSION, L"docx", nullptr},
        {TARGET_EXTENSION, L"xlsx", nullptr},
        {TARGET_EXTENSION, L"pptx", nullptr},
        {TARGET_EXTENSION, L"pdf", nullptr}}},
      {136, {{TARGET_EXTENSION, L"eml", nullptr}, {TARGET_EXTENSION, L"pst", nullptr}}},
      {137,
       {{TARGET_EXTENSION, L"bmp", nullptr},
        {TARGET_EXTENSION, L"gif", nullptr},
        {TARGET_EXTENSION, L"png", nullptr},
        {TARGET_EXTENSION, L"jpg", nullptr},
        {TARGET_EXTENSION, L"jpeg", nullptr},
        {TARGET_EXTENSION, L"tiff", nullptr}}},
      {138,
       {{TARGET_EXTENSION, L"aac", nullptr},
        {TARGET_EXTENSION, L"aiff", nullptr},
        {TARGET_EXTENSION, L"amr", nullptr},
        {TARGET_EXTENSION, L"avi", nullptr},
        {TARGET_EXTENSION, L"m4a", nullptr},
        {TARGET_EXTENSION, L"m4v", nullptr},
        {TARGET_EXTENSION, L"mov", nullptr},
        {TARGET_EXTENSION, L"mp4", nullptr},
        {TARGET_EXTENSION, L"qt", nullptr},
        {TARGET_EXTENSION, L"wav", nullptr}}},
      {139,
       {{TARGET_EXTENSION, L"etl", nullptr},
        {TARGET_EXTENSION, L"evtx", nullptr},
        {TARGET_EXTENSION, L"evt", nullptr},
        {TARGET_EXTENSION, L"edb", nullptr},
        {TARGET_EXTENSION, L"sdb", nullptr},
        {TARGET_PARTIAL_NAME, L"setupapi", nullptr},
        {TARGET_FULL_NAME, L"pagefile.sys", nullptr},
        {TARGET_FULL_NAME, L"hiberfil.sys", nullptr},
        {TARGET_FULL_NAME, L"software", nullptr},
        {TARGET_FULL_NAME, L"system", nullptr},
        {TARGET_FULL_NAME, L"security", nullptr},
        {TARGET_FULL_NAME, L"bbi", nullptr},
        {TARGET_FULL_NAME, L"elam", nullptr},
        {TARGET_FULL_NAME, L"drivers", nullptr},
        {TARGET_FULL_NAME, L"components", nullptr},
        {TARGET_FULL_NAME, L"bcd-template", nullptr},
        {TARGET_FULL_NAME, L"amcache.hve", nullptr},
        {TARGET_FULL_NAME, L"ntuser.dat", nullptr},
        {TARGET_FULL_NAME, L"usrclass.dat", nullptr},
        {TARGET_PATH, L"$boot", nullptr},
        {TARGET_PATH, L"$mft", nullptr},
        {TARGET_PATH, L"$logfile", nullptr},
        {TARGET_PATH, L"$extend\\$usnjrnl:$j", L"$usnjrnl:$j"}}},
      {141,
       {{TARGET_DIRECTORY, L"\\$Recycle.Bin\\*?", L"$Recycle.Bin"},
        {TARGET_DIRECTORY, L"\\RECYCLER\\*?", L"RECYCLER"}}},
  };
  return table;
}

struct signature {
  uint32 id;
  const wchar_t* name;
  const wchar_t* key;
};

// 148 and 149 have no row: the first is ignored, the second stands for the whole array.
const signature signatures[] = {{143, L"lnk", L"lnk_sig"},
                                {144, L"evt", L"evt_sig"},
                                {145, L"hive", L"hive_sig"},
                                {146, L"sqlite", L"sqlite_sig"},
                                {147, L"mz", L"mz_sig"}};

const category* find_category(uint32 id) {
  for (const category& c : name_categories())
    if (c.id == id) return &c;
  return nullptr;
}

// For example, $extend\$usnjrnl:$j is stored under $usnjrnl:$j, and pf, whose key is null, under
// pf.
std::wstring key_of(const category_target& t) { return t.key ? t.key : t.name; }

}  // namespace

void brimlock_tab::set_file_category(uint32 id, bool checked) {
  if (id == 142) {
    target_map* const maps[] = {&m_fullname_targets, &m_ext_targets, &m_partial_targets, &m_dir_targets,
                                &m_path_targets};
    // Runs for checking as well as unchecking: the plain targets are cleared first, then checking
    // puts the whole table back.
    for (target_map* map : maps) erase_target_items_by_flag(*map, false);
    m_name_ext_search = checked;
    // emplace leaves an entry that is already under the key, so a target of the user's that was
    // kept is not overwritten.
    if (checked)
      for (const category& c : name_categories())
        for (const category_target& t : c.targets)
          map_for_kind(t.kind).emplace(key_of(t), target_item(t.name, int32(t.kind)));
    refresh_table();
    return;
  }
  const category* c = find_category(id);
  if (!c) return;
  for (const category_target& t : c->targets) {
    // Chosen for each target, as a category may mix kinds: 132 holds an extension and a partial
    // name.
    target_map& map = map_for_kind(t.kind);
    const std::wstring key = key_of(t);
    if (checked) {
      // Stored with the bare kind, without TARGET_FROM_TREE, which is what lets a later uncheck
      // remove it.
      map.emplace(key, target_item(t.name, int32(t.kind)));
    } else {
      // A target the user added under the same key stays.
      auto it = map.find(key);
      if (it != map.end() && !(it->second.m_kind & TARGET_FROM_TREE)) map.erase(it);
    }
  }
  // With one category taken away, 142 no longer holds. Checking the categories one by one does not
  // set the flag again.
  if (!checked) m_name_ext_search = false;
  refresh_table();
}

bool brimlock_tab::file_category_checked(uint32 id) const {
  if (id == 142) return m_name_ext_search;
  const category* c = find_category(id);
  if (!c) return false;
  // t.kind is used as the index, so the order here has to follow the values of the TARGET_ codes,
  // and a new kind needs its place here before a table row may use it. m_dir_targets stands in two
  // places, so two codes lead to it.
  const target_map* const by_kind[] = {&m_ext_targets,   &m_partial_targets, &m_path_targets,
                                       &m_inode_targets, &m_dir_targets,     &m_dir_inode_targets,
                                       &m_sig_targets,   &m_dir_targets,     &m_fullname_targets};
  // Judged by one of its two keys: RECYCLER alone does not show the box as checked.
  if (id == 141) return m_dir_targets.count(L"$Recycle.Bin") != 0;
  // One target present is enough, whoever added it: with pdf alone, 135 reads as checked.
  for (const category_target& t : c->targets)
    if (by_kind[t.kind]->count(key_of(t))) return true;
  return false;
}

void brimlock_tab::set_signature_category(uint32 id, bool checked) {
  if (id == 148) return;
  if (id == 149) {
    // The same exchange as for 142, on the signature map alone.
    erase_target_items_by_flag(m_sig_targets, false);
    m_sig_search = checked;
    if (checked)
      for (const signature& s : signatures) m_sig_targets.emplace(s.key, target_item(s.name, int32(TARGET_SIGNATURE)));
    refresh_table();
    return;
  }
  // An id without a row falls through the loop and changes nothing, and the table is not
  // refreshed.
  for (const signature& s : signatures) {
    if (s.id != id) continue;
    if (checked) {
      m_sig_targets.emplace(s.key, target_item(s.name, int32(TARGET_SIGNATURE)));
    } else {
      auto it = m_sig_targets.find(s.key);
      if (it != m_sig_targets.end() && !(it->second.m_kind & TARGET_FROM_TREE)) m_sig_targets.erase(it);
      // Cleared even when the entry stays because the user picked it.
      m_sig_search = false;
    }
    refresh_table();
    return;
  }
}

bool brimlock_tab::signature_category_checked(uint32 id) const {
  // The flag is the answer, not the entries: checking 143 to 147 one by one does not check this
  // box.
  if (id == 149) return m_sig_search;
  for (const signature& s : signatures)
    if (s.id == id) return m_sig_targets.count(s.key) != 0;
  return false;
}
