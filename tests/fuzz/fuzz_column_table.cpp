// Random column definitions, options and typed cells (texts and bytes as
// they come from disk) through the column table's setters and writers: no
// crash, no overrun, no unbounded output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/column_table.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/table_switches.h"

namespace {

// Flags with a few whole-word values the writer compares against.
uint32_t flags_of(fuzz_input& in) {
  // Selector values 4 and 5 both reach the default, so a third of the residues draw a full random
  // word: a byte of 9 gives 9 % 6 = 3 and 0x400000, a byte of 10 gives 4 and reads u32.
  switch (in.u8() % 6) {
    case 0:
      return 0;
    case 1:
      return 0x4000;
    case 2:
      return 0x10000;
    case 3:
      return 0x400000;
    default:
      return in.u32();
  }
}

// Changes only a to z, by subtracting 32 ('a' 97 becomes 'A' 65), so the result does not depend on
// the locale. It serves as both text callbacks of set_by_definition.
void to_upper_hex(std::string& out, const std::string& in) {
  out = in;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  cmd_params params(0, false);
  // One byte drives several choices: all of it goes to set_table_switches, bits 64 and 128 are
  // tested here, and bits 1 and 2 are used again for the titles at the end.
  const uint8_t switches = in.u8();
  set_table_switches(params, switches);
  params.m_header_pending = switches & 64;
  if (switches & 128) {
    params.m_row_sink_on = true;
    params.m_row_sink = reinterpret_cast<row_sink*>(&params);
  }
  params.m_sep_char = char(in.u8());
  params.m_sep_replacement = char(in.u8());
  params.m_separator = in.text(48);
  if (in.u8() & 1) params.m_date_time_format.parse("dd/mm/yyyy", "hh:mm:ss.xxxxxxx", false);

  const size_t columns = in.u8() % 12;
  for (size_t k = 0; k < columns; ++k) {
    // 255 draws a full 64-bit width; other values fold into 0 to 119, so 254 gives 14.
    const uint8_t w = in.u8();
    // Mostly narrow columns; now and then one far wider than any row.
    const ulong64 width = w == 255 ? in.u64() : w % 120;
    params.m_columns.emplace_back(in.text(48), width, uint16_t(in.u8() % 40), in.u32());
  }

  std::ostringstream out;
  const int rows = 1 + in.u8() % 4;
  for (int r = 0; r < rows && !in.done(); ++r) {
    column_row row(int(in.u8() % 20), in.u8() & 1, flags_of(in));
    const int cells = row.m_count + 2;
    for (int c = 0; c < cells && !in.done(); ++c) {
      // Runs from -1 to cells - 1, so the setters also get indexes below zero and at or past
      // m_count: a count of 3 gives cells = 5 and indexes -1 to 4. Indexes can repeat, so some
      // cells are set twice and others not at all.
      const int i = int(in.u8() % (cells + 1)) - 1;
      const uint16_t type = uint16_t(in.u8() % 36);
      const uint32_t flags = flags_of(in);
      switch (in.u8() % 11) {
        case 0:
          row.set_number(i, in.u64(), type, flags);
          break;
        case 1:
          row.set_text(i, in.text(48), type, flags);
          break;
        case 2: {
          const std::string t = in.text(48);
          std::wstring w;
          // Joins byte pairs low byte first, so 41 00 becomes 0x0041; an odd last byte is dropped.
          // The uint8_t casts keep bytes from 0x80 up from sign-extending into the other half.
          for (size_t k = 0; k + 1 < t.size(); k += 2) w += wchar_t(uint8_t(t[k]) | (uint8_t(t[k + 1]) << 8));
          row.set_wtext(i, w, type, flags);
          break;
        }
        case 3: {
          std::ostringstream s;
          s << in.text(48);
          row.set_from_stream(i, s, type, flags);
          break;
        }
        case 4: {
          const ulong64 bits = in.u64();
          double d;
          // Copying the raw bits lets NaN, infinities and denormals reach the setter.
          std::memcpy(&d, &bits, sizeof d);
          row.set_double(i, d, type, flags);
          break;
        }
        case 5: {
          date_time_format spec;
          row.set_time_text(i, in.u64(), type, flags, (flags & 1) ? &spec : nullptr);
          break;
        }
        case 6: {
          const std::string t = in.text(48);
          row.set_bytes(i, byte_array(t.data(), t.size()), type, flags);
          break;
        }
        case 7: {
          const std::string t = in.text(48);
          // Empty text goes in as a null pointer with length 0.
          row.set_chars(i, t.empty() ? nullptr : t.data(), uint32_t(t.size()), type, flags);
          break;
        }
        case 8: {
          std::set<ulong64> values;
          const int n = in.u8() % 4;
          // Equal values collapse, so the set can hold fewer than n.
          for (int k = 0; k < n; ++k) values.insert(in.u64());
          row.set_list(i, values, type, flags);
          break;
        }
        case 9:
          row.set_string(i, in.text(48), flags);
          break;
        default:
          row.set_by_definition(i, in.text(48), params.m_columns, nullptr, to_upper_hex, to_upper_hex);
          break;
      }
    }
    if (in.u8() % 8 == 0)
      write_column_row_multiline(out, row, params);
    else
      write_column_row(out, row, params);
  }
  // Titles are written even when no row was, and after the rows in the same stream.
  write_column_titles(out, params.m_columns, params.m_separator, switches & 2, switches & 1);
  return 0;
}
