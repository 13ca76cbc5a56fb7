/*
 * Formats a copy's offset behind one fixed prefix.
 */
#include "report/copy_mark.h"

#include "util/number_text.h"

std::string record_copy_mark(ulong64 copy, bool hex) {
  std::string mark = "filerecord copy: ";
  // Both branches append; decimal 4096 ends "copy: 4096".
  if (hex)
    append_hex_field(mark, copy, 0, "0x");
  else
    mark += std::to_string(copy);
  return mark;
}
