/*
 * Computes which offset and how many bytes to show next, without touching a widget or reading
 * data. The caller keeps the position and passes it in anew for each move. One function moves by
 * rows and pages, the other by a signed byte count, and out is written only when they return true.
 */
#include "gui/data_view_steps.h"

namespace {

// Multiplies without passing 2^64 - 1.
ulong64 saturated_product(ulong64 a, ulong64 b) { return b && a > ~0ull / b ? ~0ull : a * b; }

}  // namespace

bool view_step_target(view_move move, ulong64 current, ulong64 size, uint32 bytes_per_row, uint32 rows,
                      view_target& out) {
  if (rows == 0 || bytes_per_row == 0) return false;
  const ulong64 b = bytes_per_row;
  const ulong64 page = saturated_product(rows, b);
  const ulong64 cur = current, S = size;
  // Counted back from the end, not aligned to a row: 100 bytes at 16 a row give offset 84.
  const view_target last_row = {S > b ? S - b : 0, b};
  switch (move) {
    case view_move::start:
      out = {0, page};
      return true;
    case view_move::end:
      out = {S > page ? S - page : 0, page};
      return true;
    case view_move::page_forward:
      if (cur >= S)
        out = last_row;
      else if (S - cur > page)
        out = {cur + page, page};
      else
        out = {cur, S - cur};
      return true;
    case view_move::page_back:
      if (cur >= S)
        out = last_row;
      else
        out = {cur > page ? cur - page : 0, page};
      return true;
    case view_move::row_forward:
      if (cur >= S)
        out = last_row;
      else if (S - cur > b)
        out = {cur + b, page};
      else
        out = {cur, S - cur};
      return true;
    case view_move::row_back:
      if (cur >= S)
        out = last_row;
      else if (cur < b)
        out = {0, S - cur >= page ? page : S};
      else
        out = {cur - b, S - cur >= page ? page : S - cur + b};
      return true;
  }
  return false;
}

bool view_step_by(ulong64 current, ulong64 size, long64 count, view_target& out) {
  if (count == 0) return false;
  // Negating after the cast is defined even for the most negative count, where -count would
  // overflow.
  const ulong64 length = count < 0 ? 0 - ulong64(count) : ulong64(count);
  ulong64 offset;
  if (count < 0)
    offset = current > length ? current - length : 0;
  else
    offset = current > ~0ull - length ? ~0ull : current + length;
  // The first test keeps size - offset from wrapping. At 950 of 1000, a move by 100 gives 1050 and
  // is pulled back to 900.
  if (offset > size || size - offset < length) offset = size > length ? size - length : 0;
  out = {offset, length};
  return true;
}
