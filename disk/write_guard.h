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
// layers at the same place as a file read through it.
//
// A place is where an output's bytes land: the folder held open that a new
// file or folder is made in, or the file itself that is written. One
// relation decides every place: it is refused when it is an input, or when
// its file system is an input or kept in one at any depth: its block device
// by number, the device or file its mount's source names (the mount known
// by the id the kernel gives for the place, never by a device number), the
// file or device a FUSE mount serves (by identity, checked against what the
// serving process holds open), every device of a btrfs volume, the file
// system each folder of an overlay lies on, followed down to the bottom. A
// place beside an input, on the file system the input is stored on, is a
// place like any other. A place on an overlay is where its bytes land in
// the overlay's upper layer (and a file there, the same file in each
// layer). The folders of an overlay an input is read through are reached
// through that overlay alone: there a place is like any other (a new file
// lands in the upper layer, and the overlay copies a file up before it is
// changed), the input and the same file in each layer refused as inputs.
// Reached directly, nothing is written inside such a folder (whatever
// names the overlay shows: a folder renamed with redirect_dir, a file's
// data left below with metacopy), nor to a file with other names on a file
// system that holds one, and no folder of another overlay lies inside one.
//
// A place whose own file system cannot be identified (a source path that
// no longer exists or is now another file, an overlay folder named by a
// relative path or that cannot be opened, a loop device whose file cannot
// be identified, a mount the table does not list) is refused too, the
// refusal saying where a run can write instead. An input stored where
// cannot be identified refuses only what may be kept in it: a place whose
// file system is kept in a file of its inode number (an overlay gives a file
// the inode number of its file in the layer), or in any file or device when
// nothing of it is known; and an existing file of that inode number. Each
// refusal names the place and says why.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileio/output_file.h"
#include "util/jx_types.h"

class mount_table;
struct host_mount;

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
  // ("-outfile rows.csv", "standard output /cases/ev.img"), be written, or
  // new names be made in it when it is a folder? No when it is an input or
  // a block device, or when the place it is is refused (the header says
  // which); the refusal then names what and why. A FIFO, a socket or a
  // character device is written as a stream and lands in no file system. A
  // descriptor opened with O_PATH is asked about the same way.
  bool allows_descriptor(int fd, const std::string& what, std::string& refusal) const override;
  // May new files and folders be made in the folder held open as dirfd
  // (what names it)? As allows_descriptor.
  bool allows_folder(int dirfd, const std::string& what, std::string& refusal) const override;
  // May the place open as fd take an output, whatever fd itself is (a
  // folder named as an input by mistake is left to the source's check)?
  // What allows_descriptor asks after the descriptor's own identity.
  bool allows_file_system_of(int fd, const std::string& what, std::string& refusal) const;
  // Does what is open as fd reach an input, as far as what holds it is
  // known? Yes when it is an input or a block device, lies on a file system
  // kept in an input, inside a folder of an overlay an input is read
  // through, or has other names on such a folder's file system; a place
  // whose holder cannot be identified reaches none that is known. The
  // question standard error is asked: messages go there unless it is known
  // to reach an input, whatever else is refused.
  bool reaches_input(int fd, const std::string& what, std::string& refusal) const;

  // How often the mount table was read.
  size_t mount_table_readings() const;
  // The run's mount table, for every other question a run asks of it (the
  // device a "-partition" mount point is mounted from).
  mount_table& mounts() const;

 private:
  struct verdict {
    bool m_allowed = true;
    std::string m_why;  // "is on a file system kept in the input -image ev.img of this run"
    // What ends the refusal: ", refused", and where the run can write
    // instead when what holds a place cannot be identified.
    std::string m_tail = ", refused";
  };
  // What is known of a place: the first refusal that says an input is
  // reached, and the first that says what holds it cannot be told.
  struct place_verdicts {
    verdict m_reached;
    verdict m_unknown;
    void take(const place_verdicts& other);
  };
  // A folder of an overlay an input is read through: the file system it
  // lies on holds the input.
  struct input_layer {
    ulong64 m_device = 0;  // the folder's
    ulong64 m_inode = 0;
    ulong64 m_overlay = 0;  // the overlay's device number, as its mount table line gives it
    std::string m_text;     // "the lower layer /o/lo of the overlay /o/mg, which the input -image ... is read through"
  };
  // An input stored where cannot be identified, and why.
  struct unknown_storage {
    std::string m_text;  // "the input -image mg/ev.img of this run is read through the mount /o/mg, whose ..."
    // The inode number of the file it hides; 0: any file or device.
    ulong64 m_inode = 0;
  };
  // Adds the input of status st, named path, and what it is stored on
  // (found through where, a path the kernel resolves to it).
  void add_status(const std::string& option, const std::string& path, const struct stat& st, const std::string& where,
                  const std::string& found);
  // What is known of the descriptor fd (status st) about to be written or
  // made in: itself, and the place it is.
  place_verdicts judge(int fd, const struct stat& st) const;
  // The place open as fd (status st): its own file system (depth 0 only:
  // its walk follows every layer down), where it lies among the folders of
  // overlays inputs are read through, and on an overlay where it lands in
  // the layers. through: the overlay (its device number) whose layer the
  // place was found in, the one whose folders it is not reached directly
  // in; 0 for the place asked about.
  place_verdicts judge_place(int fd, const struct stat& st, int depth, ulong64 through) const;
  // What holds the file system of status st the descriptor fd lies on.
  const place_verdicts& judge_file_system(int fd, const struct stat& st) const;
  // Whether the file or folder open as fd (status st) may lie in a folder
  // of an overlay an input is read through, other than the overlay through
  // (a device number; 0: none) it was reached through: inside one (a file
  // with other names may be one of its files as well).
  place_verdicts judge_within_layers(int fd, const struct stat& st, ulong64 through) const;
  // The place open as fd on the overlay m: the folder its new names land in
  // in the upper layer, and a file's same file in each layer.
  place_verdicts judge_in_layers(int fd, const struct stat& st, const host_mount& m, int depth) const;
  // Reads the mount table again when a mount changed since, and forgets
  // what was learnt of file systems when it was read again.
  void refresh_mounts() const;
  // Whether the folder of the overlay of device number overlay (an item of
  // a walk) lies inside a folder of another overlay an input is read
  // through; held says which.
  bool inside_input_layer(ulong64 device, ulong64 inode, const std::string& path, ulong64 overlay, std::string& held,
                          bool& placed) const;

  std::vector<run_input> m_inputs;
  std::vector<input_layer> m_input_layers;
  std::vector<unknown_storage> m_unknown_storage;
  std::unique_ptr<mount_table> m_mounts;
  // The table's readings that m_file_systems was learnt under.
  mutable size_t m_readings_seen = 0;
  // What is known of each file system asked about, by its mount id and
  // device number; forgotten when the mount table changes.
  mutable std::map<std::pair<ulong64, ulong64>, place_verdicts> m_file_systems;
};
