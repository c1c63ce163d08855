/*
 * Runs another program and waits for it to end. The argument and environment arrays are built
 * first, as pointers into strings that live elsewhere, and posix_spawnp then starts the child with
 * them. An empty argument list, a failed start or a failed wait throws instead of giving an exit
 * code.
 */
#include "util/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace kelmora::server {

int runProgram(const std::vector<std::string> &arguments,
               const std::vector<std::pair<std::string, std::string>> &extraEnvironment)
{
    if (arguments.empty())
        throw std::runtime_error("no program to run");
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    // Completed before pointers into it are taken below, since growth can move the strings.
    std::vector<std::string> added;
    for (const auto &[name, value] : extraEnvironment)
        added.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (char **entry = environ; entry && *entry; ++entry) {
        bool replaced = false;
        // The '=' is checked too, so replacing PATH leaves a variable such as PATH_X alone.
        for (const auto &[name, value] : extraEnvironment) {
            if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=')
                replaced = true;
        }
        if (!replaced)
            envp.push_back(*entry);
    }
    for (auto &entry : added)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The error number is the return value; errno need not be set.
    if (rc != 0)
        throw std::runtime_error("cannot run " + arguments[0] + ": " + std::strerror(rc));

    int status = 0;
    // A signal handler can interrupt the wait, which then starts again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("lost track of " + arguments[0] + ": " + std::strerror(errno));
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Killed by signal 9 gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace kelmora::server
