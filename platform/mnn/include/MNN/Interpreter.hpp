// A loaded network and its sessions. Nothing loads a network here: the runtime's
// calls are virtual so that a test can stand in for a loaded one.
#pragma once

#include "MNN/ErrorCode.hpp"
#include "MNN/Tensor.hpp"

namespace MNN {

// One set of prepared executions of an interpreter.
class Session {
 public:
  virtual ~Session() = default;
};

class Interpreter {
 public:
  virtual ~Interpreter() = default;
  // Runs every execution of the session: NOT_SUPPORT, no runtime is present.
  virtual ErrorCode runSession(Session* session) const;
  // The output tensor of that name, or the session's default output for a null name: none here.
  virtual Tensor* getSessionOutput(const Session* session, const char* name);
};

}  // namespace MNN
