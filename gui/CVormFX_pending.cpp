// Commands of the window whose work is not there yet: the vol data, viewer and plix tabs and the walker. Each takes its
// message and does nothing more, so the menus and widgets that send them already work.
#include "gui/CVormFX.h"

using namespace FX;

long CVormFX::on_display_basis(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_update_display_basis(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_offset_unit(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_update_offset_unit(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_vol_data_display(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_save_cluster_data(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_vol_data_step(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_vol_data_key(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_plix_select_entries(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_update_plix_entries(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_plix_option(FXObject*, FXSelector, void*) { return 1; }
long CVormFX::on_plix_export(FXObject*, FXSelector, void*) { return 1; }
