// Connecting a Gmail account after a Google sign-in, and keeping the account's stored credentials
// safe while they are replaced.
#pragma once

#include "parvex_core/engine/session.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace parvex_core::engine {

// The shared cancel handle of one running sign-in: running, then committed (the sign-in goes
// on whatever happens) or cancelled (the sign-in stops).
class SignInCancel {
  public:
    // True when the sign-in may go on: running becomes committed, committed stays committed.
    bool commit();
    // True when a running sign-in became cancelled; false once it is committed.
    bool cancel();
    bool cancelled() const;

  private:
    enum class State { Running, Committed, Cancelled };
    mutable std::mutex mu_;
    State state_ = State::Running;
};

// Guards a replacement of an account's credentials: going out of scope it puts the revoked token
// source back (Restore), leaves the account signed out with a message (Unsafe: the vault may no
// longer hold the old credentials), or does nothing (Committed).
class CredentialTransition {
  public:
    enum class State : std::uint8_t { Restore = 0, Unsafe = 1, Committed = 2 };

    CredentialTransition(std::shared_ptr<Session> session, std::shared_ptr<OAuthTokens> tokens)
        : session_(std::move(session)), tokens_(std::move(tokens)) {}
    CredentialTransition(const CredentialTransition&) = delete;
    CredentialTransition& operator=(const CredentialTransition&) = delete;
    ~CredentialTransition();

    void set(State state) noexcept { state_ = state; }
    State state() const noexcept { return state_; }

  private:
    std::shared_ptr<Session> session_;
    std::shared_ptr<OAuthTokens> tokens_;
    State state_ = State::Restore;
};

inline constexpr std::string_view kUnsafeCredentialsText =
    "Gmail credentials could not be safely restored. Sign in to Google again to continue.";

}  // namespace parvex_core::engine
