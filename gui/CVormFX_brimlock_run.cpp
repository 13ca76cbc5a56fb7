// The walker tab's two run commands: "Generate\nScript" saves the walker
// script where the user says; "Spawn\nbrimlock" writes it into a fresh run
// folder and runs the walker program beside this one on it, as a job,
// keeping its standard error in a log beside the script, and says how the
// run ended: done (where, the rows written and the walker's own lines),
// stopped (the whole rows the walker kept) or failed (why).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "fileio/child_process.h"
#include "fileio/output_file.h"
#include "gui/CVormFX.h"
#include "ntfs/volume_inputs.h"
#include "gui/partial_source.h"
#include "disk/write_guard.h"
#include "script/brimlock_script.h"
#include "script/run_folder.h"
#include "script/target_words.h"
#include "script/walker_results.h"
#include "script/walker_stderr.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {

const char* const FOLDER_QUESTION = "Prob creating results directory,\nNeed to select another or it will fail\n";
const char* const SCRIPT_FILE_TROUBLE = "Prob writing to results directory,\nNeed to select another directory\n";

// What the walker job hands to its finish step.
struct walker_outcome {
  bool started = false;
  int error = 0;
  int status = -1;
  output_file log;             // the run folder's copy of the walker's standard error
  walker_stderr errors{&log};  // its lines, the last ones kept for the message
  bool log_written = false;
  bool has_results = false;  // the results file is there
  ulong64 rows = 0;          // its whole rows
};

// The walker's exit status for a run that finished with parts of its source
// unread, and those of a run its stop signals (SIGHUP, SIGINT, SIGTERM)
// ended.
const int WALKER_INCOMPLETE = 2;
const int WALKER_STOPPED[] = {128 + 1, 128 + 2, 128 + 15};

// A host path's absolute form, for display only: the kernel's answer
// (realpath), never one made by string work; the path as given when the
// kernel has none.
std::string absolute_for_display(const std::string& path) {
  if (path.empty()) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

// Where the results of a run are: its rows and the run folder (absolute: a
// results folder may be relative to the working folder).
std::string results_text(const walker_outcome& outcome, const std::string& results_file, const std::string& run_folder,
                         const char* verb) {
  const std::string shown_folder = absolute_for_display(run_folder), shown_file = absolute_for_display(results_file);
  const std::string rows = std::to_string(outcome.rows) + (outcome.rows == 1 ? " row " : " rows ");
  return (outcome.has_results ? rows + verb + " " + shown_file : std::string("no rows (no results file)")) +
         "\nRun folder: " + shown_folder + "\n";
}

void show_error(FXWindow* owner, const std::string& text) {
  jx_fox::show_message(owner, "Error", text, jx_fox::message_kind::error);
}

}  // namespace

bool CVormFX::write_brimlock_script(std::ostream& out, std::string& run_folder, std::string& results_file,
                                    bool commented, std::string& refused) {
  brimlock_script_input in;
  in.m_source_text = m_source_text;
  in.m_source_type = m_source_type;
  in.m_drive_number = m_drive_number;
  in.m_volume_offset = m_volume_offset;
  ulong64 held = 0, volume_bytes = 0;
  in.m_source_cut = m_ntfs && source_ends_early(*m_ntfs, held, volume_bytes);
  in.m_mft_file = m_mft_file;
  in.m_vmdk_files = m_vmdk_files;
  in.m_host_name = m_host_name;
  in.m_source_name = m_source_name;
  in.m_hex_display = m_hex_display;
  in.m_date_format = m_date_format;
  in.m_time_format = m_time_format;
  in.m_output_format = m_menubar.m_output_format;
  in.m_scan_mode = m_vol_data_tab.m_scan_mode;
  const bool ok = compose_brimlock_script(m_brimlock_tab, in, out, run_folder, results_file, commented, refused);
  m_source_name = in.m_source_name;  // as the script has it, cleaned
  return ok;
}

long CVormFX::on_brimlock_save_script(FXObject*, FXSelector, void*) {
  std::string file, folder;
  if (!jx_fox::run_file_dialog(file, folder, this, false, "Save As", "All Files (*)\n")) return 1;
  std::ostringstream text;
  std::string run_folder, results_file, refused;
  if (!write_brimlock_script(text, run_folder, results_file, true, refused)) {
    show_error(this, refused);
    return 1;
  }
  // A file that is there is never written over, nor one the write guard
  // refuses with the open source as its input.
  write_guard guard;
  add_volume_inputs(guard, m_ntfs, m_source_text);
  std::string why;
  if (!write_new_file(file, text.str(), guard, file, why)) {
    // The reasons name the file first: "it" stands for it.
    const std::string named = file + " ";
    show_error(this, "Prob writing the script to [" + file +
                         "]: " + (why.compare(0, named.size(), named) == 0 ? "it " + why.substr(named.size()) : why));
  }
  return 1;
}

long CVormFX::on_brimlock_spawn(FXObject*, FXSelector, void*) {
  if (refuse_when_busy()) return 1;
  // The walker is looked for before anything is made for it.
  const std::string program = brimlock_program_path(m_program_folder);
  if (!is_executable_file(program)) {
    show_error(this, "Can't find brimlock in path [" + program + "]");
    return 1;
  }
  std::string text, run_folder, results_file;
  // The run folder, its script and log are made only where the write guard
  // allows, with the open source as its input.
  write_guard guard;
  add_volume_inputs(guard, m_ntfs, m_source_text);
  held_run_folder made;
  for (;;) {
    std::ostringstream script;
    std::string refused;
    if (!write_brimlock_script(script, run_folder, results_file, true, refused)) {
      show_error(this, refused);
      return 1;
    }
    // The file the walker reads ends in the spawn's own lines: it too must
    // be one the walker takes (no larger than a script may be).
    const std::string faults = walker_word_faults(
        script.str() + brimlock_spawn_trailer(program, "-script \"" + run_folder + "/script.txt\" "));
    if (!faults.empty()) {
      show_error(this, "brimlock32 would refuse the script:\n" + faults);
      return 1;
    }
    std::string why;
    if (made.make(guard, run_folder, why)) {
      text = script.str();
      break;
    }
    // Nothing of it is left either way: a refusal says why, any other
    // failure says why too and asks for another folder.
    if (made.refused()) {
      show_error(this, why);
      return 1;
    }
    if (jx_fox::modal().message_box(this, jx_fox::message_kind::error, MBOX_OK_CANCEL, "Error",
                                    FOLDER_QUESTION + why + "\n") != MBOX_CLICKED_OK)
      return 1;
    std::string chosen;
    if (!jx_fox::run_file_dialog(chosen, m_last_folder, this, true, "Select Results Directory", nullptr, true))
      return 1;
    m_brimlock_tab.m_results_folder = chosen.c_str();
    if (m_brimlock_tab.m_folder_field) m_brimlock_tab.m_folder_field->setText(chosen.c_str());
  }

  // The run folder's script and log are made new in it; when either cannot
  // be made or written the run folder is taken back whole, the box saying
  // why.
  const auto give_up = [this, &made](const std::string& reason) {
    made.take_back();
    jx_fox::show_message(this, "error", SCRIPT_FILE_TROUBLE + reason + "\n", jx_fox::message_kind::error);
  };
  const std::string script_path = run_folder + "/" + "script.txt";
  int fd = -1;
  std::string why;
  if (!made.create_file(guard, "script.txt", NEW_FILE_WRITE, fd, why)) {
    give_up(why);
    return 1;
  }
  const std::string params = "-script \"" + script_path + "\" ";
  errno = 0;
  const bool written = write_all(fd, text + brimlock_spawn_trailer(program, params));
  int error = written ? 0 : errno ? errno : ENOSPC;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    give_up(script_path + " could not be written: " + std::strerror(error));
    return 1;
  }

  // The walker's standard error is kept beside the script, in a file of
  // its own made here (never one that was there).
  auto outcome = std::make_shared<walker_outcome>();
  const std::string log_path = run_folder + "/" + WALKER_STDERR_FILE;
  int log_fd = -1;
  if (!made.create_file(guard, WALKER_STDERR_FILE, NEW_FILE_READ_BACK | NEW_FILE_APPEND, log_fd, why) ||
      !outcome->log.take_new_file(log_fd, log_path, why)) {
    give_up(why);
    return 1;
  }
  progress_job job = [outcome, program, script_path, results_file](FXApp*, CVormFX*, std::atomic<ulong64>* current,
                                                                   std::atomic<ulong64>*, std::atomic<bool>* running) {
    // Two steps: the script is written (the walker runs), the walker ended.
    current->store(1);
    int status = -1;
    outcome->started = run_program(program, {"-script", script_path}, std::string(), true, &status, nullptr, running,
                                   &outcome->errors);
    outcome->error = outcome->started ? 0 : errno;
    outcome->status = status;
    outcome->errors.finish();
    outcome->log_written = outcome->log.close() && !outcome->errors.log_failed();
    // Read here, off the window's thread: a results file may be large.
    outcome->has_results = count_result_rows(results_file, outcome->rows);
    current->store(2);
  };
  start_job(job, "Running brimlock", 2, [this, outcome, program, log_path, results_file, run_folder](bool completed) {
    // Stopped as the window closes: nothing to tell.
    if (!completed && !m_stopped_by_user) return;
    const std::string name = "brimlock [" + program + "]";
    bool stopped = !completed;
    for (const int status : WALKER_STOPPED) stopped = stopped || outcome->status == status;
    if (!outcome->started) {
      show_error(this, "Can't start " + name + ": " + std::strerror(outcome->error));
    } else if (stopped) {
      // Stopped (Escape): the walker wrote the rows of the entries it had
      // done, and says how many.
      jx_fox::show_message(this, "Status",
                           name + " was stopped: " + results_text(*outcome, results_file, run_folder, "kept in") +
                               outcome->errors.named_lines(),
                           jx_fox::message_kind::warning);
    } else if (outcome->status == 0) {
      // The walker's own lines (targets that named nothing, notes) follow
      // where the results are.
      jx_fox::show_message(this, "Status",
                           name + " finished: " + results_text(*outcome, results_file, run_folder, "written to") +
                               outcome->errors.named_lines(),
                           jx_fox::message_kind::information);
    } else if (outcome->status == WALKER_INCOMPLETE) {
      jx_fox::show_message(this, "Status",
                           name + " finished, but parts of the source could not be read:\n" +
                               outcome->errors.named_lines() +
                               results_text(*outcome, results_file, run_folder, "written to"),
                           jx_fox::message_kind::warning);
    } else {
      // The walker says why on its standard error.
      const std::string reason = outcome->errors.text_without_name();
      show_error(this, name + " ended with exit status " + std::to_string(outcome->status) +
                           (reason.empty() ? std::string() : ":\n" + reason));
    }
    if (outcome->started && !outcome->log_written)
      show_error(this, "Prob writing the walker's standard error to [" + log_path + "]");
  });
  return 1;
}
