// Commands of the window whose work is not there yet: the utilities, the
// vol data, viewer and plix tabs and the walker. Each takes its message and
// does nothing more, so the menus and widgets that send them already work.
#include "gui/CVormFX.h"

using namespace FX;

long CVormFX::on_scan_mounted_drives(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_show_boot_record(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_reload(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_display_basis(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_update_display_basis(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_offset_unit(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_update_offset_unit(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_vol_data_display(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_save_cluster_data(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_vol_data_step(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_vol_data_key(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_key(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_wheel(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_resize(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_right_click(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_refresh(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_mode(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_update_data_view_mode(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_command(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_bar_release(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_plix_select_entries(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_update_plix_entries(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_plix_option(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_plix_export(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_data_view_navigate(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_parse_timer(FXObject*, FXSelector, void*) { return 1; }

// Until the worker thread is there, a job runs to its end on this thread.
bool CVormFX::start_job(progress_job job, const FXString&, ulong64 total, std::function<void(bool)> finish) {
  if (m_busy || !job || total < 1) return false;
  std::atomic<ulong64> current{0}, all{total};
  std::atomic<bool> running{true};
  m_busy = true;
  job(getApp(), this, &current, &all, &running);
  m_busy = false;
  if (finish) finish(running.load());
  return true;
}

void CVormFX::cancel_job() {}
