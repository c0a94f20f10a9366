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

// The system library's names for the same service.
int web_system(const std::vector<std::string> &argv);
int zu_system(const std::vector<std::string> &argv);
