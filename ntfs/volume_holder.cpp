#include "ntfs/volume_holder.h"

#include <cstring>

#include "ntfs/ntfs.h"
#include "util/cmd_params.h"

volume_holder::volume_holder() : m_context(nullptr) { reset(); }

volume_holder::~volume_holder() {
  release_context();
  m_volume.reset();
}

void volume_holder::release_context() {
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
