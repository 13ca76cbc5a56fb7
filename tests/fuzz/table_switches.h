// The table writers' switches a fuzz target reads from one byte.
#pragma once

#include <cstdint>

#include "util/cmd_params.h"

// Bits 0 to 5 of switches: no-whitespace, padded fields, hex numbers,
// multi-line form, CSV output, a newline after each row.
inline void set_table_switches(cmd_params& params, uint8_t switches) {
  params.m_no_whitespace = switches & 1;
  params.m_pad_fields = switches & 2;
  params.m_hex_numbers = switches & 4;
  params.m_multiline = switches & 8;
  params.m_csv = switches & 16;
  params.m_row_newline = switches & 32;
}
