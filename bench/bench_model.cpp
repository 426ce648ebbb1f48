// Writing and reading back the JSON form of a conversation of 20 messages (about 100 KB), the
// unit in which the store keeps mail; and parsing one object of up to 80,000 keys.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/mail.hpp"

namespace {

namespace json = parvex_base::json;
using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

Thread conversation() {
    Thread t;
    t.id = "18c2f0a9d1e4b7c3";
    t.subject = "Quarterly planning: notes, actions and \"open\" questions";
    t.snippet = "Thanks everyone for joining, here are the notes from today's meeting";
    t.labels = {"INBOX", "UNREAD", "IMPORTANT", "Label_12"};
    t.body_hydrated = true;
    for (int i = 0; i < 20; ++i) {
        Message m;
        m.id = "18c2f0a9d1e4b7" + std::to_string(10 + i);
        m.from = "Ann Example";
        m.email = "ann@example.com";
        m.to = "Team <team@example.com>, Bob <bob@example.com>";
        m.cc = "carol@example.com";
        m.list_id = "<planning.example.com>";
        m.labels = {{"INBOX", "UNREAD", "CATEGORY_UPDATES"}};
        m.history_id = std::to_string(900000 + i);
        m.date = 1700000000000 + i * 60000;
        std::string line =
            "Line of the message body with some text, numbers 12345 and \"quotes\".\n";
        for (int k = 0; k < 30; ++k)
            m.body += line;
        m.html = "<div dir=\"ltr\"><p>" + m.body.substr(0, 2000) + "</p></div>";
        m.content_version = 3;
        m.message_id = "<CAF" + std::to_string(i) + "@mail.example.com>";
        if (i % 5 == 0)
            m.attachments.push_back(Attachment{"ANGjdJ" + std::to_string(i), m.id, "report.pdf",
                                               48213, std::nullopt, "application/pdf", std::nullopt,
                                               std::nullopt, false, "attachment", "1"});
        t.messages.push_back(std::move(m));
    }
    return t;
}

void BM_WriteText(benchmark::State& state) {
    const Thread t = conversation();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::to_text(t);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteText);

void BM_WriteValue(benchmark::State& state) {
    const Thread t = conversation();
    const std::size_t bytes = json::to_text(t).size();
    for (auto _ : state) {
        nlohmann::json v = json::to_value(t);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteValue);

void BM_ReadText(benchmark::State& state) {
    const std::string text = json::to_text(conversation());
    for (auto _ : state) {
        auto t = json::read_text<Thread>(text, json::Duplicates::LastWins);
        if (!t.ok())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadText);

void BM_ReadTextRefusingDuplicates(benchmark::State& state) {
    const std::string text = json::to_text(conversation());
    for (auto _ : state) {
        auto t = json::read_text<Thread>(text, json::Duplicates::Refuse);
        if (!t.ok())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTextRefusingDuplicates);

void BM_ReadParsedValue(benchmark::State& state) {
    const std::string text = json::to_text(conversation());
    const nlohmann::json v = nlohmann::json::parse(text);
    for (auto _ : state) {
        auto t = json::read<Thread>(v);
        if (!t.ok())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadParsedValue);

void BM_RoundTrip(benchmark::State& state) {
    const Thread t = conversation();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = json::to_text(t);
        bytes = text.size();
        auto back = json::read_text<Thread>(text, json::Duplicates::LastWins);
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RoundTrip);

// One object of n distinct keys (80,000 keys: about 870 KB), parsed with repeated keys refused
// and allowed. Run at 10,000 to 80,000 keys: the time per key must stay flat, as it does when
// repeats are allowed (a pairwise check grows 8-fold from 10,000 to 80,000 keys per key).
std::string many_keys_text(int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
        if (i)
            text += ',';
        text += "\"key-" + std::to_string(i) + "\":" + std::to_string(i);
    }
    text += '}';
    return text;
}

void parse_many_keys(benchmark::State& state, json::Duplicates duplicates) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = many_keys_text(n);
    for (auto _ : state) {
        auto v = json::parse(text, duplicates);
        if (!v.ok())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseManyKeysRefusingDuplicates(benchmark::State& state) {
    parse_many_keys(state, json::Duplicates::Refuse);
}
BENCHMARK(BM_ParseManyKeysRefusingDuplicates)
    ->RangeMultiplier(2)
    ->Range(10'000, 80'000)
    ->Unit(benchmark::kMillisecond);

void BM_ParseManyKeysLastWins(benchmark::State& state) {
    parse_many_keys(state, json::Duplicates::LastWins);
}
BENCHMARK(BM_ParseManyKeysLastWins)
    ->RangeMultiplier(2)
    ->Range(10'000, 80'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
