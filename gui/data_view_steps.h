// Where each navigation step of an attribute viewer goes: the offset of the
// first byte to show and how many bytes to read, from the current offset,
// the data size, the row size and the rows that fit.
#pragma once

#include "util/jx_types.h"

enum class view_move { start, end, page_forward, page_back, row_forward, row_back };

struct view_target {
  ulong64 offset;
  ulong64 count;
};

// With b = bytes per row, page = rows * b, S = size and cur = current:
//   start         (0, page)
//   end           (S - page, page), or (0, page) when S <= page
//   page forward  from at or past the end: the last row (S - b, b); else
//                 (cur + page, page) while more than a page follows, else
//                 (cur, S - cur): the last page stays
//   page back     from at or past the end: the last row; else
//                 (cur - page, page), or (0, page) inside the first page
//   row forward   from at or past the end: the last row; else
//                 (cur + b, page) while more than a row follows, else
//                 (cur, S - cur)
//   row back      from at or past the end: the last row; else
//                 (cur - b, page) while a page follows cur, else
//                 (cur - b, S - cur + b); inside the first row from 0
// The last row starts at 0 when S < b. False when rows or b is 0.
bool view_step_target(view_move move, ulong64 current, ulong64 size, uint32 bytes_per_row, uint32 rows,
                      view_target& out);

// A move by count bytes from current (count < 0 backwards, stopping at 0),
// count bytes long, kept at size - |count| when it would pass the end.
// False for a count of 0.
bool view_step_by(ulong64 current, ulong64 size, long64 count, view_target& out);
