// The program's application object: the toolkit's application with its own
// receiver for files dropped on a window (XDND). The dropped text reaches the
// window as SEL_DND_DROP (id 0) with a pointer to a std::string as data.
#pragma once

#include <fx.h>
#include <X11/Xlib.h>

#include <string>

#include "widgets/jx_xdnd.h"

namespace jx_fox {

// One window property as read from the X server.
struct window_property {
  unsigned char* data = nullptr;  // owned, released with XFree
  int format = 0;
  unsigned long items = 0;
  unsigned long bytes_left = 0;
  Atom type = 0;

  window_property() {}
  ~window_property() { release(); }
  window_property(const window_property&) = delete;
  window_property& operator=(const window_property&) = delete;

  void release();
  void clear();
};

// Reads a whole property (the request grows until nothing is left); true when
// it holds at least one item. The property is not deleted.
bool read_window_property(window_property& prop, Display* display, Window window, Atom property);
// The atom's name; "None" for 0, values above 0xFFFF and unnamed atoms.
std::string atom_name(Display* display, Atom atom);
Atom pick_preferred_target(Display* display, const Atom* atoms, size_t count, const xdnd_target_table& table);
Atom pick_target_from_type_list(Display* display, const window_property& prop, const xdnd_target_table& table);
Atom pick_target_from_message(Display* display, Atom a, Atom b, Atom c, const xdnd_target_table& table);

// The XDND receiver's view of an Xlib display connection.
class xlib_xdnd_link : public xdnd_link {
 public:
  explicit xlib_xdnd_link(Display* display) : m_display(display) {}
  xdnd_id intern(const char* name) override;
  std::string atom_name(xdnd_id atom) override;
  bool read_property(xdnd_id window, xdnd_id property, xdnd_property& out) override;
  void send_message(xdnd_id to, xdnd_id type, const long data[5], bool sync) override;
  void convert_selection(xdnd_id selection, xdnd_id target, xdnd_id property, xdnd_id requestor,
                         unsigned long time) override;

 private:
  Display* m_display;
};

class jx_fxapp : public FX::FXApp {
 public:
  jx_fxapp(const char* name, const char* vendor);
  virtual ~jx_fxapp();

  // Ends the event loop as the toolkit's exit does, but the registry is
  // left unwritten: what the toolkit's widgets noted in it (the file
  // dialog's size and style) lives only while the program runs, and the
  // program keeps no file of its own.
  virtual void exit(FX::FXint code = 0);

  void jx_fxapp_reset();
  void init_xdnd_atoms();

  // The text of the last completed drop (kept until the next XdndEnter).
  const std::string& received_text() const { return m_xdnd.received_text(); }
  const xdnd_receiver& xdnd() const { return m_xdnd; }

 protected:
  virtual bool dispatchEvent(FXRawEvent& ev);

 private:
  xdnd_receiver m_xdnd;
};

}  // namespace jx_fox
