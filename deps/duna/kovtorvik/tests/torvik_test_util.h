// Shared helpers of the engine tests.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

// The engine reports to standard output; death tests read standard error.
#define EXPECT_TORVIK_DEATH(statement, regex) \
  EXPECT_DEATH(                               \
      {                                       \
        ::dup2(2, 1);                         \
        statement;                            \
      },                                      \
      regex)

// Runs body in a child process (a registered logger stays for the process's
// life); the child exits 0 when every check in body held.
#define TORVIK_IN_CHILD(body)                                               \
  EXPECT_EXIT(                                                              \
      {                                                                     \
        body;                                                               \
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);                     \
      },                                                                    \
      ::testing::ExitedWithCode(0), "")
