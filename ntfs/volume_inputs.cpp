/*
 * Gathers the descriptors a volume reads from and registers them with the write guard as source
 * inputs.
 */
#include "ntfs/volume_inputs.h"

#include <vector>

#include "disk/write_guard.h"
#include "ntfs/ntfs.h"

void add_volume_inputs(write_guard& guard, const CNtfs* volume, const std::string& shown) {
  if (!volume) return;
  std::vector<int> fds;
  volume->source_descriptors(fds);
  guard.add_opened_inputs("source", fds, shown);
}
