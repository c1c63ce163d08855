#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelmora::server {

// Runs a program found on PATH with these arguments (no shell: each
// argument reaches it as it stands), standard input from /dev/null and the
// other streams inherited, the environment with `extraEnvironment` added;
// waits for it and answers its exit code (128 + the signal when killed).
// Throws std::runtime_error when it cannot be started.
int runProgram(const std::vector<std::string> &arguments,
               const std::vector<std::pair<std::string, std::string>> &extraEnvironment = {});

} // namespace kelmora::server
