// Runs a program of this project (lumoctl, the demo) until it ends, with its
// standard output and error captured, inside this test's umockdev testbed
// (it inherits the preload and the testbed's environment).
#ifndef TESTS_TOOLS_PROGRAMRUN_H
#define TESTS_TOOLS_PROGRAMRUN_H

#include <string>
#include <vector>

struct ProgramResult {
  int status = -1000; // exit status, or -signal
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs path with args; kills it after timeoutMs.
ProgramResult RunProgram(const std::string &path,
                         const std::vector<std::string> &args,
                         int timeoutMs = 60000);

#endif
