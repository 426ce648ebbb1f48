// The theme engine: resolving a theme (done on every theme change, so it must stay far below a
// frame), adapting a colour set to a card on glass, and reading a theme file.
#include <benchmark/benchmark.h>

#include "parvex_theme/builtin.hpp"
#include "parvex_theme/format.hpp"
#include "parvex_theme/mail_colors.hpp"
#include "parvex_theme/resolve.hpp"

namespace {

using namespace parvex_theme;

// One built-in theme in one appearance; the argument is the theme's position, the second the
// appearance (0 light, 1 dark).
void BM_ResolveOneTheme(benchmark::State& state) {
    const format::Theme& theme = *builtin::get(static_cast<std::size_t>(state.range(0)));
    const bool dark = state.range(1) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(resolve::resolve(theme, dark));
    state.SetLabel(std::string(builtin::id(static_cast<std::size_t>(state.range(0)))) +
                   (dark ? " dark" : " light"));
}
BENCHMARK(BM_ResolveOneTheme)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({3, 1})
    ->Args({6, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_ResolveAllBuiltInThemes(benchmark::State& state) {
    for (auto _ : state) {
        for (std::size_t i = 0; i < builtin::kThemeCount; ++i) {
            benchmark::DoNotOptimize(resolve::resolve(*builtin::get(i), false));
            benchmark::DoNotOptimize(resolve::resolve(*builtin::get(i), true));
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * builtin::kThemeCount);
}
BENCHMARK(BM_ResolveAllBuiltInThemes)->Unit(benchmark::kMillisecond);

void BM_ColourSetFromResolved(benchmark::State& state) {
    const auto r = colors::resolved(0, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(colors::MailColors::from_resolved(r));
}
BENCHMARK(BM_ColourSetFromResolved);

void BM_CardOnGlass(benchmark::State& state) {
    const bool dark = state.range(0) != 0;
    const colors::MailColors m = colors::MailColors::current(nullptr, dark);
    for (auto _ : state)
        benchmark::DoNotOptimize(m.on_card(dark, colors::CardLook{0.6f, 0.88f}));
}
BENCHMARK(BM_CardOnGlass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParseThemeFile(benchmark::State& state) {
    const std::string_view text = builtin::text("default");
    for (auto _ : state)
        benchmark::DoNotOptimize(format::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseThemeFile)->Unit(benchmark::kMicrosecond);

}  // namespace
