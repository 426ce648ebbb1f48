// Message documents and wire records: the reader document of a 200 KB newsletter, the preview of
// a 4000 x 3000 JPEG (with shrink-on-load, against a full decode), and the mailbox snapshot of a
// 50-row window written as the engine sends it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vips/vips.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <parvex_core/documents/reader_document.hpp>
#include <parvex_core/documents/thumbnails.hpp>
#include <parvex_protocol/snapshot.hpp>

namespace {

namespace docs = parvex_core::documents;
namespace th = parvex_core::thumbnails;
namespace snap = parvex_protocol::snapshot;

std::string newsletter(std::size_t target_bytes) {
    std::string html =
        "<!DOCTYPE html><html><head><style>body{margin:0}.btn{background:#06c;color:#fff}</style>"
        "</head><body bgcolor=\"#f4f4f4\" style=\"margin:0;padding:0\"><table width=\"100%\">";
    int i = 0;
    while (html.size() < target_bytes) {
        const std::string n = std::to_string(i++);
        html +=
            "<tr><td class=\"col\" align=\"center\" style=\"padding:16px 24px;font-size:15px;"
            "line-height:22px;color:#333\"><a href=\"https://click.example.com/t/" +
            n + "?u=abc&amp;e=def\" onclick=\"track(" + n +
            ")\"><img src=\"https://img.example.com/hero" + n +
            ".jpg\" width=\"600\" height=\"300\" style=\"display:block;border:0\"></a>"
            "<h2 style=\"margin:12px 0\">Headline number " +
            n +
            " &amp; more</h2><p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, "
            "sed do <i>eiusmod</i> tempor incididunt ut labore et dolore magna aliqua.</p>"
            "<div class=\"btn\"><a href=\"//example.com/read/" +
            n +
            "\">Read more</a></div>"
            "<img src=\"https://pixel.example.com/o/" +
            n +
            ".gif\" width=\"1\" height=\"1\">"
            "</td></tr>";
    }
    return html + "</table><script>track()</script></body></html>";
}

void BM_ReaderDocument200KB(benchmark::State& state) {
    const std::string html = newsletter(200'000);
    for (auto _ : state) {
        auto doc = docs::render_document(html, {}, false, docs::DocumentVariant::Mac);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ReaderDocument200KB)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> photo_jpeg() {
    th::init_image_library();
    VipsImage* noise = nullptr;
    vips_gaussnoise(&noise, 4000, 3000, "mean", 128.0, "sigma", 40.0, nullptr);
    VipsImage* rgb = nullptr;
    VipsImage* planes[] = {noise, noise, noise};
    vips_bandjoin(planes, &rgb, 3, nullptr);
    VipsImage* bytes = nullptr;
    vips_cast_uchar(rgb, &bytes, nullptr);
    void* buf = nullptr;
    std::size_t len = 0;
    vips_jpegsave_buffer(bytes, &buf, &len, "Q", 85, nullptr);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buf),
                                  static_cast<std::uint8_t*>(buf) + len);
    g_free(buf);
    g_object_unref(bytes);
    g_object_unref(rgb);
    g_object_unref(noise);
    return out;
}

double peak_rss_mb() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs first, so the process's peak resident size afterwards is this path's.
void BM_Thumbnail4000x3000Jpeg(benchmark::State& state) {
    static const std::vector<std::uint8_t> jpeg = photo_jpeg();
    const double before = peak_rss_mb();
    for (auto _ : state) {
        auto png = th::render_png(jpeg, "image/jpeg", th::decoder_list());
        benchmark::DoNotOptimize(png);
    }
    state.counters["jpeg_kb"] = static_cast<double>(jpeg.size()) / 1024.0;
    state.counters["peak_rss_mb_before"] = before;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_Thumbnail4000x3000Jpeg)->Unit(benchmark::kMillisecond);

// For comparison: decoding the whole 4000 x 3000 image, as a preview without shrink-on-load would.
void BM_FullDecode4000x3000Jpeg(benchmark::State& state) {
    static const std::vector<std::uint8_t> jpeg = photo_jpeg();
    for (auto _ : state) {
        VipsImage* img = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
        std::size_t size = 0;
        void* mem = vips_image_write_to_memory(img, &size);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        g_object_unref(img);
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_FullDecode4000x3000Jpeg)->Unit(benchmark::kMillisecond);

snap::Snapshot snapshot_of(int rows) {
    snap::Snapshot s;
    s.account_id = "gmail:me@example.com";
    s.revision = 1234;
    s.mode = "gmail";
    s.address = "me@example.com";
    s.sending_in_flight = false;
    s.counts = snap::empty_folder_counts();
    s.unread_counts = snap::empty_folder_counts();
    s.labels.resize(40, snap::MailLabel{"Label_1", "Projects/Alpha", snap::LabelType::User,
                                        snap::LabelColor{"#000000", "#ffffff"}});
    s.accounts = {{"gmail:me@example.com", "me@example.com", "gmail", "Me", std::nullopt, false}};
    s.identities = {{"me@example.com", "Me", true, true}};
    s.split_options = {{"Important", "Important", 3, std::nullopt, "flag", std::nullopt},
                       {"Other", "Other", 40, std::nullopt, "square.stack", std::nullopt},
                       {"All", "All", 43, std::nullopt, "tray", std::nullopt}};
    for (int i = 0; i < rows; ++i) {
        snap::ThreadRow r;
        r.id = "18c" + std::to_string(1000000 + i);
        r.subject = "Quarterly planning notes for the team, part " + std::to_string(i);
        r.snippet = std::string(180, 's');
        r.from = "Ann Example";
        r.email = "ann@example.com";
        r.date = 1'700'000'000'000 + i;
        r.message_count = 4;
        r.labels = {"INBOX", "UNREAD", "IMPORTANT", "Label_1"};
        r.active_labels = r.labels;
        r.unread = true;
        r.has_active_messages = true;
        r.has_received_messages = true;
        s.rows.push_back(std::move(r));
    }
    s.total = 5000;
    s.conversation_total = 5000;
    s.has_more = true;
    return s;
}

void BM_SnapshotText50Rows(benchmark::State& state) {
    const snap::Snapshot s = snapshot_of(50);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = parvex_base::json::to_text(s);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotText50Rows)->Unit(benchmark::kMicrosecond);

void BM_SnapshotValue50Rows(benchmark::State& state) {
    const snap::Snapshot s = snapshot_of(50);
    for (auto _ : state) {
        nlohmann::json v = parvex_base::json::to_value(s);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_SnapshotValue50Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
