/*
 * Stamps log records with missing times and their scope, then queues them for export. Loggers
 * share the provider's state, so the processor lives, and its last export waits, until the
 * provider and all its loggers are gone. Without a processor, emit returns before doing any work.
 */
#include "common/otlp/src/logs.hpp"

namespace common::otlp {

namespace detail {
struct LoggerProviderState {
    Resource resource;
    std::unique_ptr<BatchProcessor<LogData>> processor;  // null: inert provider
};
}  // namespace detail

void Logger::emit(LogRecord record) const {
    if (!provider_ || !provider_->processor) return;
    // Read once, so a record with neither time set gets two equal times.
    auto now = now_unix_nano();
    if (record.time_unix_nano == 0) record.time_unix_nano = now;
    if (record.observed_time_unix_nano == 0) record.observed_time_unix_nano = now;
    provider_->processor->push(LogData{std::move(record), scope_});
}

LoggerProvider::LoggerProvider() : state_(std::make_shared<detail::LoggerProviderState>()) {}

LoggerProvider::LoggerProvider(Resource resource, std::unique_ptr<Exporter<LogData>> exporter,
                               BatchConfig config)
    : state_(std::make_shared<detail::LoggerProviderState>()) {
    // Must come before the resource is moved away and before the processor starts its thread,
    // which may export at once.
    exporter->set_resource(resource);
    state_->resource = std::move(resource);
    state_->processor =
        std::make_unique<BatchProcessor<LogData>>(std::move(exporter), config, "OTLP log records");
}

Logger LoggerProvider::logger(Scope scope) const {
    Logger l;
    l.provider_ = state_;
    l.scope_ = std::make_shared<const Scope>(std::move(scope));
    return l;
}

const Resource& LoggerProvider::resource() const { return state_->resource; }

std::uint64_t LoggerProvider::dropped() const {
    return state_->processor ? state_->processor->dropped() : 0;
}

}  // namespace common::otlp
