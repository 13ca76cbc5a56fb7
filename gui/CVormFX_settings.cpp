// The Data Format menu: output format, date pattern and time resolution.
#include "gui/CVormFX.h"
#include "gui/display_settings.h"

using namespace FX;

namespace {

// Answers FOX's update query for one radio entry: radio_checked weighs the entry's own id against
// the stored one and the group's bounds, and the result goes back to the sender as a check or
// uncheck command.
long answer_radio(FXObject* sender, FXSelector sel, int stored, int first, int last) {
  if (!sender) return 1;
  const bool on = nesk_gui::radio_checked(FXSELID(sel), stored, first, last);
  sender->handle(nullptr, FXSEL(SEL_COMMAND, on ? FXWindow::ID_CHECK : FXWindow::ID_UNCHECK), nullptr);
  return 1;
}

}  // namespace

long CVormFX::on_output_format(FXObject*, FXSelector sel, void*) {
  const int id = FXSELID(sel);
  nesk_gui::walker_output_writes writes;
  // An id without a format returns here, leaving both the tab's options and the menu mark as they
  // were.
  if (!nesk_gui::walker_writes_for_format(id, writes)) return 1;
  if (writes.copies)
    m_brimlock_tab.enable_copy_options();
  else
    m_brimlock_tab.disable_copy_options();
  m_brimlock_tab.offer_result_options(writes.record_offset, writes.cluster_runs);
  m_menubar.m_output_format = id;
  return 1;
}

long CVormFX::on_date_format(FXObject*, FXSelector sel, void*) {
  const int id = FXSELID(sel);
  if (!nesk_gui::date_pattern_for(id, m_date_format)) return 1;
  // Stored only once the id has given a pattern, since on_update_date_format draws the menu mark
  // from it.
  m_menubar.m_date_id = id;
  // The tree command comes last so that its handler finds the new pattern already in
  // m_date_format.
  handle(this, FXSEL(SEL_COMMAND, ID_TREE), nullptr);
  return 1;
}

long CVormFX::on_time_resolution(FXObject*, FXSelector sel, void*) {
  const int id = FXSELID(sel);
  if (!nesk_gui::time_pattern_for(id, m_time_format)) return 1;
  m_menubar.m_time_id = id;
  handle(this, FXSEL(SEL_COMMAND, ID_TREE), nullptr);
  return 1;
}

// The mark follows the last id on_output_format accepted, so a refused one never appears checked.
long CVormFX::on_update_output_format(FXObject* sender, FXSelector sel, void*) {
  return answer_radio(sender, sel, m_menubar.m_output_format, nesk_gui::first_output_format,
                      nesk_gui::last_output_format);
}

long CVormFX::on_update_date_format(FXObject* sender, FXSelector sel, void*) {
  return answer_radio(sender, sel, m_menubar.m_date_id, nesk_gui::first_date_format, nesk_gui::last_date_format);
}

long CVormFX::on_update_time_resolution(FXObject* sender, FXSelector sel, void*) {
  return answer_radio(sender, sel, m_menubar.m_time_id, nesk_gui::first_time_format, nesk_gui::last_time_format);
}
