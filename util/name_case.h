// Names compared without regard to case the way NTFS compares them: each
// UTF-16 unit stands for the unit a table maps it to. The table is a
// volume's own $UpCase when one is given and sound, else the built-in one,
// Unicode's simple case folding of the basic multilingual plane. Characters
// beyond that plane are compared as they are (NTFS maps code units, and
// leaves surrogates alone).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "util/byte_span.h"
#include "util/jx_types.h"

class name_case_fold {
 public:
  // The size of an $UpCase table: one little-endian unit for each of the
  // 65536 units.
  static const size_t UPCASE_TABLE_BYTES = 0x20000;

  // Takes a volume's $UpCase bytes. False, the folding left as it was, when
  // they are not exactly one table or when a unit below 0x80 does not map
  // to its ASCII capital (as no sound table does).
  name_case_fold();
  // Copies share the table (a move is a copy: the units stay held).
  name_case_fold(const name_case_fold&) = default;
  name_case_fold& operator=(const name_case_fold&) = default;

  bool use_volume_table(byte_span table);
  // Back to the built-in folding.
  void use_builtin();
  bool from_volume() const { return m_volume != nullptr; }

  // Every character of every name compared goes through here: the table's
  // units are read straight.
  wchar_t fold(wchar_t c) const { return c < 0 || c > 0xFFFF ? c : wchar_t(m_units[size_t(c)]); }
  std::wstring folded(std::wstring text) const;
  // The one comparison of names: a and b are one name under this folding.
  bool same(const std::wstring& a, const std::wstring& b) const;

 private:
  // Shared by the copies: the volume's table is read once.
  std::shared_ptr<const std::vector<ushort16>> m_volume;
  const ushort16* m_units;  // the volume's table, or the built-in one
};

// The built-in folding of one character (Unicode's simple case folding,
// basic multilingual plane; anything else is returned as it is).
wchar_t simple_case_fold(wchar_t c);
