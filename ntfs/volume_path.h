// A path on a volume, read by one rule from whatever text gives it: a word
// or a list item of the walker, a script line, a pick in the window's tree,
// a test-driver command, the target of a junction or a symbolic link.
//
// - The separator is "/" when the text holds one, else "\"; empty steps
//   (separators in a row) are passed over.
// - A drive is a letter and ":" that stand first and are followed by the
//   separator or the end ("C:", "C:\Users"); "a:ads" is a step, not a drive.
// - The steps are the texts between separators. A step "." is the folder
//   the walk stands in and ".." takes the step before it away, in the text
//   as Windows reads them (read_dot_steps): "\e\..\d" is "\d", whatever
//   "e" is, and a ".." with no step before it climbs above the root, which
//   names nothing. A link's target is read by the same rule.
// - A step's ":" reads one way: the text before the first ":" is a name,
//   what follows up to a second ":" the name of a stream ("" for the
//   unnamed one), and what follows that its type ("$DATA"). Only the last
//   step may name a stream, and only when no entry there carries the whole
//   step as its name: a name that holds ":" (as volumes written on Linux
//   may have) is found by its whole text first.
// - The device prefixes of a shadow copy or a snapshot are no part of the
//   path on the volume (prepare_path).
//
// The lookup (ntfs/path_lookup.h) reads every path through this one reader;
// nothing else takes a path's text apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/jx_types.h"

// The layout of a path's text, read in place: nothing is copied, so a list
// of a hundred thousand paths costs no string of its own for each.
class volume_path_text {
 public:
  volume_path_text() = default;
  explicit volume_path_text(std::wstring_view text);

  std::wstring_view text() const { return m_text; }
  wchar_t separator() const { return m_separator; }
  // The path starts at the root: a separator first, or after the drive.
  bool rooted() const { return m_rooted; }
  // "C:", or empty.
  std::wstring_view drive() const { return m_text.substr(0, m_drive); }
  // Where the first step's search starts (after the drive).
  size_t first() const { return m_drive; }
  // The step at or after from: [begin, end) of the text; false when none
  // is left.
  bool step_at(size_t from, size_t& begin, size_t& end) const;
  // The last step; empty when the path has none.
  std::wstring_view last_step() const;
  // Every step, in order.
  std::vector<std::wstring> steps() const;
  // Whether a step is "." or "..".
  bool has_dot_steps() const;

 private:
  std::wstring_view m_text;
  wchar_t m_separator = L'\\';
  size_t m_drive = 0;
  bool m_rooted = false;
};

// The steps "." and ".." read: "." dropped, ".." taking the step before it
// away. False when a ".." has none before it (a climb above the root): the
// steps then name nothing.
bool read_dot_steps(std::vector<std::wstring>& steps);

// What a step's ':' splits it into (the one rule above). A step without
// ':' is a name alone (has_stream false).
struct step_parts {
  std::wstring_view m_name;
  std::wstring_view m_stream;
  std::wstring_view m_type;
  bool m_has_stream = false;
  bool m_has_type = false;
};
step_parts split_step(std::wstring_view step);

// Whether the parts name a data stream: no type, or "$DATA" (in any case).
// A step of another type ("b.txt:ads:$INDEX_ALLOCATION") names no stream a
// file has to give.
bool names_data_stream(const step_parts& parts);

// Whether text is a drive: a letter and ':'.
bool is_drive_text(std::wstring_view text);

// Where a junction's or a symbolic link's target leads, read by the same
// rule: "\??\C:\d", "C:\d" and "\d" lead to a folder of a volume (a drive
// when one is named), a relative target ("..\d", "d") from the link's
// folder, and one that starts with "\" (as "mklink /D x \d" writes it)
// from the root of the drive the path is on. "\??\Volume{...}\...",
// "\??\UNC\...", "\\server\..." and other device forms lead to another
// volume or machine (m_elsewhere).
struct link_place {
  std::wstring m_drive;  // "C:", or empty
  std::vector<std::wstring> m_steps;
  bool m_relative = false;
  bool m_elsewhere = false;
};
// False when the target is empty.
bool read_link_target(const std::wstring& target, bool relative, link_place& place);
