/*
 * Accepts text dragged from other X clients by walking each drag through a small state machine.
 * dispatch interns the atoms, then routes the event: an enter message picks a type the table
 * accepts, position messages are answered while a type is chosen, and a drop asks for the data.
 * The data arrives later as a selection notify, which fills the text and tells the source it is
 * finished. m_chosen_type carries the state between these events; while it is 0, positions, drops
 * and selections go to the toolkit.
 */
#include "widgets/jx_xdnd.h"

#include <climits>
#include <cstring>
#include <vector>

namespace jx_fox {

namespace {
const xdnd_id atom_type_atom = 4;     // XA_ATOM
const xdnd_id atom_type_string = 31;  // XA_STRING
}  // namespace

xdnd_id pick_preferred_target(xdnd_link& link, const xdnd_id* atoms, size_t count, const xdnd_target_table& table) {
  int32 best = INT32_MAX;
  xdnd_id result = 0;
  if (!atoms) return 0;
  // Each name costs a round trip to the server: a list that repeats atoms
  // (another client writes it) asks for each name once. Atoms above 0xFFFF
  // are named "None" without one.
  std::vector<bool> asked(0x10000, false);
  for (size_t i = 0; i < count; ++i) {
    if (atoms[i] <= 0xFFFF) {
      if (asked[atoms[i]]) continue;
      asked[atoms[i]] = true;
    }
    auto it = table.find(link.atom_name(atoms[i]));
    // The strict comparison keeps the earlier atom on a tie. For TEXT (2) followed by UTF8_STRING
    // (1), best drops from 2 to 1 and the second atom wins.
    if (it != table.end() && it->second < best) {
      best = it->second;
      result = atoms[i];
    }
  }
  return result;
}

xdnd_id pick_target_from_type_list(xdnd_link& link, const xdnd_property& prop, const xdnd_target_table& table) {
  if (prop.type == atom_type_atom && prop.format == 32) {
    if (prop.atoms.empty()) return 0;
    return pick_preferred_target(link, prop.atoms.data(), prop.atoms.size(), table);
  }
  return table.count("STRING") ? atom_type_string : 0;
}

xdnd_id pick_target_from_message(xdnd_link& link, xdnd_id a, xdnd_id b, xdnd_id c, const xdnd_target_table& table) {
  xdnd_id offered[3];
  size_t n = 0;
  for (xdnd_id t : {a, b, c})
    if (t) offered[n++] = t;
  return pick_preferred_target(link, offered, n, table);
}

xdnd_receiver::xdnd_receiver() { reset(); }

void xdnd_receiver::reset() {
  XdndEnter = XdndPosition = XdndStatus = XdndTypeList = XdndActionCopy = 0;
  XdndDrop = XdndLeave = XdndFinished = XdndSelection = 0;
  m_atoms_ready = false;
  m_targets.clear();
  m_source = 0;
  m_version = 0;
  m_chosen_type = 0;
  m_text.clear();
  m_targets["UTF8_STRING"] = 1;
  m_targets["TEXT"] = 2;
}

void xdnd_receiver::init_atoms(xdnd_link& link) {
  if (m_atoms_ready) return;
  XdndEnter = link.intern("XdndEnter");
  XdndPosition = link.intern("XdndPosition");
  XdndStatus = link.intern("XdndStatus");
  XdndTypeList = link.intern("XdndTypeList");
  XdndActionCopy = link.intern("XdndActionCopy");
  XdndDrop = link.intern("XdndDrop");
  XdndLeave = link.intern("XdndLeave");
  XdndFinished = link.intern("XdndFinished");
  XdndSelection = link.intern("XdndSelection");
  m_transfer = link.intern("PRIMARY");
  m_atoms_ready = true;
}

xdnd_result xdnd_receiver::on_enter(xdnd_link& link, const xdnd_event& ev) {
  m_chosen_type = 0;
  m_text.clear();
  // The version sits in the top byte; the shift keeps the sign as the
  // 32-bit word on the wire has it.
  m_version = static_cast<int32>(static_cast<uint32>(ev.data[1])) >> 24;
  // Going through uint32 drops the sign extension a 64-bit long may carry, so an id with its top
  // bit set stays a 32-bit value.
  m_source = static_cast<xdnd_id>(static_cast<uint32>(ev.data[0]));
  // A word of 0x05000001 means version 5, with the low bit saying that the types are in a property
  // on the source window.
  if (ev.data[1] & 1) {
    xdnd_property list;
    // Without the list the type stays 0, so the position and drop messages of this drag are passed
    // on as well.
    if (!link.read_property(m_source, XdndTypeList, list)) return xdnd_result::pass;
    m_chosen_type = pick_target_from_type_list(link, list, m_targets);
  } else {
    m_chosen_type = pick_target_from_message(link, static_cast<xdnd_id>(static_cast<uint32>(ev.data[2])),
                                             static_cast<xdnd_id>(static_cast<uint32>(ev.data[3])),
                                             static_cast<xdnd_id>(static_cast<uint32>(ev.data[4])), m_targets);
  }
  return m_chosen_type ? xdnd_result::handled : xdnd_result::pass;
}

xdnd_result xdnd_receiver::on_selection(xdnd_link& link, const xdnd_event& ev) {
  if (ev.property == 0 || ev.target != m_chosen_type || m_chosen_type == 0) return xdnd_result::pass;
  // Cleared before the read, so one drop is answered once: a repeated notify fails the test above,
  // even after a failed read.
  m_chosen_type = 0;
  xdnd_property data;
  if (!link.read_property(ev.window, m_transfer, data)) return xdnd_result::pass;
  // The data is a C string: whatever follows an embedded zero is dropped.
  m_text.assign(data.bytes.c_str());
  long finished[5] = {static_cast<long>(ev.window), 1, static_cast<long>(XdndActionCopy), 0, 0};
  link.send_message(m_source, XdndFinished, finished, true);
  return xdnd_result::deliver;
}

xdnd_result xdnd_receiver::dispatch(xdnd_link& link, const xdnd_event& ev) {
  // Has to come before the comparisons below, as the atom fields are 0 until interned.
  init_atoms(link);
  if (ev.kind == xdnd_event::selection_notify) return on_selection(link, ev);
  if (ev.kind != xdnd_event::client_message) return xdnd_result::pass;

  const xdnd_id type = ev.message_type;
  if (type == 0) return xdnd_result::pass;
  if (type == XdndEnter) return on_enter(link, ev);
  if (type == XdndStatus || type == XdndLeave) return xdnd_result::pass;
  if (type == XdndPosition) {
    if (!m_chosen_type) return xdnd_result::pass;
    // Word 1 is the accept flag; the zero words give an empty rectangle, so the source keeps
    // sending positions.
    long status[5] = {static_cast<long>(ev.window), 1, 0, 0, static_cast<long>(XdndActionCopy)};
    link.send_message(static_cast<xdnd_id>(static_cast<uint32>(ev.data[0])), XdndStatus, status, false);
    return xdnd_result::handled;
  }
  if (type == XdndDrop) {
    if (!m_chosen_type) return xdnd_result::pass;
    m_source = static_cast<xdnd_id>(static_cast<uint32>(ev.data[0]));
    // Version 0 messages carry no timestamp, so 0 (CurrentTime) stands in for it.
    unsigned long when = m_version > 0 ? static_cast<unsigned long>(static_cast<uint32>(ev.data[2])) : 0;
    // Only a request: the type stays chosen so that on_selection can match the reply's target
    // against it.
    link.convert_selection(XdndSelection, m_chosen_type, m_transfer, ev.window, when);
    return xdnd_result::handled;
  }
  return xdnd_result::pass;
}

}  // namespace jx_fox
