/*
 * Connects the toolkit's event loop to the XDND receiver through Xlib. dispatchEvent copies
 * selection notices and client messages for a known window into an xdnd_event and lets m_xdnd
 * decide what happens to them. The receiver gets an xlib_xdnd_link to reach the X server, a thin
 * object made anew for each event. Properties are read into a window_property, which owns the Xlib
 * buffer, and are then copied into the receiver's own types. A finished drop goes to the window,
 * and what the receiver passes on goes to the toolkit.
 */
#include "widgets/jx_fxapp.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

namespace jx_fox {

void window_property::release() {
  if (data) XFree(data);
  data = nullptr;
}

// Only forgets the buffer and does not free it, so release() has to come first or the Xlib memory
// is lost.
void window_property::clear() {
  data = nullptr;
  format = 0;
  items = 0;
  bytes_left = 0;
  type = 0;
}

// On false prop is left empty, whatever it held before. A property that does not exist also ends
// here as false, since Xlib reports it as a success with no items.
bool read_window_property(window_property& prop, Display* display, Window window, Atom property) {
  prop.release();
  prop.clear();
  if (!display) return false;
  const unsigned long max_length = 1UL << 28;  // a property of a gigabyte is no drop
  unsigned long length = 1024;                 // in 32-bit units
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  for (;;) {
    if (XGetWindowProperty(display, window, property, 0, static_cast<long>(length), False, AnyPropertyType, &type,
                           &format, &items, &left, &data) != Success)
      return false;
    if (left == 0) break;
    if (data) XFree(data);
    data = nullptr;
    // Ask for the whole property next; at least double, since another
    // client may grow it between the two requests.
    const unsigned long unit = format == 16 ? 2 : format == 32 ? 4 : 1;
    // Sizes are counted in the protocol's units, so a 32-bit item is 4 bytes here even where Xlib
    // stores it in a longer long. With 10000 bytes of format 8 the first request brings 4096 and
    // leaves 5904, so whole is 2500 units and the next request covers everything.
    const unsigned long whole = (items * unit + left + 3) / 4;
    length = std::max(whole, length * 2);
    if (length > max_length) return false;
  }
  // Xlib can hand back a buffer even for an empty property, so it is freed here too.
  if (items == 0) {
    if (data) XFree(data);
    return false;
  }
  // From here prop owns the buffer, and its destructor frees it.
  prop.data = data;
  prop.format = format;
  prop.items = items;
  prop.bytes_left = 0;
  prop.type = type;
  return true;
}

std::string atom_name(Display* display, Atom atom) {
  if (!display || atom == 0 || atom > 0xFFFF) return "None";
  char* name = XGetAtomName(display, atom);
  if (!name) return "None";
  std::string result(name);
  XFree(name);
  return result;
}

Atom pick_preferred_target(Display* display, const Atom* atoms, size_t count, const xdnd_target_table& table) {
  xlib_xdnd_link link(display);
  return pick_preferred_target(link, atoms, count, table);
}

Atom pick_target_from_type_list(Display* display, const window_property& prop, const xdnd_target_table& table) {
  xdnd_property p;
  p.type = prop.type;
  p.format = prop.format;
  // Only a property of format 32 holds atoms; with another format the list stays empty and the
  // receiver's rule sees just the type and format.
  if (prop.format == 32 && prop.data)
    p.atoms.assign(reinterpret_cast<const Atom*>(prop.data), reinterpret_cast<const Atom*>(prop.data) + prop.items);
  xlib_xdnd_link link(display);
  return pick_target_from_type_list(link, p, table);
}

Atom pick_target_from_message(Display* display, Atom a, Atom b, Atom c, const xdnd_target_table& table) {
  xlib_xdnd_link link(display);
  return pick_target_from_message(link, a, b, c, table);
}

xdnd_id xlib_xdnd_link::intern(const char* name) { return XInternAtom(m_display, name, False); }

// The namespace is spelled out because the plain name would find this member and not the free
// function.
std::string xlib_xdnd_link::atom_name(xdnd_id atom) { return jx_fox::atom_name(m_display, atom); }

// out is untouched when the read fails; otherwise it is reset first, and either atoms or bytes is
// filled, depending on the format.
bool xlib_xdnd_link::read_property(xdnd_id window, xdnd_id property, xdnd_property& out) {
  window_property prop;
  if (!read_window_property(prop, m_display, window, property)) return false;
  out = xdnd_property();
  out.type = prop.type;
  out.format = prop.format;
  if (prop.format == 32) {
    // Xlib hands 32-bit items back as longs.
    const unsigned long* items = reinterpret_cast<const unsigned long*>(prop.data);
    out.atoms.assign(items, items + prop.items);
  } else {
    // The count is in items, so five items of format 16 become 10 bytes.
    size_t unit = prop.format == 16 ? 2 : 1;
    out.bytes.assign(reinterpret_cast<const char*>(prop.data), prop.items * unit);
  }
  return true;
}

void xlib_xdnd_link::send_message(xdnd_id to, xdnd_id type, const long data[5], bool sync) {
  XEvent ev;
  memset(&ev, 0, sizeof(ev));
  ev.xclient.type = ClientMessage;
  ev.xclient.display = m_display;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = data[i];
  // With an event mask of 0 the server sends the event to the client that created the window.
  XSendEvent(m_display, to, False, 0, &ev);
  if (sync)
    XSync(m_display, False);
  else
    XFlush(m_display);
}

void xlib_xdnd_link::convert_selection(xdnd_id selection, xdnd_id target, xdnd_id property, xdnd_id requestor,
                                       unsigned long time) {
  // This only asks: the answer arrives later as a SelectionNotify event, which dispatchEvent hands
  // to the receiver.
  XConvertSelection(m_display, selection, target, property, requestor, time);
}

jx_fxapp::jx_fxapp(const char* name, const char* vendor) : FX::FXApp(name, vendor) { jx_fxapp_reset(); }

jx_fxapp::~jx_fxapp() {}

void jx_fxapp::exit(FX::FXint code) {
  // The toolkit writes its registry at exit only when it was changed.
  reg().setModified(false);
  FX::FXApp::exit(code);
}

void jx_fxapp::jx_fxapp_reset() { m_xdnd.reset(); }

// Needs an open display; called before that, it returns with no atoms interned.
void jx_fxapp::init_xdnd_atoms() {
  Display* display = static_cast<Display*>(getDisplay());
  if (!display) return;
  xlib_xdnd_link link(display);
  m_xdnd.init_atoms(link);
}

bool jx_fxapp::dispatchEvent(FXRawEvent& ev) {
  Display* display = static_cast<Display*>(getDisplay());
  FX::FXWindow* window = display ? findWindowWithId(ev.xany.window) : nullptr;
  // Events for windows the toolkit does not know never reach the receiver.
  if (!window) return FX::FXApp::dispatchEvent(ev);

  xdnd_event in;
  in.window = ev.xany.window;
  if (ev.type == SelectionNotify) {
    in.kind = xdnd_event::selection_notify;
    in.window = ev.xselection.requestor;
    // A property of None means the selection's owner did not convert; it is handed on as it is for
    // the receiver to judge.
    in.property = ev.xselection.property;
    in.target = ev.xselection.target;
  } else if (ev.type == ClientMessage && ev.xclient.format == 32) {
    in.kind = xdnd_event::client_message;
    in.message_type = ev.xclient.message_type;
    for (int i = 0; i < 5; ++i) in.data[i] = ev.xclient.data.l[i];
  }

  xlib_xdnd_link link(display);
  switch (m_xdnd.dispatch(link, in)) {
    case xdnd_result::pass:
      return FX::FXApp::dispatchEvent(ev);
    case xdnd_result::handled:
      return true;
    case xdnd_result::deliver:
      // The window gets its own copy so that a handler which runs a modal
      // loop (and so further drops) cannot see the text change under it.
      {
        std::string text = m_xdnd.received_text();
        // The handler gets a pointer to a local string, so it must copy the text if it needs it
        // after returning.
        window->handle(this, FXSEL(SEL_DND_DROP, 0), &text);
      }
      return true;
  }
  return FX::FXApp::dispatchEvent(ev);
}

}  // namespace jx_fox
