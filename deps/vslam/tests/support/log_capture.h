#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace vslam_test {

// The lines logged so far; read under the sink's lock, as module threads may be logging.
class string_sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        text_.append(line.data(), line.size());
    }
    void flush_() override {}

private:
    std::string text_;
};

// Routes the library's default logger into a string for the life of the object, lines as
// "<level> <text>". Made before the threads that log start, and gone after they ended.
class log_capture {
public:
    explicit log_capture(spdlog::level::level_enum level = spdlog::level::info)
        : sink_(std::make_shared<string_sink>()), previous_(spdlog::default_logger()) {
        sink_->set_pattern("%l %v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(level);
        spdlog::set_default_logger(logger);
    }
    ~log_capture() { spdlog::set_default_logger(previous_); }
    std::string text() const { return sink_->text(); }

private:
    std::shared_ptr<string_sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

} // namespace vslam_test
