// Log pipeline: a logger provider owns the resource and a batch processor over a log exporter;
// a logger made from it stamps records with its instrumentation scope and hands them on. A
// default-constructed provider is inert: its loggers drop every record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/otlp/src/batch.hpp"
#include "common/otlp/src/model.hpp"

namespace common::otlp {

struct LogRecord {
    std::uint64_t time_unix_nano = 0;           // filled on emit when left 0
    std::uint64_t observed_time_unix_nano = 0;  // filled on emit when left 0
    std::uint8_t severity_number = 0;
    std::string severity_text;
    std::optional<AnyValue> body;
};

struct LogData {
    LogRecord record;
    std::shared_ptr<const Scope> scope;
};

namespace detail {
struct LoggerProviderState;
}

class Logger {
public:
    LogRecord create_log_record() const { return {}; }
    void emit(LogRecord record) const;
    const Scope& scope() const { return *scope_; }

private:
    friend class LoggerProvider;
    std::shared_ptr<detail::LoggerProviderState> provider_;
    std::shared_ptr<const Scope> scope_;
};

class LoggerProvider {
public:
    LoggerProvider();
    LoggerProvider(Resource resource, std::unique_ptr<Exporter<LogData>> exporter, BatchConfig config);

    Logger logger(Scope scope) const;
    const Resource& resource() const;
    // Records dropped because the export queue was full.
    std::uint64_t dropped() const;

private:
    std::shared_ptr<detail::LoggerProviderState> state_;
};

}  // namespace common::otlp
