// Spelling through Enchant: words are found with ICU's word boundaries and checked one by one
// against the dictionary of the user's language (or the one given). Checks run on a worker
// thread of their own; suggestions, learning and ignoring run on the caller's thread. Learned
// words go to Enchant's personal word list; ignored words last until the program ends.
// Without a dictionary for the language nothing is misspelled and nothing is suggested.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/platform/services.hpp"

namespace parvex_client::platform {

class EnchantSpellChecker final : public SpellChecker {
  public:
    // `language` as "en_US"; empty: the user's locale. A language with a region falls back to
    // the language alone when it has no dictionary of its own.
    explicit EnchantSpellChecker(std::string language = {});
    // Stops the worker; checks still queued are dropped (their channels close).
    ~EnchantSpellChecker() override;
    EnchantSpellChecker(const EnchantSpellChecker&) = delete;
    EnchantSpellChecker& operator=(const EnchantSpellChecker&) = delete;

    void check(std::string text, Sender<std::vector<ByteRange>> ranges) override;
    std::vector<std::string> guesses(std::string_view word) override;
    void learn(std::string_view word) override;
    void ignore(std::string_view word) override;

    // The dictionary in use ("en_US"), empty when none was found.
    std::string dictionary();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::platform
