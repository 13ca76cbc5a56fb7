#include "gui/program_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nesk_gui {

const char* const readme_file_name = "nesk_readme.htm";

bool folder_before_last_separator(const std::string& path, std::string& folder)
{
    size_t at = path.rfind('/');
    if (at == std::string::npos) at = path.rfind('\\');
    if (at == std::string::npos) return false;
    folder = path.substr(0, at);
    return true;
}

std::string derive_program_folder(const std::string& argv0, const std::string& exe_path)
{
    std::string folder;
    if (folder_before_last_separator(argv0, folder)) return folder;
    if (folder_before_last_separator(exe_path, folder)) return folder;
    return ".";
}

std::string own_executable_path()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::vector<std::string> readme_candidates(const std::string& program_folder)
{
    const std::string name = readme_file_name;
    return {name, program_folder + "/" + name, program_folder + "/../readme/" + name,
            program_folder + "/readme/" + name};
}

bool find_readme(const std::string& program_folder, std::string& found)
{
    for (const std::string& candidate : readme_candidates(program_folder)) {
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0) {
            found = candidate;
            return true;
        }
    }
    return false;
}

bool start_detached(const std::vector<std::string>& argv, std::string& why)
{
    if (argv.empty() || argv[0].empty()) {
        why = "no program to start";
        return false;
    }
    // Everything the children need is prepared before forking.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        why = strerror(errno);
        return false;
    }
    pid_t child = fork();
    if (child < 0) {
        why = strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // The middle process exits at once, so the program is adopted by init
        // and never waits as a zombie of ours.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            close(report[0]);
            execvp(args[0], args.data());
            int err = errno;
            ssize_t ignored = write(report[1], &err, sizeof(err));
            (void)ignored;
            _exit(127);
        }
        if (grandchild < 0) {
            int err = errno;
            ssize_t ignored = write(report[1], &err, sizeof(err));
            (void)ignored;
        }
        _exit(0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
        n = read(report[0], &err, sizeof(err));
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof(err))) {
        why = strerror(err);
        return false;
    }
    return true;
}

}  // namespace nesk_gui
