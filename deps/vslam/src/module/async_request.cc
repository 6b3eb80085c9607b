/*
 * Lets other threads ask something of a module's thread and wait on a shared future until it is
 * done. Each step runs under the request's own lock, and a fulfilled request starts over with a
 * fresh promise until it is closed. Where two locks nest, terminate is taken before reset.
 */
#include "module/async_request.h"

namespace vslam {
namespace module {

std::shared_future<void> async_request::hold::raise() {
    req_.requested_ = true;
    if (req_.closed_) {
        std::promise<void> done;
        done.set_value();
        return done.get_future().share();
    }
    if (!req_.future_.valid()) {
        req_.future_ = req_.promise_.get_future().share();
    }
    return req_.future_;
}

void async_request::hold::fulfil() {
    if (req_.closed_) {
        return;
    }
    req_.promise_.set_value();
    // A promise can be set only once; a second set_value would throw.
    req_.promise_ = std::promise<void>();
    req_.future_ = std::shared_future<void>();
}

void async_request::close() {
    hold held(*this);
    // Must come before closed_ is set, since fulfil() does nothing on a closed request.
    held.fulfil();
    closed_ = true;
}

std::shared_future<void> raise_terminate(async_request& terminate) {
    async_request::hold held(terminate);
    auto future = held.raise();
    if (held.in_effect()) {
        held.fulfil();
    }
    return future;
}

std::shared_future<void> raise_reset(async_request& reset, async_request& terminate,
                                     const std::function<void()>& carry_out) {
    async_request::hold terminated(terminate);
    auto future = reset.raise();
    if (terminated.in_effect()) {
        carry_out();
    }
    return future;
}

void end_requests(async_request& pause, async_request& reset, async_request& terminate) {
    {
        // The scope frees the lock before close() takes the same non-recursive mutex.
        async_request::hold held(pause);
        held.set_in_effect(true);
    }
    pause.close();
    reset.close();
    {
        async_request::hold held(terminate);
        held.set_in_effect(true);
    }
    terminate.close();
}

} // namespace module
} // namespace vslam
