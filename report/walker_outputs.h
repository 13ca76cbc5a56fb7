// The files a walker run writes (the rows' file, or standard output when
// the rows go there; the debug log; the copy folder) against the files it
// reads. Before anything is made, every output is checked: none may be an
// input of the run by identity (the same device and inode, however the path
// reaches it: links, "..", /proc/self/fd/N; a block device by its number,
// whatever node names it), none may lie on a file system kept in an input
// (one on an input device, or mounted from an input file or from a loop
// device over one), no two outputs may be one file (streams aside), and an
// existing file is written only with "-append". The inputs include what
// holds a block device the run reads: the file behind a loop device, the
// disk of a partition, the device a mount point read is mounted from. What
// is opened is checked again on its descriptor, so that a name switched
// after the check writes nothing.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "fileio/input_files.h"
#include "fileio/output_file.h"
#include "report/held_place.h"
#include "disk/write_guard.h"
#include "util/jx_types.h"
#include "walk/mft_entries_ctx.h"

// An input a run's words name: the option that names it, its path as
// given, and how messages name it when the words do not name it themselves
// (the device a mount point is mounted from).
struct named_input {
  std::string m_option;
  std::string m_path;
  std::string m_found;
};

// The inputs the words name, for a run not yet parsed: each file or
// device the value of a source word names ("-image", "-partition" with the
// device of a mount point, each file of "-vmdk" (the value whole and each
// piece of its list), "-drivenum"'s device, "-mftfile", "-mounted_vmdk",
// "-indxfile") and the script. Every word after such a word is taken as its
// value: a word that is none adds an input at most, never takes one away.
// mounts: the run's mount table, where a mount point is looked up.
std::vector<named_input> word_inputs(const std::vector<std::string_view>& words, const std::string& script,
                                     mount_table& mounts);

// Holds each input open in held (its first open: the run reads that file
// and no other, whatever its name leads to later) and adds it to guard by
// the descriptor's identity, with what it is stored on. An input that does
// not open is added by what its name leads to now, if anything (a script
// that cannot be read is still an input when the streams are judged).
void hold_run_inputs(const std::vector<named_input>& inputs, input_files& held, write_guard& guard);

// The paths the run writes: "-outfile", "-diags", "-action_copy_files".
std::vector<run_path> run_outputs(const mft_entries_ctx& ctx);

// True when every output may be made; else false with the refusal: the
// guard's of the place held for an output (the output itself when it is
// there, else the folder it is made in; the mounts walked through on the
// way are not asked), two outputs that are one file, an existing file
// ("-outfile", "-diags") without append. held gets the place of each output (the copy folder a folder,
// the others files), held from here on: the folders still missing are
// made beneath it, and the files opened in it.
bool outputs_allowed(const std::vector<run_path>& outputs, const write_guard& guard, bool append,
                     std::vector<held_place>& held, std::string& refusal);

// The status of the open descriptor fd (fstat) and the name of what it
// leads to (/proc/self/fd/N), for messages; false when fd is not open.
bool descriptor_status(int fd, struct stat& st, std::string& name);

// Standard output as an output of the run, when the rows go there (no
// "-outfile"): st its status, name what it leads to (descriptor_status).
// True when it may take the rows; else false with the refusal ("standard
// output NAME ..."): it is an input of the run or lies on a file system kept
// in one, it is a block device (no device is written to), or it is the file
// of another of outputs. A pipe, a socket, a terminal and the like are
// taken as they are.
bool standard_output_allowed(int fd, const struct stat& st, const std::string& name,
                             const std::vector<run_path>& outputs, const write_guard& guard, std::string& refusal);

// Opens output as output_file's rules say (open_output), then checks what
// was opened: a file that is one of the inputs, or on a file system kept in
// one, is closed and refused, not a byte written. On success a file that holds bytes starts a new line. False
// with the whole message ("-diags x ...") otherwise.
bool open_run_output(output_file& file, const run_path& output, bool append, const write_guard& guard,
                     std::string& why);
// The same in the place held for output: opened at its name in the folder
// held (made by then); a folder still missing fails the open as the system
// says it ("-diags d/x.log cannot be opened: No such file or directory").
bool open_run_output(output_file& file, const run_path& output, const held_place& place, bool append,
                     const write_guard& guard, std::string& why);
