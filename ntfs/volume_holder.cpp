#include "ntfs/volume_holder.h"

#include <cstring>

#include "ntfs/ntfs.h"
// The context is deleted through its virtual destructor, so nothing of the
// walking engine's library is linked from here (the vptr check, which would
// need the class's type information, is left out for that call).
#include "walk/mft_entries_ctx.h"

volume_holder::volume_holder() : m_context(nullptr) { reset(); }

volume_holder::~volume_holder() {
  release_context();
  m_volume.reset();
}

__attribute__((no_sanitize("vptr"))) void volume_holder::release_context() {
  delete m_context;
  m_context = nullptr;
}

void volume_holder::reset() {
  release_context();
  m_volume.reset();
  m_flag_a = false;
  m_flag_b = true;
  m_wide.clear();
  m_narrow.clear();
  std::memset(m_scalars, 0, sizeof m_scalars);
  m_flag_c = false;
  m_flag_d = false;
}
