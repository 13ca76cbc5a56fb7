/*
 * Keeps one open volume together with the context that refers to it. Opening releases the context
 * first and the old volume second, so the context does not outlive what it points to. A failed
 * open leaves the holder without a volume.
 */
#include "ntfs/volume_holder.h"

#include <cctype>
#include <cstring>

#include "ntfs/ntfs.h"
#include "ntfs/open_resolve.h"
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

bool volume_holder::open_exclusive(const std::string& source, volume_holder*& active, int32 kind,
                                   ulong64 volume_offset) {
  reset();
  // reset has already run here, so a refusal still leaves this holder closed.
  if (active && active != this && active->m_volume) return false;
  CNtfs* volume = nullptr;
  if (!open_volume_by_name(volume, source, kind, volume_offset)) {
    // Frees whatever the failed open left in the pointer; delete accepts null.
    delete volume;
    return false;
  }
  m_volume.reset(volume);
  active = this;
  return true;
}

bool volume_holder::open(const std::string& source) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  m_narrow = source.empty() ? std::string() : std::string(1, char(std::tolower((unsigned char)source[0])));
  release_context();
  m_volume.reset();
  CNtfs* volume = nullptr;
  if (!open_volume_by_name(volume, source, 255, 0)) {
    delete volume;
    m_narrow.clear();
    return false;
  }
  m_volume.reset(volume);
  return true;
}

bool volume_holder::is_on_drive(const std::string& path) const {
  if (path.empty()) return true;
  return !m_narrow.empty() && char(std::tolower((unsigned char)path[0])) == m_narrow[0];
}
