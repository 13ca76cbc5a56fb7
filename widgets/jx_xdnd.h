// The receiving side of the XDND drag-and-drop protocol, free of any display:
// X events come in as plain records, and everything the receiver does on the
// X server (naming atoms, reading properties, sending messages, asking for
// the selection) goes through an xdnd_link. The application object plugs an
// Xlib link in; tests plug in a recorder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"

namespace jx_fox {

// X atom and window ids as the protocol carries them (32 bits on the wire).
typedef unsigned long xdnd_id;

// Accepted data types: atom name -> priority, a lower value is preferred.
typedef std::map<std::string, int32> xdnd_target_table;

// One property read back from the X server.
struct xdnd_property {
  xdnd_id type = 0;
  int format = 0;              // 8, 16 or 32 bits a unit
  std::vector<xdnd_id> atoms;  // the items when format is 32
  std::string bytes;           // the items when format is 8
};

// The X server as the receiver sees it.
class xdnd_link {
 public:
  virtual ~xdnd_link() {}
  // Interns an atom (creating it when it does not exist yet).
  virtual xdnd_id intern(const char* name) = 0;
  // The atom's name; "None" for 0, values above 0xFFFF and unknown atoms.
  virtual std::string atom_name(xdnd_id atom) = 0;
  // Reads a whole window property; false when it holds no item.
  virtual bool read_property(xdnd_id window, xdnd_id property, xdnd_property& out) = 0;
  // Sends a 32-bit client message to a window and flushes (sync when asked).
  virtual void send_message(xdnd_id to, xdnd_id type, const long data[5], bool sync) = 0;
  virtual void convert_selection(xdnd_id selection, xdnd_id target, xdnd_id property, xdnd_id requestor,
                                 unsigned long time) = 0;
};

// The X events the receiver looks at, reduced to the fields it reads.
struct xdnd_event {
  enum kind_t { other, client_message, selection_notify };
  kind_t kind = other;
  xdnd_id window = 0;        // the receiving window
  xdnd_id message_type = 0;  // client messages
  long data[5] = {0, 0, 0, 0, 0};
  xdnd_id property = 0;  // selection notify: property (0 = None)
  xdnd_id target = 0;    // selection notify: target type
};

// What the dispatcher has to do with the event after the receiver saw it.
enum class xdnd_result {
  pass,     // hand the event to the toolkit
  handled,  // answered here, the toolkit does not see it
  deliver   // handled; deliver received_text() to the window now
};

// Picks, among the atoms, the one whose name has the lowest priority value in
// the table (first wins among equals); 0 when none is in the table.
xdnd_id pick_preferred_target(xdnd_link& link, const xdnd_id* atoms, size_t count, const xdnd_target_table& table);
// The type from an XdndTypeList property: ATOM/32 lists are searched; any
// other property gives XA_STRING (31) when the table names "STRING", else 0.
xdnd_id pick_target_from_type_list(xdnd_link& link, const xdnd_property& prop, const xdnd_target_table& table);
// The type from the three type words of an XdndEnter message (zeros skipped).
xdnd_id pick_target_from_message(xdnd_link& link, xdnd_id a, xdnd_id b, xdnd_id c, const xdnd_target_table& table);

class xdnd_receiver {
 public:
  xdnd_receiver();

  // Back to the start: atoms forgotten, table refilled with "UTF8_STRING" (1)
  // and "TEXT" (2), no source, no type, no text.
  void reset();
  // Interns the protocol atoms once.
  void init_atoms(xdnd_link& link);
  // Runs one event through the protocol.
  xdnd_result dispatch(xdnd_link& link, const xdnd_event& ev);

  const std::string& received_text() const { return m_text; }
  xdnd_id chosen_type() const { return m_chosen_type; }
  xdnd_id source_window() const { return m_source; }
  int32 version() const { return m_version; }
  const xdnd_target_table& targets() const { return m_targets; }
  bool atoms_ready() const { return m_atoms_ready; }

  // The atoms, in interning order.
  xdnd_id XdndEnter = 0, XdndPosition = 0, XdndStatus = 0, XdndTypeList = 0, XdndActionCopy = 0, XdndDrop = 0,
          XdndLeave = 0, XdndFinished = 0, XdndSelection = 0;

 private:
  xdnd_result on_enter(xdnd_link& link, const xdnd_event& ev);
  xdnd_result on_selection(xdnd_link& link, const xdnd_event& ev);

  xdnd_target_table m_targets;
  xdnd_id m_source = 0;
  int32 m_version = 0;
  xdnd_id m_chosen_type = 0;
  std::string m_text;
  xdnd_id m_transfer = 0;  // "PRIMARY": the property the data lands in
  bool m_atoms_ready = false;
};

}  // namespace jx_fox
