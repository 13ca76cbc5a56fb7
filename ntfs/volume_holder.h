// One opened volume kept by the open-and-resolve front ends, with the
// walking context made for it on first use.
#pragma once

#include <memory>
#include <string>

#include "util/jx_types.h"

class CNtfs;
class cmd_params;

struct volume_holder {
  std::unique_ptr<CNtfs> m_volume;
  bool m_flag_a;
  bool m_flag_b;
  std::wstring m_wide;
  std::string m_narrow;  // lower-cased drive letter of the source
  byte m_scalars[16];
  bool m_flag_c;
  bool m_flag_d;
  // The walking context made over m_volume (get_walk_context); owned and
  // deleted through the options record's virtual destructor, so this layer
  // needs nothing of the walking engine.
  cmd_params* m_context;

  volume_holder();
  // The walking context goes first (it refers to the volume), then the volume.
  ~volume_holder();
  volume_holder(const volume_holder&) = delete;
  volume_holder& operator=(const volume_holder&) = delete;
  // Releases the context and the volume and returns every member to its
  // empty value.
  void reset();

  // Resets the holder, then opens source (open_volume_by_name with kind and
  // offset) unless active already points to another holder with an open
  // volume; on success active points to this holder.
  bool open_exclusive(const std::string& source, volume_holder*& active, int32 kind, ulong64 volume_offset);
  // Closes any open volume and opens source (automatic kind, offset 0);
  // m_narrow becomes its first character, lower-cased (emptied on failure).
  bool open(const std::string& source);
  // True for an empty path, else when its first character, lower-cased, is
  // the holder's drive letter.
  bool is_on_drive(const std::string& path) const;

 private:
  void release_context();
};
