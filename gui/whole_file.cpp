#include "gui/whole_file.h"

#include "gui/CVormFX.h"
#include "gui/guarded_output.h"
#include "report/write_guard.h"
#include "widgets/jx_modal.h"

bool write_whole_file(CVormFX* window, const std::string& name, const std::string& bytes) {
  write_guard guard;
  add_source_inputs(guard, window->m_ntfs, window->m_source_text);
  std::string why;
  if (write_new_file(guard, name, bytes, why)) return true;
  jx_fox::show_message(window, "error", "prob writing file, aborting operation\n" + why + "\n",
                       jx_fox::message_kind::error);
  return false;
}
