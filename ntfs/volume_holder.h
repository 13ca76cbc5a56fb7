// One opened volume kept by the open-and-resolve front ends, with the
// walking context made for it on first use.
#pragma once

#include <string>

#include "util/jx_types.h"

class CNtfs;
class mft_entries_ctx;

struct volume_holder {
  CNtfs* m_volume;
  bool m_flag_a;
  bool m_flag_b;
  std::wstring m_wide;
  std::string m_narrow;  // lower-cased drive letter of the source
  byte m_scalars[16];
  bool m_flag_c;
  bool m_flag_d;
  mft_entries_ctx* m_context;
  // Deletes the walking context; set by whoever creates it (the context's
  // class lives in the walking engine).
  void (*m_context_deleter)(mft_entries_ctx*);

  volume_holder();
  ~volume_holder();
  volume_holder(const volume_holder&) = delete;
  volume_holder& operator=(const volume_holder&) = delete;
  void reset();
};
