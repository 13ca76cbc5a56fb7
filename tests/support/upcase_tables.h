// $UpCase tables made by hand for tests: ASCII letters to their capitals,
// every other unit to itself, then the units given mapped as asked.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "util/jx_types.h"
#include "util/le_bytes.h"
#include "util/name_case.h"

namespace nesk_test {

// The table's first size bytes (a whole table by default), each pair of
// upper_of a unit and what it maps to.
inline std::vector<byte> ascii_upcase_table(const std::vector<std::pair<uint32, uint32>>& upper_of = {},
                                            size_t size = name_case_fold::UPCASE_TABLE_BYTES) {
  std::vector<byte> bytes(size);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint32 unit = uint32(i / 2);
    put_le16(&bytes[i], unit >= 'a' && unit <= 'z' ? unit - 32 : unit);
  }
  for (const auto& p : upper_of)
    if (size_t(p.first) * 2 + 1 < size) put_le16(&bytes[size_t(p.first) * 2], p.second);
  return bytes;
}

}  // namespace nesk_test
