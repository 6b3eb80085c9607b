// One kind of request made to a module's thread from other threads (pause, reset,
// terminate): a flag, a promise and the shared future handed to the requesters, which the
// module's thread fulfils once it has carried the request out.
#pragma once

#include <functional>
#include <future>
#include <mutex>

namespace vslam {
namespace module {

class async_request {
public:
    // The request's lock held, with the operations that need it. Two requests nest only in
    // the order their module names.
    class hold {
    public:
        explicit hold(async_request& req) : req_(req), lock_(req.mtx_) {}

        // Raises the flag and returns the pending future, made from the promise when none is
        // pending; requesters before the thread acts share one future. Ready at once when the
        // request is closed.
        std::shared_future<void> raise();
        bool requested() const { return req_.requested_; }
        void lower() { req_.requested_ = false; }
        // The state the request leads to (paused, terminated), kept beside the flag.
        bool in_effect() const { return req_.in_effect_; }
        void set_in_effect(bool on) { req_.in_effect_ = on; }
        // Fulfils the promise, puts a fresh one in its place and empties the future.
        void fulfil();
        bool closed() const { return req_.closed_; }

    private:
        async_request& req_;
        std::unique_lock<std::mutex> lock_;
    };

    async_request() = default;
    explicit async_request(bool in_effect) : in_effect_(in_effect) {}
    async_request(const async_request&) = delete;
    async_request& operator=(const async_request&) = delete;

    std::shared_future<void> raise() { return hold(*this).raise(); }
    bool requested() { return hold(*this).requested(); }
    bool in_effect() { return hold(*this).in_effect(); }
    void fulfil() { hold(*this).fulfil(); }

    // The module's thread has ended for good: the pending future is fulfilled and every later
    // request is answered at once.
    void close();

private:
    std::mutex mtx_;
    std::promise<void> promise_;
    std::shared_future<void> future_;
    bool requested_ = false;
    bool in_effect_ = false;
    bool closed_ = false;
};

// A terminate request; a module that is not running answers it at once.
std::shared_future<void> raise_terminate(async_request& terminate);

// A reset request; while the module's thread does not run (terminated), `carry_out` does the
// reset at once on the caller's thread, the terminate lock held so that the thread cannot start
// meanwhile.
std::shared_future<void> raise_reset(async_request& reset, async_request& terminate,
                                     const std::function<void()>& carry_out);

// The module's thread has ended for good: the module counts as paused and terminated, and
// every request of the three kinds is answered at once from now on.
void end_requests(async_request& pause, async_request& reset, async_request& terminate);

} // namespace module
} // namespace vslam
