// Pieces the tabs of the window share: a tab page holding one text view, and
// deleting a widget through its pointer.
#pragma once

#include <fx.h>

namespace jx_fox {

// A tab item with its label, and as its page a ridged frame filling the book
// with a read-only text view that sends to target under id.
void build_text_page(FX::FXTabBook* book, const char* label, FX::FXFont* label_font, FX::FXFont* text_font,
                     FX::FXObject* target, FX::FXSelector id, FX::FXuint text_opts, FX::FXTabItem*& item,
                     FX::FXVerticalFrame*& frame, FX::FXText*& text);

// Deletes a page built by build_text_page (text, frame, tab item) and nulls
// the pointers.
void destroy_text_page(FX::FXTabItem*& item, FX::FXVerticalFrame*& frame, FX::FXText*& text);

// Shows or hides a tab item; nothing without one.
void show_tab_item(FX::FXTabItem* item, bool shown);

template <class W>
void delete_widget(W*& widget) {
  delete widget;
  widget = nullptr;
}

}  // namespace jx_fox
