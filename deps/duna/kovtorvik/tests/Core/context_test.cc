/*
 * Takes an AppContext through its life: fresh, with platform data assigned, with its core set up,
 * and discarded. The fixture makes a context for each test and deletes it afterwards, even if the
 * core was never set up. The run loops can be reached only between Setup and Discard of the core;
 * asking for one outside that span must assert.
 */
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "Core/AppContext.h"
#include "Core/Memory.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

struct ContextFixture : testing::Test {
  AppContext* ctx = Memory::New<AppContext>();
  ~ContextFixture() override { Memory::Delete(ctx); }
};

TEST_F(ContextFixture, NewContextIsNotSetUp) {
  EXPECT_NE(ctx->core(), nullptr);
  EXPECT_NE(ctx->gfx(), nullptr);
  EXPECT_EQ(ctx->PlatformData(), nullptr);
  EXPECT_FALSE(ctx->core()->IsValid());
  EXPECT_FALSE(ctx->gfx()->IsValid());
  ctx->gfx()->SetAppContext(ctx);
  EXPECT_EQ(ctx->gfx()->GetAppContext(), ctx);
  EXPECT_FALSE(ctx->gfx()->IsValid());
}

TEST_F(ContextFixture, PlatformDataReferences) {
  Ptr<PlatformData> data(Memory::New<PlatformData>());
  EXPECT_EQ(data->shareContext, nullptr);
  EXPECT_EQ(data->bridge, nullptr);
  PlatformData* raw = data.get();
  ctx->AssignPlatformData(data);
  // Assigning the same object twice must not add a second reference: data and the context make 2.
  ctx->AssignPlatformData(data);
  EXPECT_EQ(raw->GetRefCount(), 2);
  data = nullptr;
  EXPECT_EQ(raw->GetRefCount(), 1) << "the context holds the only reference";
  EXPECT_EQ(ctx->PlatformData(), raw);
  ctx->AssignPlatformData(Ptr<PlatformData>());
  EXPECT_EQ(ctx->PlatformData(), nullptr);
}

TEST_F(ContextFixture, RunLoopsNumberTheirOwnCallbacks) {
  Core* core = ctx->core();
  core->Setup();
  ASSERT_TRUE(core->IsValid());
  EXPECT_NE(core->GetLooper(), nullptr);
  EXPECT_NE(core->GetHandler(), nullptr);
  EXPECT_EQ(core->GetHandler()->GetLooper(), core->GetLooper());
  // Each loop counts its ids from 1, so the first id of the post loop is 1 again although the pre
  // loop has already given out 1 and 2.
  EXPECT_EQ(core->PreRunLoop()->Add([] {}), 1);
  EXPECT_EQ(core->PreRunLoop()->Add([] {}), 2);
  EXPECT_EQ(core->PostRunLoop()->Add([] {}), 1);
  core->PreRunLoop()->Remove(1);
  core->PreRunLoop()->Remove(2);
  // No loop runs here, so both removals stay pending. Removing id 1 again then meets its own
  // pending entry and asserts.
  EXPECT_EQ(core->PreRunLoop()->NumPendingRemoves(), 2);
  EXPECT_TORVIK_DEATH(core->PreRunLoop()->Remove(1), "Trying to insert duplicate element!");
  core->Discard();
  EXPECT_FALSE(core->IsValid());
  EXPECT_EQ(core->GetLooper(), nullptr);
  EXPECT_NE(core->GetHandler(), nullptr) << "the handler stays until the context goes";
}

TEST_F(ContextFixture, DiscardReleasesEveryCallback) {
  Core* core = ctx->core();
  core->Setup();
  auto token = std::make_shared<int>(0);
  for (int i = 0; i < 20; i++) core->PreRunLoop()->Add([token] {});
  for (int i = 0; i < 5; i++) core->PostRunLoop()->Add([token] {});
  core->PreRunLoop()->Remove(3);
  // Callback 3 is only marked for removal and still holds its copy of the token: 20 + 5 callbacks
  // and the local pointer make 26.
  EXPECT_EQ(token.use_count(), 26);
  // A weak pointer watches the looper without keeping it alive; a shared one would make the expiry
  // check below fail.
  std::weak_ptr<Looper> looper = core->GetLooper();
  core->Discard();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_TRUE(looper.expired());
}

TEST_F(ContextFixture, UseOutsideSetUpIsAnAssertion) {
  EXPECT_TORVIK_DEATH(ctx->core()->Discard(), "TORVIK ASSERT: IsValid\\(\\)");
  EXPECT_TORVIK_DEATH(ctx->core()->PreRunLoop(), "TORVIK ASSERT: preRunLoop");
  ctx->core()->Setup();
  ctx->core()->Discard();
  EXPECT_TORVIK_DEATH(ctx->core()->PreRunLoop(), "TORVIK ASSERT: preRunLoop");
  EXPECT_TORVIK_DEATH(ctx->core()->PostRunLoop(), "TORVIK ASSERT: postRunLoop");
}

// A port backend does not exist here, so the event loop cannot be made.
TEST_F(ContextFixture, NoEventLoopIsAnAssertion) {
  // libev reads LIBEV_FLAGS when it chooses a backend, so the variable has to be set before Setup
  // makes the loop.
  EXPECT_TORVIK_DEATH(
      {
        ::setenv("LIBEV_FLAGS", "32", 1);
        ctx->core()->Setup();
      },
      "TORVIK ASSERT: loop\n");
}

}  // namespace
}  // namespace Torvik
