// The model's error type: each variant has a fixed text shown to the user as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parvex_model::error {

class ModelError {
  public:
    enum class Kind : std::uint8_t {
        InvalidThread,
        InvalidMessage,
        InvalidDraft,
        InvalidCursor,
        InvalidReceipt,
        Other,  // carries its own text
    };

    constexpr explicit ModelError(Kind kind) : kind_(kind) {}
    static ModelError other(std::string text) {
        ModelError e(Kind::Other);
        e.text_ = std::move(text);
        return e;
    }

    Kind kind() const noexcept { return kind_; }
    // The display form: the fixed text of the variant, or the carried text of Other.
    std::string_view text() const noexcept;
    std::string to_string() const { return std::string(text()); }

    friend bool operator==(const ModelError&, const ModelError&) = default;

  private:
    Kind kind_;
    std::string text_;
};

}  // namespace parvex_model::error

namespace parvex_model {
using error::ModelError;
}  // namespace parvex_model
