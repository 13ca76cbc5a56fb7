// The one road to the user for modal questions: every message box, every
// modal dialog and every popup menu of the program runs through the current
// modal_ui. Tests put a
// layer of their own in place to answer dialogs and record what was asked.
#pragma once

#include <fx.h>

#include <string>

namespace jx_fox {

enum class message_kind { information, warning, error, question };

class modal_ui {
 public:
  virtual ~modal_ui();
  // Shows a message box; returns the toolkit's answer (MBOX_CLICKED_...).
  virtual FX::FXuint message_box(FX::FXWindow* owner, message_kind kind, FX::FXuint opts, const std::string& caption,
                                 const std::string& text);
  // Runs a built dialog modally; returns what its accept/cancel produced
  // (non-zero = accepted).
  virtual FX::FXuint run_modal(FX::FXDialogBox& dialog, FX::FXuint placement);
  // Pops a built menu up at a screen position and runs it until it closes
  // (its commands reach their targets as they are picked).
  virtual void run_popup(FX::FXMenuPane& menu, FX::FXint root_x, FX::FXint root_y);
};

// The layer in use.
modal_ui& modal();
// Puts a layer in place (null: the toolkit's own); returns the previous one.
modal_ui* set_modal_ui(modal_ui* layer);

// Shorthand for the window's reports: a box with one OK button. A byte of
// text that is not UTF-8 (of a path) is shown as \xNN.
FX::FXuint show_message(FX::FXWindow* owner, const std::string& caption, const std::string& text,
                        message_kind kind = message_kind::information, FX::FXuint opts = FX::MBOX_OK);

}  // namespace jx_fox
