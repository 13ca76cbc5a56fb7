/*
 * Writes a byte string to a new file under a write guard and shows the reason in a box when that
 * fails.
 */
#include "gui/whole_file.h"

#include "gui/CVormFX.h"
#include "ntfs/volume_inputs.h"
#include "disk/write_guard.h"
#include "widgets/jx_modal.h"

bool write_whole_file(CVormFX* window, const std::string& name, const std::string& bytes) {
  write_guard guard;
  // The guard must know the open source before write_new_file consults it.
  add_volume_inputs(guard, window->m_ntfs, window->m_source_text);
  std::string why;
  if (write_new_file(name, bytes, guard, name, why)) return true;
  jx_fox::show_message(window, "error", "prob writing file, aborting operation\n" + why + "\n",
                       jx_fox::message_kind::error);
  return false;
}
