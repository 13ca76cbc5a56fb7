/*
 * Sends message boxes, dialogs and popup menus to the current modal_ui, which at start is a
 * built-in layer calling the FOX toolkit. The layer in use sits in one static pointer.
 * show_message goes through modal(), so a layer placed by set_modal_ui gets its boxes too.
 */
#include "widgets/jx_modal.h"

#include "fileio/text_conversions.h"

namespace jx_fox {

namespace {
modal_ui toolkit_layer;
modal_ui* current_layer = &toolkit_layer;
}  // namespace

modal_ui::~modal_ui() {}

FX::FXuint modal_ui::message_box(FX::FXWindow* owner, message_kind kind, FX::FXuint opts, const std::string& caption,
                                 const std::string& text) {
  using FX::FXMessageBox;
  switch (kind) {
    case message_kind::warning:
      // The fixed "%s" keeps percent signs in the text from being read as format codes.
      return FXMessageBox::warning(owner, opts, caption.c_str(), "%s", text.c_str());
    case message_kind::error:
      return FXMessageBox::error(owner, opts, caption.c_str(), "%s", text.c_str());
    case message_kind::question:
      return FXMessageBox::question(owner, opts, caption.c_str(), "%s", text.c_str());
    case message_kind::information:
      break;
  }
  return FXMessageBox::information(owner, opts, caption.c_str(), "%s", text.c_str());
}

FX::FXuint modal_ui::run_modal(FX::FXDialogBox& dialog, FX::FXuint placement) { return dialog.execute(placement); }

void modal_ui::run_popup(FX::FXMenuPane& menu, FX::FXint root_x, FX::FXint root_y) {
  menu.popup(nullptr, root_x, root_y);
  // popup returns at once; this call waits until the pane closes.
  menu.getApp()->runModalWhileShown(&menu);
}

modal_ui& modal() { return *current_layer; }

modal_ui* set_modal_ui(modal_ui* layer) {
  // The built-in layer is reported as null, so passing the result back restores it. The pointer is
  // borrowed: a layer must outlive its use.
  modal_ui* previous = current_layer == &toolkit_layer ? nullptr : current_layer;
  current_layer = layer ? layer : &toolkit_layer;
  return previous;
}

FX::FXuint show_message(FX::FXWindow* owner, const std::string& caption, const std::string& text, message_kind kind,
                        FX::FXuint opts) {
  // A byte of the text that is not UTF-8 (of a path) is shown as \xNN.
  return modal().message_box(owner, kind, opts, caption, shown_bytes(text));
}

}  // namespace jx_fox
