// Runs one of the built programs as a child process, for tests of what a
// user sees: its exit status and its standard error.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace tinselby {

namespace test {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
    long ms = 0;
};

// The whole of a temporary file.
inline std::string fileText(std::FILE* f)
{
    std::string text;
    std::rewind(f);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    return text;
}

// Runs `argv` with `input` as its standard input (-1: /dev/null), without
// DISPLAY or WAYLAND_DISPLAY and with `environment` added, keeping its
// standard output and error; killed should it run 30 s. Everything the
// child needs is made before the fork, so that other threads cannot hold a
// lock the child would wait on.
inline ProgramRun runProgram(const std::vector<std::string>& argv, int input = -1,
                             const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        bool replaced = name == "DISPLAY" || name == "WAYLAND_DISPLAY";
        for (const auto& added : environment)
            replaced = replaced || name == added.first;
        if (!replaced)
            variables.push_back(v);
    }
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input >= 0 ? input : devNull, 0);
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(err), 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ProgramRun r;
    int status = 0;
    for (int waited = 0; child > 0 && ::waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        if (waited == 30000)
            ::kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = fileText(out);
    r.err = fileText(err);
    std::fclose(out);
    std::fclose(err);
    ::close(devNull);
    return r;
}

} // namespace test

} // namespace tinselby
