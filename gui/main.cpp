// nesk: examines NTFS file systems offline.
#include <fx.h>

#include <exception>

#include "gui/CVormFX.h"
#include "gui/nesk_icons.h"
#include "widgets/jx_fxapp.h"

using namespace FX;

int main(int argc, char* argv[]) {
  jx_fox::jx_fxapp app("nesk", "Vantrel, LLC");
  try {
    app.init(argc, argv, TRUE);

    // Both start as null so that the handler below can delete them whichever constructor threw;
    // deleting null does nothing.
    FXIcon* mini_icon = nullptr;
    FXIcon* icon = nullptr;
    try {
      mini_icon = new FXBMPIcon(&app, nesk_icons::mini_bmp);
      icon = new FXGIFIcon(&app, nesk_icons::app_gif);
      mini_icon->create();
      icon->create();
    } catch (...) {
      delete mini_icon;
      delete icon;
      return -1;
    }
    // An image the toolkit could not read leaves an empty icon.
    if (mini_icon->getWidth() <= 0 || icon->getWidth() <= 0) {
      delete mini_icon;
      delete icon;
      return -1;
    }

    // No pointer is kept because the toolkit's window tree holds the window. The icons are passed
    // as plain pointers and so are deleted only after run() has returned.
    new CVormFX(&app, icon, mini_icon, argv, argc);
    app.create();
    app.run();
    delete icon;
    delete mini_icon;
  } catch (...) {
    return 0;
  }
  return 0;
}
