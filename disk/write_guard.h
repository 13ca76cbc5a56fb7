// The one guard every write asks: of a walker run, of the window and of the
// engine's front ends that write what they read (extraction, cluster
// copies, a rebuilt $MFT); the writer (fileio/output_file.h) asks it before
// it makes or writes a file. It decides on identities,
// never on path text: what a descriptor about to be written is (its device
// and inode, a block device by its number) and the file system it lies on.
//
// The inputs of a run are closed under "is stored on": a loop device's
// backing file (which may itself be a device: followed), a partition's whole
// disk, a device-mapper or md device's members, the files of an overlay's
// layers at the same place as a file read through it. A file system is kept
// in an input when it is stored on one of these: its block device by
// number, the device or file its mount's source names (the mount known by
// the id the kernel gives for the place, never by a device number), the
// file or device a FUSE mount serves (by identity, checked against what the
// serving process holds open), followed down to the bottom.
//
// Overlays are judged by their folders, whatever names they show (a folder
// renamed with redirect_dir, a file's data left below with metacopy): an
// output on an overlay one of whose folders (upper, work, lower, data) lies
// on a file system that holds an input is refused, and so is an output on
// a file system that holds a folder of an overlay an input is read through.
// A mount whose source cannot be identified (a source path that no longer
// exists or is now another file, an overlay folder named by a relative path
// or that cannot be opened, a loop device whose file cannot be identified,
// a mount the table does not list) is no place for an output either; nor is
// any file system when where an input is stored cannot be identified. The
// refusal names the mount and says why.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileio/output_file.h"
#include "util/jx_types.h"

class mount_table;

// A path of the run, with the option that names it.
struct run_path {
  std::string m_option;
  std::string m_path;
};

// A file the run reads, as its path named it when the run was checked.
struct run_input : run_path {
  ulong64 m_device = 0;
  ulong64 m_inode = 0;
  // A block device, and its number (st_rdev): another node of the same
  // device is the same input.
  bool m_block = false;
  ulong64 m_number = 0;
  // An input found beneath one the run names (m_option is that one's): how
  // messages name it ("/tmp/ev.img, the file behind the input -image
  // /dev/loop3"); "" for an input the run names itself.
  std::string m_found;
};

// How messages name an input: "the input -image ev.img", or how it was
// found beneath one.
std::string input_named(const run_input& input);
// The refusal of an output (what names it: "-outfile ev.img") that is the
// input: "-outfile ev.img is the input -image ev.img of this run, refused".
std::string input_refusal(const std::string& what, const run_input& input);

class write_guard : public output_guard {
 public:
  // Reads the mount table, once for the guard's life (again only where
  // the kernel says a mount changed).
  write_guard();
  ~write_guard();
  write_guard(const write_guard&) = delete;
  write_guard& operator=(const write_guard&) = delete;

  // Adds the file or device at path as an input the run names (found: how
  // messages name it when the run does not name it itself), with what it is
  // stored on; a path that names nothing adds nothing.
  void add_input(const std::string& option, const std::string& path, const std::string& found = std::string());
  // Adds the file or device open as fd (read-only, held by the caller for
  // the run), named path in messages, as an input the run names, with what
  // it is stored on: its identity is the descriptor's, whatever its name
  // leads to now. A descriptor that is not open adds nothing.
  void add_opened_input(const std::string& option, const std::string& path, int fd,
                        const std::string& found = std::string());
  // Adds each of the open descriptors fds (what a reader holds open) as
  // add_opened_input does, named shown in messages, or when shown is empty
  // by the path the kernel gives for it.
  void add_opened_inputs(const std::string& option, const std::vector<int>& fds,
                         const std::string& shown = std::string());
  // Every input, those the run names and those found beneath them.
  const std::vector<run_input>& inputs() const { return m_inputs; }

  // The input the file of status st is (the same device and inode, or the
  // same block device), or the file a name the run gave an input leads to
  // now when that is no longer the input held; null when none.
  const run_input* input_at(const struct stat& st) const;

  // May the descriptor fd, opened to be written as what names it
  // ("-outfile rows.csv", "standard error /cases/ev.img"), be written? No
  // when it is an input, a block device, or a file on a file system kept in
  // an input or on a mount whose source cannot be identified; the refusal
  // then names what and why. A FIFO, a socket or a character device is
  // written as a stream and lands in no file system. A descriptor opened
  // with O_PATH is asked about the same way.
  bool allows_descriptor(int fd, const std::string& what, std::string& refusal) const override;
  // May new files and folders be made in the folder held open as dirfd
  // (what names it)? No when it is an input, or lies on a file system kept
  // in an input or on a mount whose source cannot be identified.
  bool allows_folder(int dirfd, const std::string& what, std::string& refusal) const override;
  // May the file system the open descriptor fd lies on take an output
  // (whatever fd itself is)?
  bool allows_file_system_of(int fd, const std::string& what, std::string& refusal) const;

  // How often the mount table was read.
  size_t mount_table_readings() const;

 private:
  struct verdict {
    bool m_allowed = true;
    std::string m_why;  // "is on a file system kept in the input -image ev.img of this run"
  };
  // A folder of an overlay an input is read through: the file system it
  // lies on holds the input.
  struct input_layer {
    ulong64 m_device = 0;  // the folder's
    ulong64 m_inode = 0;
    std::string m_text;  // "the lower layer /o/lo of the overlay /o/mg, which the input -image ... is read through"
  };
  // An input stored where cannot be identified, and why.
  struct unknown_storage {
    std::string m_text;  // "the input -image mg/ev.img of this run is read through the mount /o/mg, whose ..."
  };
  // Adds the input of status st, named path, and what it is stored on
  // (found through where, a path the kernel resolves to it).
  void add_status(const std::string& option, const std::string& path, const struct stat& st, const std::string& where,
                  const std::string& found);
  // The file system of status st that the open descriptor fd lies on.
  bool allows_place(int fd, const struct stat& st, const std::string& what, std::string& refusal) const;
  // What holds the file system of status st the descriptor fd lies on.
  verdict judge_file_system(int fd, const struct stat& st) const;
  // Whether the file or folder open as fd (status st) may lie in a folder
  // of an overlay an input is read through: inside one (a file with other
  // names may be one of its files as well).
  verdict judge_within_layers(int fd, const struct stat& st) const;
  // What of the run the file system of device number device holds ("the
  // input -image ev.img of this run"): an input file, or a folder of an
  // overlay an input is read through; false when none.
  bool holds_input(ulong64 device, std::string& held) const;

  std::vector<run_input> m_inputs;
  std::vector<input_layer> m_input_layers;
  std::vector<unknown_storage> m_unknown_storage;
  std::unique_ptr<mount_table> m_mounts;
  // The verdict on each file system asked about, by its mount id and
  // device number; forgotten when the mount table changes.
  mutable std::map<std::pair<ulong64, ulong64>, verdict> m_file_systems;
};
