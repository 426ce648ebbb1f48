#include "parvex_diagnostics/diagnostics.hpp"
#include "parvex_diagnostics/redact.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>

namespace parvex_diagnostics {

namespace {

std::atomic<DiagnosticsLayer*> g_layer{nullptr};
thread_local DiagnosticsLayer* t_layer = nullptr;
// Spans entered on this thread, outermost first.
thread_local std::vector<std::shared_ptr<SpanData>> t_spans;

void upsert(std::vector<std::pair<std::string, std::string>>& fields, std::string name,
            std::string value) {
    for (auto& [n, v] : fields) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    fields.emplace_back(std::move(name), std::move(value));
}

}  // namespace

std::string FieldValue::to_text() const {
    struct Visit {
        std::string operator()(std::string_view s) const { return std::string(s); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(std::uint64_t n) const { return std::to_string(n); }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(double d) const {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            return std::string(buf, r.ptr);
        }
    };
    return std::visit(Visit{}, v_);
}

std::optional<std::string_view> FieldValue::text() const {
    if (const auto* view = std::get_if<std::string_view>(&v_))
        return *view;
    if (const auto* owned = std::get_if<std::string>(&v_))
        return std::string_view(*owned);
    return std::nullopt;
}

namespace {

// Text is redacted where it lies: redaction reads only the head of a value, so a copy of a huge
// value would cost far more than the redaction.
std::string sanitized(const FieldValue& value) {
    if (auto text = value.text())
        return sanitize_value(*text);
    return sanitize_value(value.to_text());
}

}  // namespace

void RedactingVisitor::record_pair(std::string_view name, const FieldValue& value) {
    if (name == "message") {
        message = sanitized(value);
        return;
    }
    std::string text;
    if (is_redacted_field_name(name)) {
        text = "[redacted]";
    } else if (name == "account_id") {
        text = account_pseudonym(value.to_text());
    } else {
        text = sanitized(value);
    }
    if (name == "category") {
        category.reset();
        if (categories_) {
            for (const auto& c : *categories_) {
                if (c == text)
                    category = c;
            }
        }
    }
    upsert(fields, std::string(name), std::move(text));
}

void SpanData::upsert(std::string field_name, std::string value) {
    parvex_diagnostics::upsert(fields, std::move(field_name), std::move(value));
}

DiagnosticsLayer::DiagnosticsLayer(std::shared_ptr<LogSink> sink, TargetFilter filter,
                                   std::vector<std::string> categories,
                                   CategoryFromTarget category_from_target)
    : sink_(std::move(sink)),
      filter_(std::move(filter)),
      categories_(std::move(categories)),
      category_from_target_(std::move(category_from_target)) {}

DiagnosticsLayer* DiagnosticsLayer::current() noexcept {
    if (t_layer)
        return t_layer;
    return g_layer.load(std::memory_order_acquire);
}

std::optional<std::string> DiagnosticsLayer::configured(std::string_view name) const {
    for (const auto& c : categories_) {
        if (c == name)
            return c;
    }
    return std::nullopt;
}

std::optional<DiagnosticsLayer::Line> DiagnosticsLayer::format(std::string_view target, Level level,
                                                               std::string_view message,
                                                               Fields fields,
                                                               const std::source_location& where) {
    RedactingVisitor v(&categories_);
    if (!message.empty())
        v.record_pair("message", message);
    for (const auto& f : fields)
        v.record_pair(f.name, f.value);

    // Snapshots of the enclosing spans of this layer, outermost first.
    struct SpanView {
        std::string name;
        std::vector<std::pair<std::string, std::string>> fields;
        std::optional<std::string> category;
    };
    std::vector<SpanView> spans;
    for (const auto& s : t_spans) {
        if (s->layer != this)
            continue;
        std::lock_guard lock(s->mu);
        spans.push_back({s->name, s->fields, s->category});
    }

    std::string category;
    if (v.category) {
        category = *v.category;
    } else {
        auto with = std::find_if(spans.begin(), spans.end(),
                                 [](const SpanView& s) { return s.category.has_value(); });
        if (with != spans.end()) {
            category = *with->category;
        } else if (auto c = category_from_target_ ? category_from_target_(target) : std::nullopt) {
            category = *c;
        } else {
            category = "default";
        }
    }
    if (!sink_->enabled(category, level))
        return std::nullopt;

    std::string event =
        v.message ? *v.message
                  : "event " + std::string(where.file_name()) + ":" + std::to_string(where.line());
    std::string line;
    line.reserve(128);
    line += event;
    auto own = [&](const std::string& n) {
        return std::any_of(v.fields.begin(), v.fields.end(),
                           [&](const auto& f) { return f.first == n; });
    };
    for (const auto& s : spans) {
        line += " span=";
        line += s.name;
        for (const auto& [n, val] : s.fields) {
            if (own(n))
                continue;
            line += ' ';
            line += n;
            line += '=';
            line += val;
        }
    }
    for (const auto& [n, val] : v.fields) {
        line += ' ';
        line += n;
        line += '=';
        line += val;
    }
    return Line{std::move(category), std::move(event), std::move(line)};
}

void DiagnosticsLayer::event(std::string_view target, Level level, std::string_view message,
                             Fields fields, const std::source_location& where) {
    if (auto line = format(target, level, message, fields, where)) {
        sink_->emit(line->category, level, target, line->event, line->text);
    }
}

std::shared_ptr<SpanData> DiagnosticsLayer::new_span(std::string_view target, std::string_view name,
                                                     Fields fields) {
    RedactingVisitor v(&categories_);
    for (const auto& f : fields)
        v.record_pair(f.name, f.value);  // a "message" is dropped
    auto span = std::make_shared<SpanData>();
    span->name = std::string(name);
    span->target = std::string(target);
    span->layer = this;
    span->fields = std::move(v.fields);
    span->category = v.category;
    if (!span->category && category_from_target_) {
        if (auto c = category_from_target_(target))
            span->category = configured(*c).value_or(*c);
    }
    return span;
}

void DiagnosticsLayer::record(SpanData& span, Fields fields) {
    RedactingVisitor v(&categories_);
    for (const auto& f : fields)
        v.record_pair(f.name, f.value);
    std::lock_guard lock(span.mu);
    for (auto& [n, val] : v.fields) {
        if (n == "category")
            span.category = configured(val);
        span.upsert(std::move(n), std::move(val));
    }
}

bool Logger::enabled(Level level) const {
    auto* layer = DiagnosticsLayer::current();
    return layer && layer->enabled(target_, level);
}

void Logger::log(Level level, std::string_view message, Fields fields,
                 std::source_location where) const {
    auto* layer = DiagnosticsLayer::current();
    if (!layer || !layer->enabled(target_, level))
        return;
    layer->event(target_, level, message, fields, where);
}

SpanGuard Logger::span(Level level, std::string_view name, Fields fields) const {
    auto* layer = DiagnosticsLayer::current();
    if (!layer || !layer->enabled(target_, level))
        return SpanGuard{};
    return SpanGuard(layer->new_span(target_, name, fields));
}

SpanGuard::SpanGuard(std::shared_ptr<SpanData> data) : data_(std::move(data)) {
    t_spans.push_back(data_);
}

SpanGuard::SpanGuard(SpanGuard&& other) noexcept : data_(std::move(other.data_)) {}

SpanGuard& SpanGuard::operator=(SpanGuard&& other) noexcept {
    if (this != &other) {
        exit();
        data_ = std::move(other.data_);
    }
    return *this;
}

SpanGuard::~SpanGuard() {
    exit();
}

void SpanGuard::exit() {
    if (!data_)
        return;
    // Remove this span's own entry (the innermost one, normally the last).
    for (auto it = t_spans.rbegin(); it != t_spans.rend(); ++it) {
        if (*it == data_) {
            t_spans.erase(std::next(it).base());
            break;
        }
    }
    data_.reset();
}

void SpanGuard::record(Fields fields) {
    if (data_ && data_->layer)
        data_->layer->record(*data_, fields);
}

ScopedSubscriber::ScopedSubscriber(DiagnosticsLayer& layer) : previous_(t_layer) {
    t_layer = &layer;
}

ScopedSubscriber::~ScopedSubscriber() {
    t_layer = previous_;
}

namespace {

bool valid_utf8_not_blank(const char* value) {
    if (!value)
        return false;
    std::string_view s(value);
    // The sanitizer's decoder would replace bad bytes; here any bad byte disqualifies the text.
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
                return false;
        }
        i += n;
    }
    return s.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> env_filter_spec() {
    for (const char* name : {"PARVEX_LOG", "PARVEX_LOG_FILTER"}) {
        const char* v = std::getenv(name);
        if (valid_utf8_not_blank(v))
            return std::string(v);
    }
    return std::nullopt;
}

bool stderr_env_forced() {
    const char* v = std::getenv("PARVEX_LOG_STDERR");
    return v && std::string_view(v) == "1";
}

void init(LogConfig config) {
    static std::once_flag once;
    std::call_once(once, [&] {
        std::optional<TargetFilter> filter;
        if (auto spec = env_filter_spec())
            filter = TargetFilter::parse(*spec);
        if (!filter)
            filter = config.default_targets ? config.default_targets() : TargetFilter{};
        std::unique_ptr<JournalHandles> journal;
        if (config.journal)
            journal = std::make_unique<JournalHandles>(config.subsystem, config.categories);
        auto sink = std::make_shared<HostSink>(std::move(journal), config.stderr_copy);
        // Lives for the rest of the process: logging may happen during static destruction.
        auto* layer =
            new DiagnosticsLayer(std::move(sink), std::move(*filter), std::move(config.categories),
                                 std::move(config.category_from_target));
        g_layer.store(layer, std::memory_order_release);
    });
}

bool initialized() noexcept {
    return g_layer.load(std::memory_order_acquire) != nullptr;
}

}  // namespace parvex_diagnostics
