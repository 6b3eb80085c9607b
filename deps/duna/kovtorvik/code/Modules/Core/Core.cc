#include "Core/Core.h"

#include "Core/Assertion.h"
#include "Core/Memory.h"

namespace Torvik {

Core::~Core() {
  // The owner discards first; a core left set up still frees its run loops.
  Memory::Delete(this->preRunLoop);
  Memory::Delete(this->postRunLoop);
}

void Core::Setup() {
  this->preRunLoop = Memory::New<RunLoop>();
  this->postRunLoop = Memory::New<RunLoop>();
  this->looper = std::make_shared<Looper>();
  struct ev_loop* loop = this->looper->EventLoop();
  torvik_assert(loop);
  this->handler = std::make_shared<CoreHandler>(this->looper);
}

void Core::Discard() {
  torvik_assert(IsValid());
  Memory::Delete(this->preRunLoop);
  Memory::Delete(this->postRunLoop);
  this->preRunLoop = nullptr;
  this->postRunLoop = nullptr;
  this->looper.reset();
}

RunLoop* Core::PreRunLoop() {
  torvik_assert(preRunLoop);
  return this->preRunLoop;
}

RunLoop* Core::PostRunLoop() {
  torvik_assert(postRunLoop);
  return this->postRunLoop;
}

}  // namespace Torvik
