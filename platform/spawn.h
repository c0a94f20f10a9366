// Running outside programs: always by name through PATH with an argument vector, never through a
// shell, with the child's standard output and error kept away from the HTTP response.
#pragma once
#include <string>
#include <vector>

// Runs argv[0] (looked up on PATH unless it holds a '/') with the given arguments, waits for it.
// 0 only for a normal exit with status 0, else -1. The child's stdin is /dev/null, its stdout and
// stderr go to /dev/null.
int run_program(const std::vector<std::string> &argv);

// As run_program, but collects at most max_bytes of the child's standard output into *out.
int run_program_output(const std::vector<std::string> &argv, std::string *out, size_t max_bytes);

// Starts argv[0] as run_program does, but with its standard output on a pipe, for a caller that
// reads as much as it wants and may stop early: the pipe's reading end (close-on-exec), with the
// child's id in *pid; -1 when nothing started.
int start_program_reader(const std::vector<std::string> &argv, int *pid);
// Ends a program started by start_program_reader: kills it first when `kill_first`, then waits
// for it. 0 only for a normal exit with status 0.
int finish_program(int pid, bool kill_first);

// The system library's names for the same service.
int web_system(const std::vector<std::string> &argv);
int zu_system(const std::vector<std::string> &argv);
