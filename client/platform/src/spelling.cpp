#include "parvex_client/desktop/spelling.hpp"

#include <enchant.h>
#include <pthread.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "parvex_client/platform/text.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::platform {

namespace {

constexpr parvex_diagnostics::Logger kSpellingLog{"parvex_client::platform::spelling"};
constexpr std::size_t kMaxGuesses = 5;

// "en_US" from the user's locale.
std::string locale_dictionary_tag() {
    const icu::Locale locale = icu::Locale::getDefault();
    std::string tag = locale.getLanguage();
    if (tag.empty())
        return "en_US";
    if (*locale.getCountry())
        tag += std::string("_") + locale.getCountry();
    return tag;
}

bool checkable_word(std::string_view word) {
    return !word.empty() && word.size() < 1024 && valid_utf8(word);
}

struct SpellJob {
    std::string text;
    Sender<std::vector<ByteRange>> ranges;
};

}  // namespace

struct EnchantSpellChecker::State {
    std::string language;

    // The dictionary, loaded at first use from whichever thread needs it first.
    std::mutex dict_mu;
    bool loaded = false;
    EnchantBroker* broker = nullptr;
    EnchantDict* dict = nullptr;
    std::string tag;

    std::mutex jobs_mu;
    std::condition_variable jobs_cv;
    std::deque<SpellJob> jobs;
    bool stopping = false;
    std::thread worker;

    ~State() {
        if (broker) {
            if (dict)
                enchant_broker_free_dict(broker, dict);
            enchant_broker_free(broker);
        }
    }

    // Callers hold dict_mu.
    EnchantDict* dictionary_locked() {
        if (loaded)
            return dict;
        loaded = true;
        broker = enchant_broker_init();
        if (!broker)
            return nullptr;
        std::string wanted = language.empty() ? locale_dictionary_tag() : language;
        // The language with its region, the language alone, then any region of the language.
        std::vector<std::string> candidates = {wanted};
        const std::string base = wanted.substr(0, wanted.find_first_of("_-"));
        if (base != wanted)
            candidates.push_back(base);
        std::vector<std::string> installed;
        enchant_broker_list_dicts(
            broker,
            +[](const char* name, const char*, const char*, const char*, void* data) {
                static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            },
            &installed);
        std::sort(installed.begin(), installed.end());
        for (const auto& found : installed) {
            if (found.size() > base.size() && found.compare(0, base.size(), base) == 0 &&
                (found[base.size()] == '_' || found[base.size()] == '-'))
                candidates.push_back(found);
        }
        for (const auto& candidate : candidates) {
            if (enchant_broker_dict_exists(broker, candidate.c_str())) {
                dict = enchant_broker_request_dict(broker, candidate.c_str());
                if (dict) {
                    tag = candidate;
                    break;
                }
            }
        }
        if (!dict)
            kSpellingLog.info("spelling_dictionary_missing", {{"language", wanted}});
        return dict;
    }

    bool misspelled(std::string_view word) {
        std::lock_guard lock(dict_mu);
        EnchantDict* d = dictionary_locked();
        return d && enchant_dict_check(d, word.data(), static_cast<ssize_t>(word.size())) > 0;
    }

    // The misspelled words of the text, in order. Runs on the worker.
    std::vector<ByteRange> check_text(icu::BreakIterator& words, const std::string& text) {
        std::vector<ByteRange> out;
        if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX) || !valid_utf8(text))
            return out;
        UErrorCode status = U_ZERO_ERROR;
        UText* utext =
            utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status))
            return out;
        // Over UTF-8 text, boundaries are byte offsets.
        words.setText(utext, status);
        if (U_SUCCESS(status)) {
            std::int32_t start = words.first();
            for (std::int32_t end = words.next(); end != icu::BreakIterator::DONE;
                 start = end, end = words.next()) {
                const std::int32_t rule = words.getRuleStatus();
                if (rule < UBRK_WORD_LETTER || rule >= UBRK_WORD_LETTER_LIMIT)
                    continue;
                const std::string_view word(text.data() + start,
                                            static_cast<std::size_t>(end - start));
                if (misspelled(word))
                    out.push_back(
                        ByteRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end)});
            }
        }
        utext_close(utext);
        return out;
    }

    void run_worker() {
        UErrorCode status = U_ZERO_ERROR;
        const std::string lang = language.empty() ? locale_dictionary_tag() : language;
        std::unique_ptr<icu::BreakIterator> words(
            icu::BreakIterator::createWordInstance(icu::Locale(lang.c_str()), status));
        for (;;) {
            SpellJob job;
            {
                std::unique_lock lock(jobs_mu);
                jobs_cv.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            std::vector<ByteRange> ranges;
            if (U_SUCCESS(status) && words)
                ranges = check_text(*words, job.text);
            job.ranges.send(std::move(ranges));
        }
    }
};

EnchantSpellChecker::EnchantSpellChecker(std::string language) : state_(std::make_unique<State>()) {
    state_->language = std::move(language);
    state_->worker = std::thread([state = state_.get()] { state->run_worker(); });
    pthread_setname_np(state_->worker.native_handle(), "spelling");
}

EnchantSpellChecker::~EnchantSpellChecker() {
    {
        std::lock_guard lock(state_->jobs_mu);
        state_->stopping = true;
    }
    state_->jobs_cv.notify_all();
    state_->worker.join();
}

void EnchantSpellChecker::check(std::string text, Sender<std::vector<ByteRange>> ranges) {
    {
        std::lock_guard lock(state_->jobs_mu);
        state_->jobs.push_back(SpellJob{std::move(text), std::move(ranges)});
    }
    state_->jobs_cv.notify_one();
}

std::vector<std::string> EnchantSpellChecker::guesses(std::string_view word) {
    std::vector<std::string> out;
    if (!checkable_word(word))
        return out;
    std::lock_guard lock(state_->dict_mu);
    EnchantDict* dict = state_->dictionary_locked();
    if (!dict)
        return out;
    std::size_t count = 0;
    char** list =
        enchant_dict_suggest(dict, word.data(), static_cast<ssize_t>(word.size()), &count);
    for (std::size_t i = 0; list && i < count && out.size() < kMaxGuesses; ++i) {
        if (list[i] && valid_utf8(list[i]))
            out.emplace_back(list[i]);
    }
    if (list)
        enchant_dict_free_string_list(dict, list);
    return out;
}

void EnchantSpellChecker::learn(std::string_view word) {
    if (!checkable_word(word))
        return;
    std::lock_guard lock(state_->dict_mu);
    if (EnchantDict* dict = state_->dictionary_locked())
        enchant_dict_add(dict, word.data(), static_cast<ssize_t>(word.size()));
}

void EnchantSpellChecker::ignore(std::string_view word) {
    if (!checkable_word(word))
        return;
    std::lock_guard lock(state_->dict_mu);
    if (EnchantDict* dict = state_->dictionary_locked())
        enchant_dict_add_to_session(dict, word.data(), static_cast<ssize_t>(word.size()));
}

std::string EnchantSpellChecker::dictionary() {
    std::lock_guard lock(state_->dict_mu);
    state_->dictionary_locked();
    return state_->tag;
}

}  // namespace parvex_client::platform
