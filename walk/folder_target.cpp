/*
 * Tests whether the folders climbed from a name's parent lie at or below a target folder. A target
 * known by entry is sought among the entry numbers passed; the others are compared by folded names
 * from the root down. Lists are tried in order, and the first target that holds decides.
 */
#include "walk/folder_target.h"

#include <algorithm>

#include "ntfs/dir_tree.h"
#include "ntfs/volume_path.h"
#include "util/name_case.h"

void parent_climb::clear() {
  m_names.clear();
  m_entries.clear();
  m_reached = false;
}

bool shows_in_path(const std::wstring& name) { return !name.empty() && name != L"."; }

bool folder_target_holds(const folder_target& target, const parent_climb& climb, const name_case_fold& fold) {
  if (target.m_by_entry) {
    // Depth 0 looks at the parent alone.
    const size_t levels = std::min<size_t>(climb.m_entries.size(), size_t(target.m_depth) + 1);
    for (size_t k = 0; k < levels; ++k)
      if (climb.m_entries[k] == target.m_entry) return true;
    return false;
  }
  if (!climb.m_reached) return false;
  size_t shown = 0;
  for (const std::wstring& name : climb.m_names)
    if (shows_in_path(name)) ++shown;
  const size_t pieces = target.m_pieces.size();
  // With pieces a, b and depth 1, a climb showing a, b, c passes (3 - 2 = 1) and a, b, c, d does
  // not.
  if (shown < pieces || shown - pieces > target.m_depth) return false;
  // The names from the root down against the target's.
  size_t i = 0;
  // No end test is needed: at least as many names show as there are pieces.
  for (auto it = climb.m_names.rbegin(); i < pieces; ++it) {
    if (!shows_in_path(*it)) continue;
    if (fold_name(fold, *it) != target.m_pieces[i]) return false;
    ++i;
  }
  return true;
}

uint32 first_folder_target_holding(const std::vector<folder_target>& targets, const parent_climb& climb,
                                   const name_case_fold& fold) {
  for (size_t i = 0; i < targets.size(); ++i)
    if (folder_target_holds(targets[i], climb, fold)) return uint32(i + 1);
  return 0;
}

bool any_folder_target_holds(const std::vector<folder_target>& targets, const parent_climb& climb,
                             const name_case_fold& fold) {
  return first_folder_target_holding(targets, climb, fold) != 0;
}

void folded_path_pieces(const std::wstring& path, std::vector<std::string>& pieces, const name_case_fold& fold) {
  pieces.clear();
  for (const std::wstring& step : volume_path_text(path).steps())
    if (shows_in_path(step)) pieces.push_back(fold_name(fold, step));
}
