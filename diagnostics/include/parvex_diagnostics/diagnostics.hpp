// Installing the logging layer, and the parts it is made of: the redacting collector, the
// sinks (journal and standard error), and the layer that turns an event into one line.
#pragma once

#include "parvex_diagnostics/filter.hpp"
#include "parvex_diagnostics/journal.h"
#include "parvex_diagnostics/log.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvex_diagnostics {

using CategoryFromTarget = std::function<std::optional<std::string>(std::string_view target)>;

struct LogConfig {
    std::string subsystem;                // journal subsystem identifier
    std::vector<std::string> categories;  // in order; the last is the fallback handle
    CategoryFromTarget category_from_target;
    std::function<TargetFilter()> default_targets;
    bool journal = true;       // write to the systemd journal
    bool stderr_copy = false;  // copy lines to standard error
};

// Installs the layer as the process-wide subscriber, once; later calls do nothing.
void init(LogConfig config);
bool initialized() noexcept;

// PARVEX_LOG when set, valid UTF-8 and not blank; else the same test on PARVEX_LOG_FILTER.
// Returned untrimmed.
std::optional<std::string> env_filter_spec();
// PARVEX_LOG_STDERR is exactly "1".
bool stderr_env_forced();

// Receives one event's or span's values and redacts them as they come.
class RedactingVisitor {
  public:
    explicit RedactingVisitor(const std::vector<std::string>* categories)
        : categories_(categories) {}

    void record_pair(std::string_view name, const FieldValue& value);

    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<std::string> message;
    std::optional<std::string> category;

  private:
    const std::vector<std::string>* categories_;
};

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual bool enabled(std::string_view category, Level level) = 0;
    virtual void emit(std::string_view category, Level level, std::string_view target,
                      std::string_view event, std::string_view line) = 0;
};

// Journal handles, one per configured category, in order.
class JournalHandles {
  public:
    JournalHandles(const std::string& subsystem, const std::vector<std::string>& categories);
    JournalHandles(const JournalHandles&) = delete;
    JournalHandles& operator=(const JournalHandles&) = delete;
    ~JournalHandles();
    // The category's handle, or the last one when none has that name.
    const parvex_diagnostics_journal* find(std::string_view category) const;

  private:
    std::vector<std::pair<parvex_diagnostics_journal*, std::string>> handles_;
};

int journal_code(Level level) noexcept;

class HostSink final : public LogSink {
  public:
    // `stderr_fd` is where the standard-error copy goes (2; tests pass a file). The copy is
    // dropped quietly after its first failed write.
    HostSink(std::unique_ptr<JournalHandles> journal, bool stderr_copy, int stderr_fd = 2);

    bool enabled(std::string_view category, Level level) override;
    void emit(std::string_view category, Level level, std::string_view target,
              std::string_view event, std::string_view line) override;

  private:
    // Writes `text` to the standard-error copy; false when a write failed (a reader that only
    // would block loses the rest of the line and keeps the copy).
    bool copy_to_stderr(std::string_view text);

    std::unique_ptr<JournalHandles> journal_;
    bool stderr_copy_;
    int fd_;
    // Once a write fails (the reader is gone, the disk is full) the copy stops for good: every
    // later line would fail the same way, and none of them may cost the program more than that.
    std::atomic<bool> stderr_lost_{false};
    bool stderr_not_socket_ = false;  // guarded by the copy's lock
};

struct SpanData {
    std::string name;
    std::string target;
    DiagnosticsLayer* layer = nullptr;
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<std::string> category;

    void upsert(std::string name, std::string value);
};

class DiagnosticsLayer {
  public:
    DiagnosticsLayer(std::shared_ptr<LogSink> sink, TargetFilter filter,
                     std::vector<std::string> categories, CategoryFromTarget category_from_target);

    bool enabled(std::string_view target, Level level) const {
        return filter_.enabled(target, level);
    }
    void event(std::string_view target, Level level, std::string_view message, Fields fields,
               const std::source_location& where);
    std::shared_ptr<SpanData> new_span(std::string_view target, std::string_view name,
                                       Fields fields);
    void record(SpanData& span, Fields fields);

    // The line an event becomes (exposed for tests); nothing when the sink does not want it.
    struct Line {
        std::string category;
        std::string event;
        std::string text;
    };
    std::optional<Line> format(std::string_view target, Level level, std::string_view message,
                               Fields fields, const std::source_location& where);

    static DiagnosticsLayer* current() noexcept;

  private:
    std::optional<std::string> configured(std::string_view name) const;

    std::shared_ptr<LogSink> sink_;
    TargetFilter filter_;
    std::vector<std::string> categories_;
    CategoryFromTarget category_from_target_;
};

}  // namespace parvex_diagnostics
