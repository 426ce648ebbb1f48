// The command palette's scoring per keystroke: a palette of every command the client offers
// (about 150 entries with their keywords) plus 500 label entries, filtered and ordered for each
// prefix of a few typed queries, as the palette does on every keystroke. Reports p50 and p99 in
// microseconds per keystroke, and the p99 of the thread's own processor time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "parvex_client/commands/palette.hpp"

namespace {

using parvex_client::commands::CommandKind;
using parvex_client::commands::PaletteChoice;
using parvex_client::icons::IconName;

constexpr std::string_view kSections[] = {"Conversation", "Mail",     "Go To",
                                          "View",         "Accounts", "Settings",
                                          "Appearance",   "Help",     "Labels"};

std::vector<PaletteChoice> palette(std::size_t labels) {
    static const std::vector<std::pair<std::string, std::vector<std::string_view>>> kTitles = {
        {"Mark Done", {"done", "finish", "archive"}},
        {"Mark Not Done", {"restore", "move to inbox", "unarchive"}},
        {"Reply", {}},
        {"Reply All", {"reply-all"}},
        {"Forward", {"fwd"}},
        {"Remind Me", {"snooze", "reminder", "later"}},
        {"Remove Label", {}},
        {"Remove All Labels", {}},
        {"Add or Remove Label", {"apply label", "labels", "tag"}},
        {"Move", {"move to label", "file conversation"}},
        {"Star Conversation", {"toggle star", "favorite"}},
        {"Mark as Read", {}},
        {"Move to Important", {}},
        {"Mute Conversation", {}},
        {"Mark as Spam", {"junk"}},
        {"Trash Conversation", {"delete", "trash"}},
        {"Unsubscribe from Latest Message", {"newsletter", "unsubscribe"}},
        {"Print Conversation / Save as PDF", {"print", "pdf"}},
        {"Copy Sender Email", {"copy email", "copy address", "copy sender address"}},
        {"Copy Conversation Link", {"copy link", "copy message link", "copy url"}},
        {"Compose", {"new message", "new email"}},
        {"Show Unread Only", {}},
        {"Show Starred Only", {}},
        {"Show Only with Attachments", {}},
        {"Refresh Mail", {"sync", "check mail", "get new mail"}},
        {"New Label", {"create label", "add label"}},
        {"Search", {"search mail", "find"}},
        {"Hide Sidebar", {"toggle sidebar", "mailboxes"}},
        {"Show Details Panel", {"toggle details", "context panel", "contact panel"}},
        {"Account Settings", {"settings", "accounts"}},
        {"Signatures and Snippets", {"signature", "create snippet"}},
        {"Mail Settings", {"remote images", "mail preferences"}},
        {"Keyboard Shortcuts", {"help"}},
        {"About Parvex", {"version", "licenses", "about"}},
    };
    std::vector<PaletteChoice> out;
    // About 150 commands: the list above, Go To, settings and 22 themes' worth of variations.
    for (std::size_t i = 0; out.size() < 150; ++i) {
        const auto& [title, keywords] = kTitles[i % kTitles.size()];
        auto choice = PaletteChoice::make(
            static_cast<unsigned>(i),
            i < kTitles.size() ? title : "Use " + title + " Theme " + std::to_string(i),
            IconName::kCommand, CommandKind::Compose);
        choice.keywords = keywords;
        choice.section = kSections[(i / 17) % 8];
        out.push_back(std::move(choice));
    }
    for (std::size_t i = 0; i < labels; ++i) {
        PaletteChoice label;
        label.id = "label:" + std::to_string(i);
        label.title = "Go to Label Projects/Client " + std::to_string(i) + " Archive";
        label.section = kSections[8];
        out.push_back(std::move(label));
    }
    return out;
}

// This thread's processor time in microseconds: the palette's own work, without the time a
// loaded machine spends running others.
double thread_cpu_micros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void BM_PaletteKeystroke(benchmark::State& state) {
    const auto choices = palette(500);
    const std::vector<std::string> typed = {"mark done", "conv lnk",  "lable",
                                            "settings",  "client 42", "zzz"};
    std::vector<std::string> keystrokes;
    for (const auto& q : typed) {
        for (std::size_t n = 1; n <= q.size(); ++n)
            keystrokes.push_back(q.substr(0, n));
    }
    std::vector<double> micros;
    std::vector<double> cpu;
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& query = keystrokes[k++ % keystrokes.size()];
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_micros();
        auto rows = parvex_client::commands::filter_palette_choices(choices, query);
        benchmark::DoNotOptimize(rows);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        cpu.push_back(thread_cpu_micros() - cpu_start);
    }
    std::sort(micros.begin(), micros.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["p99_cpu_us"] = cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)];
    state.counters["entries"] = static_cast<double>(choices.size());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
