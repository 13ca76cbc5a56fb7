// The plix tab's commands: the entry choice, the options and the export.
#include "gui/whole_file.h"
#include "gui/CVormFX.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

// The command id itself is stored, so on_update_plix_entries can mark the current entry by
// comparing ids.
long CVormFX::on_plix_select_entries(FXObject*, FXSelector sel, void*) {
  if (refuse_when_busy()) return 1;
  m_plix_tab.m_choice = FXSELID(sel);
  m_plix_tab.show_report();
  return 1;
}

long CVormFX::on_update_plix_entries(FXObject* sender, FXSelector sel, void*) {
  if (!sender) return 0;
  const bool on = FXSELID(sel) == m_plix_tab.m_choice;
  sender->handle(this, FXSEL(SEL_COMMAND, on ? ID_CHECK : ID_UNCHECK), nullptr);
  return 1;
}

long CVormFX::on_plix_option(FXObject* sender, FXSelector sel, void* data) {
  const uint32 id = FXSELID(sel);
  // Picked before the busy check because a refusal needs the old value to reset the box. Any id
  // other than the first two options selects m_option_124.
  bool& flag = id == ID_PLIX_OPTION_FIRST       ? m_plix_tab.m_no_duplicates
               : id == ID_PLIX_OPTION_FIRST + 1 ? m_plix_tab.m_raw_hex
                                                : m_plix_tab.m_option_124;
  if (refuse_when_busy()) {
    // The box keeps the state the report was made with.
    if (FXCheckButton* check = dynamic_cast<FXCheckButton*>(sender)) check->setCheck(flag ? TRUE : FALSE);
    return 1;
  }
  // FOX passes the new check state as an integer in the data pointer.
  flag = reinterpret_cast<FXival>(data) != 0;
  m_plix_tab.show_report();
  return 1;
}

long CVormFX::on_plix_export(FXObject*, FXSelector sel, void*) {
  if (FXSELID(sel) != ID_PLIX_EXPORT_LAST) return 1;
  if (refuse_when_busy()) return 1;
  if (!m_plix_tab.m_report) return 1;
  // The folder is a local, so the directory used here leaves m_last_folder and the open dialogs
  // alone.
  std::string file, folder;
  if (!jx_fox::run_file_dialog(file, folder, this, false)) return 1;
  getApp()->beginWaitCursor();
  write_whole_file(this, file, m_plix_tab.text());
  getApp()->endWaitCursor();
  return 1;
}
