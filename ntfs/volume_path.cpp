/*
 * Takes a path's text apart into a drive and steps without asking whether anything exists there.
 * The constructor settles separator, drive and root once; step_at then walks the text for steps
 * and has_dot_steps. Dot steps are resolved afterwards, on the list. Link targets have their own
 * splitter, which knows only the backslash and leaves dot steps in place.
 */
#include "ntfs/volume_path.h"

#include <cwctype>

#include "util/text_case.h"

namespace {

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool starts_with(std::wstring_view text, std::wstring_view head) {
  return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

// Whether text starts with head, letters in any case.
bool starts_with_folded(std::wstring_view text, const wchar_t* head) {
  // Only the text is lowered, so head has to be given in lower case.
  const std::wstring_view h(head);
  if (text.size() < h.size()) return false;
  std::wstring lower(text.substr(0, h.size()));
  to_lower_w(lower);
  return lower == h;
}

}  // namespace

bool is_drive_text(std::wstring_view text) { return text.size() == 2 && is_letter(text[0]) && text[1] == L':'; }

volume_path_text::volume_path_text(std::wstring_view text) : m_text(text) {
  m_separator = text.find(L'/') != std::wstring_view::npos ? L'/' : L'\\';
  // The character after the colon must be the separator already chosen: "C:\a/b" holds a "/", so
  // it has no drive and its first step is "C:\a".
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == L':' && (text.size() == 2 || text[2] == m_separator))
    m_drive = 2;
  // "C:" alone counts as rooted, while an empty text does not.
  m_rooted = m_drive < text.size() ? text[m_drive] == m_separator : m_drive > 0;
}

bool volume_path_text::step_at(size_t from, size_t& begin, size_t& end) const {
  begin = m_text.find_first_not_of(m_separator, std::max(from, m_drive));
  if (begin == std::wstring_view::npos) return false;
  end = m_text.find(m_separator, begin);
  if (end == std::wstring_view::npos) end = m_text.size();
  return true;
}

std::wstring_view volume_path_text::last_step() const {
  const size_t end = m_text.find_last_not_of(m_separator);
  // For "C:\" the last character that is no separator is the colon at 1, below m_drive 2, so there
  // is no step.
  if (end == std::wstring_view::npos || end < m_drive) return std::wstring_view();
  const size_t before = m_text.find_last_of(m_separator, end);
  const size_t begin = before == std::wstring_view::npos ? m_drive : before + 1;
  return m_text.substr(begin, end + 1 - begin);
}

std::vector<std::wstring> volume_path_text::steps() const {
  std::vector<std::wstring> out;
  size_t begin = 0, end = 0;
  for (size_t from = first(); step_at(from, begin, end); from = end)
    out.emplace_back(m_text.substr(begin, end - begin));
  return out;
}

bool volume_path_text::has_dot_steps() const {
  size_t begin = 0, end = 0;
  for (size_t from = first(); step_at(from, begin, end); from = end) {
    const std::wstring_view step = m_text.substr(begin, end - begin);
    if (step == L"." || step == L"..") return true;
  }
  return false;
}

bool read_dot_steps(std::vector<std::wstring>& steps) {
  size_t kept = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == L".") continue;
    if (steps[i] == L"..") {
      // The list may be partly rewritten by now, so a caller must not use it after false.
      if (kept == 0) return false;
      --kept;
      continue;
    }
    // Kept steps move down in place: for "a", "..", "b" the ".." takes kept back to 0 and "b"
    // lands in slot 0. The test avoids moving a string onto itself.
    if (kept != i) steps[kept] = std::move(steps[i]);
    ++kept;
  }
  steps.resize(kept);
  return true;
}

// The parts are views into step's text, which must outlive them. "b:ads:$DATA" gives "b", "ads"
// and "$DATA"; a third colon and what follows it stay in the type.
step_parts split_step(std::wstring_view step) {
  step_parts parts;
  const size_t colon = step.find(L':');
  parts.m_name = step.substr(0, colon);
  if (colon == std::wstring_view::npos) return parts;
  parts.m_has_stream = true;
  const std::wstring_view rest = step.substr(colon + 1);
  const size_t second = rest.find(L':');
  parts.m_stream = rest.substr(0, second);
  if (second != std::wstring_view::npos) {
    parts.m_has_type = true;
    parts.m_type = rest.substr(second + 1);
  }
  return parts;
}

bool names_data_stream(const step_parts& parts) {
  static const std::wstring_view data = L"$DATA";
  if (!parts.m_has_type) return true;
  if (parts.m_type.size() != data.size()) return false;
  for (size_t i = 0; i < data.size(); ++i)
    if (std::towupper(parts.m_type[i]) != wint_t(data[i])) return false;
  return true;
}

bool read_link_target(const std::wstring& target, bool relative, link_place& place) {
  place = link_place();
  if (target.empty()) return false;
  std::wstring_view t(target);
  // A relative target that starts at a root is read as one that names no
  // drive: from the root of the path's own.
  if (relative && t[0] == L'\\') relative = false;
  place.m_relative = relative;
  if (!relative) {
    // The object-manager and long-path prefixes name what follows.
    if (starts_with(t, L"\\??\\") || starts_with(t, L"\\\\?\\") || starts_with(t, L"\\\\.\\")) t.remove_prefix(4);
    if (t.size() >= 2 && is_letter(t[0]) && t[1] == L':' && (t.size() == 2 || t[2] == L'\\')) {
      place.m_drive.assign(t.substr(0, 2));
      t.remove_prefix(2);
    } else if (starts_with(t, L"\\\\") || starts_with_folded(t, L"unc\\") || starts_with_folded(t, L"volume{") ||
               starts_with_folded(t, L"globalroot\\") || (!t.empty() && t[0] != L'\\')) {
      // A share, another volume by its name, a device: not this volume's
      // folders.
      place.m_elsewhere = true;
      return true;
    }
  }
  size_t from = 0;
  while (from <= t.size()) {
    size_t to = t.find(L'\\', from);
    if (to == std::wstring_view::npos) to = t.size();
    if (to > from) place.m_steps.emplace_back(t.substr(from, to - from));
    from = to + 1;
  }
  return true;
}
