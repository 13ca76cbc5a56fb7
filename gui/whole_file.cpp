#include "gui/whole_file.h"

#include "util/replacement_file.h"
#include "widgets/jx_modal.h"

bool write_whole_file(FX::FXWindow* owner, const std::string& name, const std::string& bytes) {
  replacement_file out(name);
  const char* problem = nullptr;
  if (!out.is_open())
    problem = "prob opening file for writing, aborting operation\n";
  else if (!out.write(bytes) || !out.commit())
    problem = "prob writing file, aborting operation\n";
  if (problem) jx_fox::show_message(owner, "error", problem, jx_fox::message_kind::error);
  return !problem;
}
