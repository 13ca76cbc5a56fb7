/*
 * Joins the marks of the filters that took an entry onto a text, going through the entry's takers
 * in one fixed order.
 */
#include "report/filter_marks.h"

#include "walk/filter_mark.h"

void append_filter_marks(std::string& out, const mft_entry_info& entry, const char* separator, bool first_only) {
  const filter_taker* const takers[] = {&entry.m_taken_by_wildcard, &entry.m_taken_by_dir,  &entry.m_taken_by_inode,
                                        &entry.m_taken_by_ext,      &entry.m_taken_by_name, &entry.m_taken_by_content};
  for (const filter_taker* t : takers) {
    if (!t->word) continue;
    if (!out.empty()) out += separator;
    // Built from word and item only when the taker holds no ready mark.
    if (t->mark.empty())
      append_filter_mark(out, t->word, t->item);
    else
      out.append(t->mark);
    if (first_only) return;
  }
}
