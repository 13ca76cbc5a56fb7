#include "gui/ProgressDialogCallback.h"

using namespace FX;

FXDEFMAP(ProgressDialogCallback)
ProgressDialogCallbackMap[] = {
    FXMAPFUNC(SEL_TIMEOUT, ProgressDialogCallback::ID_PROGRESS_TIMER, ProgressDialogCallback::on_progress_timeout),
};

FXIMPLEMENT(ProgressDialogCallback, FXMainWindow, ProgressDialogCallbackMap, ARRAYNUMBER(ProgressDialogCallbackMap))

void ProgressDialogCallback::clear_members() {
  m_frame = nullptr;
  m_bar = nullptr;
  m_ready = false;
  m_idle = true;
  m_step = 1;
  m_start = 0;
  m_current = 0;
  m_total = 100;
  m_owner = nullptr;
  m_thread = nullptr;
  m_running = false;
  m_spare = 0;
}

ProgressDialogCallback::ProgressDialogCallback(FXApp* app, uint32 spare)
    : FXMainWindow(app, "Progress", nullptr, nullptr, DECOR_BORDER, 0, 0, 210, 10, 0, 0, 0, 0, 0, 0) {
  clear_members();
  m_spare = spare;
  m_frame = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  m_frame->setBackColor(FXRGB(255, 255, 255));
  m_bar = new FXProgressBar(m_frame, nullptr, 1, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_bar->setBackColor(FXRGB(255, 0, 0));
  hide();
  m_current = 1;
  m_start = 1;
  m_step = 1;
  m_total = 100;
  m_ready = true;
}

ProgressDialogCallback::~ProgressDialogCallback() { getApp()->removeTimeout(this, ID_PROGRESS_TIMER); }

void ProgressDialogCallback::create() {
  if (!m_ready) return;
  FXMainWindow::create();
  place(PLACEMENT_SCREEN);
  hide();
}

long ProgressDialogCallback::on_progress_timeout(FXObject*, FXSelector, void*) { return 1; }
