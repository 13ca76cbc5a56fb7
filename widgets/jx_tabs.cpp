/*
 * Builds and tears down tab pages whose item, frame and text pointers belong to the caller and are
 * filled or nulled through references.
 */
#include "widgets/jx_tabs.h"

using namespace FX;

namespace jx_fox {

void build_text_page(FXTabBook* book, const char* label, FXFont* label_font, FXFont* text_font, FXObject* target,
                     FXSelector id, FXuint text_opts, FXTabItem*& item, FXVerticalFrame*& frame, FXText*& text) {
  item = new FXTabItem(book, label);
  item->setFont(label_font);
  frame = new FXVerticalFrame(book, FRAME_RIDGE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  text = new FXText(frame, target, id, TEXT_READONLY | LAYOUT_FILL_X | LAYOUT_FILL_Y | text_opts);
  text->setFont(text_font);
}

void destroy_text_page(FXTabItem*& item, FXVerticalFrame*& frame, FXText*& text) {
  // Children go before their parent: a FOX frame deletes its children, so deleting it first would
  // leave text dangling for a second delete.
  delete_widget(text);
  delete_widget(frame);
  delete_widget(item);
}

void show_tab_item(FXTabItem* item, bool shown) {
  if (!item) return;
  if (shown)
    item->show();
  else
    item->hide();
}

}  // namespace jx_fox
