// Starting a child from a multi-threaded test process. Between fork and exec the child may use
// only async-signal-safe calls: another thread may have held the allocator's lock at the fork, and
// the child would wait for it forever. So everything the child needs is built here, in the
// parent, before the fork; what the child still has to compose goes into fixed stack buffers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// An environment built in the parent and handed whole to the child's exec.
struct ChildEnvironment {
    std::vector<std::string> entries; // NAME=value
    std::vector<char*> pointers;      // into entries, null-terminated: see environment_pointers
};

// The test process's environment as it is now.
ChildEnvironment current_environment();
void set_variable(ChildEnvironment& environment, const std::string& name, const std::string& value);
void unset_variable(ChildEnvironment& environment, const std::string& name);
// The envp array for exec; valid until the environment changes.
char* const* environment_pointers(ChildEnvironment& environment);

// A null-terminated argv array pointing into `args`, valid while `args` lives unchanged.
std::vector<char*> argv_of(const std::vector<std::string>& args);

// Async-signal-safe from here on: for the child between fork and exec.

// Executes argv[0] (searched for in envp's PATH when it holds no slash) with that environment.
// Returns only on failure, errno telling why.
void exec_searching(char* const argv[], char* const envp[]);

// Writes `first` then `second` into `out` (of `size` bytes) as one string; false when it does
// not fit.
bool join_into(char* out, size_t size, const char* first, const char* second);

// Writes "PREFIX: WHAT: reason\n" to standard error, the reason from errno.
void write_failure(const char* prefix, const char* what, int error);
