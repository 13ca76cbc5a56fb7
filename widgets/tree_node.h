// General records hung on the toolkit's tree items: a kind, a name, up to
// three payloads (owned or borrowed), a sort key and a few lists; the leaf
// kind; inserting a node under a tree item and sorting by nodes.
//
// An owned payload is freed through a deleter recorded with its own type
// when the payload is stored, never through an untyped pointer: the code
// still chooses between the single-object form (codes 0, 1, 2, 4 and 8)
// and the array form (every other code).
#pragma once

#include <fx.h>

#include <string>
#include <type_traits>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

namespace jx_fox {

// The two ways one payload type can be freed.
struct payload_deleters {
  void (*m_single)(void*) = nullptr;
  void (*m_array)(void*) = nullptr;

  template <class T>
  static payload_deleters of() {
    payload_deleters d;
    if constexpr (!std::is_void_v<T> && !std::is_function_v<T>) {
      d.m_single = [](void* p) { delete static_cast<T*>(p); };
      d.m_array = [](void* p) { delete[] static_cast<T*>(p); };
    }
    return d;
  }
};

// True when an owned payload with this code is a single object.
bool payload_code_is_single(ushort16 code);

class TREE_NODE {
 public:
  static const int PAYLOADS = 3;

  int32 m_kind;
  std::string m_name;
  void* m_payload[PAYLOADS];
  byte m_owns[PAYLOADS];
  ushort16 m_code[PAYLOADS];
  ulong64 m_sort_key;
  std::vector<void*> m_pointers;
  byte_array m_bytes;
  std::vector<std::string> m_strings;

  // The payloads' types are taken from the pointers: an owned payload
  // given as void* (whose type is unknown) is kept but never freed.
  template <class T1, class T2>
  TREE_NODE(int32 kind, const std::string& name, T1* payload1, T2* payload2, bool owns1, bool owns2) {
    reset();
    m_kind = kind;
    m_name = name;
    set_payload(0, payload1, owns1);
    set_payload(1, payload2, owns2);
  }
  template <class T1, class T2, class T3>
  TREE_NODE(int32 kind, const std::string& name, T1* payload1, T2* payload2, T3* payload3, bool owns1, bool owns2,
            bool owns3) {
    reset();
    m_kind = kind;
    m_name = name;
    set_payload(0, payload1, owns1);
    set_payload(1, payload2, owns2);
    set_payload(2, payload3, owns3);
  }
  virtual ~TREE_NODE();
  TREE_NODE(const TREE_NODE&) = delete;
  TREE_NODE& operator=(const TREE_NODE&) = delete;

  virtual std::string& append_label(std::string& text);
  virtual std::string& append_name(std::string& text);
  virtual bool test_a() const { return false; }
  virtual bool test_b() const { return false; }
  virtual bool test_c() const { return false; }
  virtual bool test_d() const { return false; }
  virtual bool test_e() const { return false; }

  // Clears every member; frees nothing.
  void reset();

  // Stores payload slot (0-2) with the deleters of its type; a payload
  // already owned there is not freed.
  template <class T>
  void set_payload(int slot, T* payload, bool owns) {
    if (slot < 0 || slot >= PAYLOADS) return;
    m_payload[slot] = const_cast<void*>(static_cast<const void*>(payload));
    m_deleters[slot] = payload_deleters::of<std::remove_cv_t<T>>();
    m_owns[slot] = owns ? 1 : 0;
  }
  // Whether slot has a deleter (a payload of known type).
  bool payload_freeable(int slot) const;

 private:
  payload_deleters m_deleters[PAYLOADS];
  void free_payload(int slot);
};

class CNodeLeaf : public TREE_NODE {
 public:
  template <class T1, class T2>
  CNodeLeaf(int32 kind, const std::string& name, T1* payload1, T2* payload2, bool owns)
      : TREE_NODE(kind, name, payload1, payload2, owns, owns) {}

  std::string& append_label(std::string& text) override { return text; }
  bool test_a() const override { return m_payload[0] && m_payload[1]; }
  bool test_b() const override { return m_payload[0] != nullptr; }
  bool test_d() const override { return m_payload[0] && m_payload[1]; }
};

// Appends a toolkit item for node (labelled with its name, node as its data)
// under parent, with notification, and with sort sorts parent's children by
// the tree list's sort function. Null when tree, parent or node is missing.
FX::FXTreeItem* add_tree_item(FX::FXTreeList* tree, FX::FXTreeItem* parent, TREE_NODE* node, FX::FXIcon* open_icon,
                              FX::FXIcon* closed_icon, bool sort);

// Sort function over items whose data are nodes: with a non-zero key on
// either side, whether b's key is below a's (signed); with both keys 0,
// whether both string lists are non-empty and b's comes first.
FX::FXint compare_tree_nodes(const FX::FXTreeItem* a, const FX::FXTreeItem* b);

}  // namespace jx_fox
