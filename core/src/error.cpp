#include "parvex_core/error.hpp"

#include <ostream>

namespace parvex_core::error {

namespace {
template <class... Ts>
struct EngineErrorVisitor : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
EngineErrorVisitor(Ts...) -> EngineErrorVisitor<Ts...>;
}  // namespace

std::string_view store_error_kind(const parvex_store::StoreError& e) noexcept {
    return parvex_store::error::kind_name(e.index());
}

std::string_view gmail_failure_kind(parvex_gmail::GmailErrorKind kind) noexcept {
    return parvex_gmail::kind_string(kind);
}

std::string EngineError::message() const {
    return std::visit(
        EngineErrorVisitor{
            [](const parvex_store::StoreError& e) { return e.message(); },
            [](const parvex_gmail::GmailError& e) { return e.message; },
            [](parvex_mime::MimeError e) { return std::string(parvex_mime::display_text(e)); },
            [](const parvex_model::ModelError& e) { return e.to_string(); },
            [](const PastSchedule&) { return std::string(kPastScheduleText); },
            [](const UnknownAccount&) { return std::string(kUnknownAccountText); },
            [](const NotConnected&) { return std::string(kNotConnectedText); },
            [](const UserFacing& e) { return e.text; },
        },
        v_);
}

std::string_view EngineError::error_kind() const noexcept {
    return std::visit(
        EngineErrorVisitor{
            [](const parvex_store::StoreError& e) { return store_error_kind(e); },
            [](const parvex_gmail::GmailError& e) { return gmail_failure_kind(e.kind); },
            [](parvex_mime::MimeError) { return std::string_view("mime"); },
            [](const parvex_model::ModelError&) { return std::string_view("model"); },
            [](const PastSchedule&) { return std::string_view("engine.user_facing"); },
            [](const UnknownAccount&) { return std::string_view("engine.unknown_account"); },
            [](const NotConnected&) { return std::string_view("engine.not_connected"); },
            [](const UserFacing&) { return std::string_view("engine.user_facing"); },
        },
        v_);
}

std::ostream& operator<<(std::ostream& os, const EngineError& e) {
    return os << e.error_kind() << ": " << e.message();
}

}  // namespace parvex_core::error
