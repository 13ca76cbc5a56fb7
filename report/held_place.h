// Where an output of a walker run lands, held from the moment the outputs
// are checked: the deepest folder of its path that exists, open, and the
// names below it that are still to be made. The path is bytes the kernel
// resolves: it is split only at '/' (every other byte, '\' and blanks
// included, is part of a name; an empty name is skipped, as the kernel
// skips it) and walked a name at a time with openat from the working folder
// (from "/" for an absolute path), each step a folder opened as open(2)
// would resolve it, links and ".." included. The guard judges the place,
// where the bytes land: the output itself when it exists, else the folder
// held; the folders walked through on the way are held, not judged by
// their own mounts, so two spellings of one place get one verdict. The
// folders still missing are made beneath the held one with mkdirat and
// opened with O_NOFOLLOW, each folder asked of the guard before a name is
// made in it: a folder swapped or a link planted after the hold makes
// nothing where it leads. What was made is removed the same way, through
// the parents' descriptors.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "disk/write_guard.h"
#include "util/jx_types.h"

// Where two outputs land, to tell whether they are one file: the file when
// it exists, else the deepest folder that exists (device and inode) and the
// names below it, "." and ".." taken as written.
struct place_identity {
  ulong64 m_device = 0;
  ulong64 m_inode = 0;
  std::string m_below;
  // The output is an existing FIFO, socket or character device.
  bool m_stream = false;

  bool operator==(const place_identity& o) const {
    return m_device == o.m_device && m_inode == o.m_inode && m_below == o.m_below;
  }
};

class held_place {
 public:
  held_place() = default;
  ~held_place();
  held_place(held_place&& other) noexcept;
  held_place& operator=(held_place&& other) noexcept;
  held_place(const held_place&) = delete;
  held_place& operator=(const held_place&) = delete;

  // Holds the place of output: a folder (every name of its path is a
  // folder's) or a file (its last name is the file's, the others folders).
  // With guard, the place is asked of it as output names it ("-outfile
  // d/rows.csv"): the output itself when it exists (a file's links
  // followed), else the folder held; its refusal is kept (refusal()). A
  // walk that stops on the system's error other than a missing name keeps
  // it (error()), to be said where the folders are made.
  void hold(const run_path& output, bool folder, const write_guard* guard);
  // The guard's refusal of the place; "" when it allows it.
  const std::string& refusal() const { return m_refusal; }
  // The errno that stopped the walk; 0 when it reached the last folder that
  // exists.
  int error() const { return m_error; }
  // Whether the output itself exists (a file's links followed), and its
  // status.
  bool found(struct stat& st) const;
  // The output itself when it exists (a file's links followed), opened
  // with O_PATH (a folder output: a copy of the held descriptor) for the
  // caller to ask about and close; -1 when it does not.
  int open_found() const;
  // Whether the name of the file output is taken, by anything, a link that
  // leads nowhere included.
  bool name_taken() const;
  // Where the output lands; false when the walk found nothing to hold.
  bool identity(place_identity& place) const;
  // The folders still missing, made beneath the held one, each folder
  // asked of guard before a name is made in it; fd the deepest (the folder
  // output
  // itself, or the folder of the file), held here. False with why: the
  // system's reason (error set; a link or a file at a name to make is "Not
  // a directory", unless what a link leads to is refused by the guard), or
  // the guard's refusal (error 0).
  bool make_folders(const write_guard* guard, int& fd, std::string& why, int& error);
  // The folder and name to open the file output at: once nothing is left
  // to make. False with the system's reason (a folder missing: ENOENT).
  bool file_at(int& fd, std::string& name, int& error) const;
  // Whether this place made a folder.
  bool made_any() const { return !m_made.empty(); }
  // Removes the folders this place made that are still empty and still
  // where it made them, deepest first, through their parents' descriptors.
  void remove_made();

 private:
  struct made_folder {
    int m_parent = -1;  // one of m_opened, or m_held
    std::string m_name;
    ulong64 m_device = 0;
    ulong64 m_inode = 0;
  };
  void release();
  // The folder below all those held: the last opened, or the held one.
  int deepest() const { return m_opened.empty() ? m_held : m_opened.back(); }

  std::string m_what;
  bool m_folder = false;
  int m_held = -1;
  std::vector<std::string> m_to_make;
  std::string m_leaf;  // the file's name, for a file output
  std::string m_refusal;
  int m_error = 0;
  // The folders opened beneath m_held, one for each name of m_to_make
  // made (or found made) so far.
  std::vector<int> m_opened;
  std::vector<made_folder> m_made;
};
