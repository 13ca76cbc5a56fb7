// Lines written a cell at a time against the same cells set in a
// column_row: random options, columns and cell kinds, the two lines must be
// the same bytes (a difference stops the run).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/row_writer.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/table_switches.h"

namespace {

// Times near each other, zero or any value.
uint64_t time_of(fuzz_input& in) {
  switch (in.u8() % 4) {
    case 0:
      return 0;
    case 1:
      return 132223104000000000ull + in.u8() * 10000000ull;
    case 2:
      return 132223104000000000ull;
    default:
      return in.u64();
  }
}

const uint16_t k_integer_types[] = {CELL_U8, CELL_U16, CELL_UINT, CELL_U32, CELL_U64};

uint32 default_flags_of(fuzz_input& in) {
  switch (in.u8() % 6) {
    case 0:
    case 1:
      return 0;
    case 2:
      return CELL_QUOTED;
    case 3:
      return CELL_MARK_NEWLINES;
    case 4:
      return CELL_TIME_LIST;
    default:
      return uint32(in.u64());
  }
}

// A cell's own flags: mostly none, a row sink's slot, the extension mark
// or decimal, now and then any.
uint32 cell_flags_of(fuzz_input& in) {
  switch (in.u8() % 8) {
    case 0:
    case 1:
    case 2:
      return 0;
    case 3:
      return in.u8();
    case 4:
      return CELL_EXTENSION;
    case 5:
      return CELL_DECIMAL | (in.u8() & 3);
    case 6:
      return default_flags_of(in);
    default:
      return uint32(in.u64());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  cmd_params params(0, false);
  const uint8_t switches = in.u8();
  set_table_switches(params, switches);
  params.m_header_pending = false;
  params.m_sep_char = (switches & 64) ? char(in.u8()) : 0;
  params.m_separator = in.text(40);
  // A one-character separator of a padded table mostly has blanks around
  // it, as the walker's " | " does: its quoted cells take them in.
  if (params.m_separator.size() == 1 && params.m_pad_fields) params.m_separator = " " + params.m_separator + " ";
  if (switches & 128) params.m_date_time_format.parse("dd/mm/yyyy", "hh:mm:ss.xxxxxxx", false);

  const size_t columns = in.u8() % 24;
  for (size_t k = 0; k < columns; ++k) {
    const uint8_t w = in.u8();
    const ulong64 width = w == 255 ? in.u64() : w % 40;
    params.m_columns.emplace_back(in.text(40), width, uint16_t(in.u8() % 32), 0);
  }

  const int rows = 1 + in.u8() % 4;
  for (int r = 0; r < rows && !in.done(); ++r) {
    const uint32 defaults = default_flags_of(in);
    // Mostly the table's columns; now and then a row of another count.
    const size_t count = (in.u8() & 7) ? columns : in.u8() % 28;
    column_row row;
    row.reset(int(count), true, defaults);
    row_writer_state& state = writer_state();
    state.line.clear();
    row_writer streamed(state, params);
    streamed.begin(defaults, count);
    // The same cells both ways; the column of the row follows what each
    // cell takes.
    int at = 0;
    const int calls = in.u8() % 30;
    for (int c = 0; c < calls && !in.done(); ++c) {
      switch (in.u8() % 4) {
        case 0: {
          const uint16_t type = k_integer_types[in.u8() % 5];
          const uint32 flags = cell_flags_of(in);
          const ulong64 v = in.u64();
          row.set_number(at, v, type, flags);
          streamed.number(v, type, flags);
          at += 1;
          break;
        }
        case 1: {
          const uint32 flags = cell_flags_of(in);
          const std::string t = in.text(40);
          row.set_text(at, t, CELL_TEXT, flags);
          streamed.text(t, flags);
          at += 1;
          break;
        }
        case 2: {
          uint16_t type = uint16_t(12 + in.u8() % 15);
          if (type == CELL_HEX64) type = CELL_FILETIME;
          const uint32 flags = cell_flags_of(in);
          const ulong64 v = time_of(in);
          at += row.set_number(at, v, type, flags) == 2 ? 2 : 1;
          streamed.time(v, type, flags);
          break;
        }
        default: {
          // Mostly the FILETIME types a walk writes, now and then any time type.
          const uint8_t pick = in.u8();
          uint16_t type = (pick & 1) ? CELL_FILETIME : CELL_FILETIME_SPLIT;
          if (pick >= 0xC0) type = uint16_t(pick % 15 + 12 == CELL_HEX64 ? CELL_UNIX : pick % 15 + 12);
          ulong64 values[4];
          values[0] = time_of(in);
          for (int k = 1; k < 4; ++k) values[k] = (in.u8() & 3) ? values[0] : time_of(in);
          for (ulong64 v : values) at += row.set_number(at, v, type, 0) == 2 ? 2 : 1;
          streamed.times(values, type);
          break;
        }
      }
    }
    streamed.end();
    const std::string line(state.line.data(), state.line.size());
    state.line.clear();
    row_writer(state, params).write(row);
    const std::string expected(state.line.data(), state.line.size());
    if (line != expected) {
      std::fprintf(stderr, "streamed line differs:\n[%s]\n[%s]\n", line.c_str(), expected.c_str());
      std::abort();
    }
  }
  return 0;
}
