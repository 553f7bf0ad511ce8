/*
 * Runs a program in a child process and returns its exit status with everything it wrote to its
 * two output streams. The forked child points the streams at two temporary files and then becomes
 * the program; the parent waits for it, reads the files and deletes them.
 */
#include "support/RunProgram.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

std::string tempPath()
{
    // mkstemp creates the file and fills in its name. Only the name is kept, and the child later
    // opens the existing file.
    char name[] = "/tmp/zintra-run-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return name;
}

} // namespace

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args)
{
    // Output goes to temporary files so that neither stream can block the other.
    std::string outPath = tempPath();
    std::string errPath = tempPath();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
        int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
        // Descriptors 1 and 2 stay open across execv, so the program writes into the files.
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ProgramResult result;
    // A program that exits with 3 gives 3; one ended by a signal gives -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    int out = open(outPath.c_str(), O_RDONLY);
    int err = open(errPath.c_str(), O_RDONLY);
    result.out = drain(out);
    result.err = drain(err);
    close(out);
    close(err);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

} // namespace TestSupport
