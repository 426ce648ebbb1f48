// The fuzz entry points' own driver, linked in when libFuzzer is not used (the ordinary build,
// or a GCC build). It takes libFuzzer's command line for the common cases, so the same commands
// work with either:
//
//   fuzz_x [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N] [-timeout=S] FILE_OR_DIR...
//
// Every input file (directories are read one level deep) is run once first. With neither -runs
// nor -max_total_time, or with -runs=0, that is all: the corpus is replayed, as the tests do.
// Otherwise inputs are made by random mutations of the corpus (bit flips, byte changes, inserted
// tokens of mail, HTML and JSON syntax, cut and copied ranges, splices of two inputs) until the
// count or the time is used up. There is no coverage feedback: this finds shallow faults only;
// libFuzzer is the tool for long runs. An input that crashes, trips a sanitizer or runs past the
// time-out is written to crash-<hash> or timeout-<hash> in the working folder.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <utility>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Present when a sanitizer runtime is linked in: called just before it ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// The input being run, for the handlers that save it when the process dies.
const std::uint8_t* g_current = nullptr;
std::size_t g_current_size = 0;
volatile bool g_running = false;
const char* g_kind = "crash";

// FNV-1a: enough to give each saved input its own file name.
std::uint64_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Async-signal-safe: only open, write and close.
void save_current_input() {
    if (!g_running)
        return;
    char name[64];
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t n = 0;
    for (const char* k = g_kind; *k != '\0' && n < 16; ++k)
        name[n++] = *k;
    name[n++] = '-';
    std::uint64_t h = fnv1a(g_current, g_current_size);
    for (int i = 15; i >= 0; --i)
        name[n++] = kHex[(h >> (4 * i)) & 0xF];
    name[n] = '\0';
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::size_t done = 0;
    while (done < g_current_size) {
        ssize_t w = ::write(fd, g_current + done, g_current_size - done);
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    static constexpr char kMessage[] = "fuzz driver: the failing input was saved as ";
    (void)!::write(2, kMessage, sizeof kMessage - 1);
    (void)!::write(2, name, n);
    (void)!::write(2, "\n", 1);
}

void on_death() {
    save_current_input();
}

void on_signal(int sig) {
    if (sig == SIGALRM)
        g_kind = "timeout";
    save_current_input();
    std::signal(sig, SIG_DFL);
    std::raise(sig == SIGALRM ? SIGABRT : sig);
}

struct Options {
    std::uint64_t runs = 0;
    bool runs_given = false;
    std::uint64_t max_seconds = 0;
    std::uint64_t seed = 0;
    std::size_t max_len = 4096;
    unsigned timeout = 60;
    std::vector<std::string> paths;
};

bool flag(std::string_view arg, std::string_view name, std::uint64_t& out) {
    if (!arg.starts_with(name) || arg.size() <= name.size())
        return false;
    out = std::strtoull(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
    return true;
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::uint64_t v = 0;
        if (flag(arg, "-runs=", v)) {
            o.runs = v;
            o.runs_given = true;
        } else if (flag(arg, "-max_total_time=", v)) {
            o.max_seconds = v;
        } else if (flag(arg, "-seed=", v)) {
            o.seed = v;
        } else if (flag(arg, "-max_len=", v)) {
            o.max_len = static_cast<std::size_t>(v);
        } else if (flag(arg, "-timeout=", v)) {
            o.timeout = static_cast<unsigned>(v);
        } else if (arg.starts_with("-")) {
            std::fprintf(stderr, "fuzz driver: ignoring option %s\n", argv[i]);
        } else {
            o.paths.emplace_back(arg);
        }
    }
    return o;
}

std::vector<std::string> read_inputs(const std::vector<std::string>& paths) {
    std::vector<fs::path> files;
    for (const auto& p : paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (const auto& entry : fs::directory_iterator(p, ec)) {
                if (entry.is_regular_file(ec))
                    files.push_back(entry.path());
            }
        } else {
            files.emplace_back(p);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> inputs;
    for (const auto& f : files) {
        std::string bytes;
        std::FILE* in = std::fopen(f.c_str(), "rb");
        bool ok = in != nullptr;
        char buf[65536];
        while (ok) {
            const std::size_t n = std::fread(buf, 1, sizeof buf, in);
            bytes.append(buf, n);
            if (n < sizeof buf) {
                ok = std::ferror(in) == 0;
                break;
            }
        }
        if (in != nullptr)
            std::fclose(in);
        if (!ok) {
            std::fprintf(stderr, "fuzz driver: cannot read %s\n", f.c_str());
            std::exit(2);
        }
        inputs.push_back(std::move(bytes));
    }
    return inputs;
}

void run_one(const std::string& input, unsigned timeout) {
    // The bytes live in their own allocation of exactly their size, so that reading past the
    // end is caught by AddressSanitizer.
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    const std::uint8_t* data = copy.empty() ? nullptr : copy.data();
    g_current = data;
    g_current_size = copy.size();
    g_kind = "crash";
    g_running = true;
    if (timeout != 0)
        ::alarm(timeout);
    LLVMFuzzerTestOneInput(data, copy.size());
    if (timeout != 0)
        ::alarm(0);
    g_running = false;
    g_current = nullptr;
    g_current_size = 0;
}

// Tokens of the inputs' languages, inserted whole by the mutator.
constexpr std::string_view kTokens[] = {
    "=?utf-8?q?", "=?UTF-8?B?", "?=",         "\"",         "\\",       "<",          ">",
    "</",         "<script>",   "<svg",       "<style>",    "<!--",     "-->",        "&#",
    "&amp;",      "cid:",       "javascript:", "data:",     "{",        "}",          "[",
    "]",          "{\"a\":",    "[[[[",       "]]]]",       "null",     "true",       "1e999",
    "\\u0000",    "\\ud800",    ",",          ":",          ";",        "@",          "\r\n",
    "\r",         "\n",         "\t",         " ",          "\xff",     "\xc3\xa9",   "\xed\xa0\x80",
    "label:",     "from:",      "before:",    "after:",     "-",        "(",          ")",
    " OR ",       "has:",       "is:",        "newer_than:", "multipart/", "text/",   "partId",
    "\"parts\":[", "\"mimeType\":\"", "\"data\":\"", "\"headers\":[", "Content-ID",  "\x00",
};

class Mutator {
  public:
    explicit Mutator(std::uint64_t seed) : rng_(seed) {}

    std::string mutate(const std::vector<std::string>& pool, std::size_t max_len) {
        std::string s = pool.empty() ? std::string() : pool[below(pool.size())];
        const std::size_t steps = 1 + below(4);
        for (std::size_t k = 0; k < steps; ++k)
            step(s, pool);
        if (s.size() > max_len)
            s.resize(max_len);
        return s;
    }

  private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    void step(std::string& s, const std::vector<std::string>& pool) {
        const std::size_t pos = below(s.size() + 1);
        switch (below(8)) {
            case 0:  // flip a bit
                if (!s.empty())
                    s[below(s.size())] ^= static_cast<char>(1u << below(8));
                break;
            case 1:  // any byte
                if (!s.empty())
                    s[below(s.size())] = static_cast<char>(below(256));
                break;
            case 2: {  // a token
                std::string_view t = kTokens[below(std::size(kTokens))];
                s.insert(pos, t.data(), t.size());
                break;
            }
            case 3:  // random bytes
                for (std::size_t n = 1 + below(8); n > 0; --n)
                    s.insert(s.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<char>(below(256)));
                break;
            case 4:  // cut a range
                if (!s.empty()) {
                    std::size_t from = below(s.size());
                    s.erase(from, 1 + below(std::min<std::size_t>(s.size() - from, 64)));
                }
                break;
            case 5:  // copy a range elsewhere, sometimes many times (deep nesting, long lines)
                if (!s.empty()) {
                    std::size_t from = below(s.size());
                    std::string piece = s.substr(from, 1 + below(std::min<std::size_t>(s.size() - from, 32)));
                    std::size_t times = below(4) == 0 ? 1 + below(512) : 1;
                    std::string many;
                    for (std::size_t t = 0; t < times; ++t)
                        many += piece;
                    s.insert(pos, many);
                }
                break;
            case 6:  // splice with another input
                if (!pool.empty()) {
                    const std::string& other = pool[below(pool.size())];
                    s = s.substr(0, pos) + other.substr(below(other.size() + 1));
                }
                break;
            default:  // swap two bytes
                if (s.size() > 1)
                    std::swap(s[below(s.size())], s[below(s.size())]);
                break;
        }
    }

    std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(on_death);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM})
        std::signal(sig, on_signal);

    std::vector<std::string> pool = read_inputs(o.paths);
    for (const auto& input : pool)
        run_one(input, o.timeout);
    std::fprintf(stderr, "fuzz driver: %zu corpus inputs ran\n", pool.size());

    const bool mutate = (o.runs_given && o.runs > 0) || (!o.runs_given && o.max_seconds > 0);
    if (!mutate)
        return 0;
    const std::uint64_t seed = o.seed != 0 ? o.seed : static_cast<std::uint64_t>(std::time(nullptr));
    std::fprintf(stderr, "fuzz driver: mutating with seed %llu\n",
                 static_cast<unsigned long long>(seed));
    Mutator mutator(seed);
    const std::time_t start = std::time(nullptr);
    const std::size_t kept_limit = pool.size() + 4096;
    std::mt19937_64 keep(seed ^ 0x9e3779b97f4a7c15ull);
    std::uint64_t n = 0;
    for (; !o.runs_given || n < o.runs; ++n) {
        if (o.max_seconds > 0 && (n & 63) == 0 &&
            static_cast<std::uint64_t>(std::time(nullptr) - start) >= o.max_seconds)
            break;
        std::string input = mutator.mutate(pool, o.max_len);
        run_one(input, o.timeout);
        // Without coverage feedback, keeping a few mutants at random lets changes pile up.
        if (pool.size() < kept_limit && keep() % 64 == 0)
            pool.push_back(std::move(input));
        if ((n + 1) % 100000 == 0)
            std::fprintf(stderr, "fuzz driver: %llu inputs\n", static_cast<unsigned long long>(n + 1));
    }
    std::fprintf(stderr, "fuzz driver: %llu mutated inputs ran, no failure\n",
                 static_cast<unsigned long long>(n));
    return 0;
}
