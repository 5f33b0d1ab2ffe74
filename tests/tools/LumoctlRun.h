// Runs lumoctl as a program of its own, inside this test's umockdev testbed
// (it inherits the preload and the testbed's environment).
#ifndef TESTS_TOOLS_LUMOCTLRUN_H
#define TESTS_TOOLS_LUMOCTLRUN_H

#include <string>
#include <vector>

struct LumoctlResult {
  int status = -1000; // exit status, or -signal
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs lumoctl with args until it ends; kills it after timeoutMs.
LumoctlResult RunLumoctl(const std::vector<std::string> &args,
                         int timeoutMs = 60000);

#endif
