// The demo mailbox's built-in pictures: three brand logos of its senders, two deliberately
// broken entries (text behind a PNG signature, and a header announcing 40,000 × 40,000 pixels
// without image data) that exercise the client's handling of bad pictures, and the demo account's
// own picture.
#include "parvex_core/avatars/demo.hpp"

#include <array>
#include <utility>

namespace parvex_core::avatars::demo {

namespace {

constexpr std::string_view kLinenLogo =
    "iVBORw0KGgoAAAANSUhEUgAAAGAAAABgCAYAAADimHc4AAAAn0lEQVR42u3RMQ0AAAjAMNSgC3H4BBkkpMcMrJHV"
    "o7vCBAAABACAAAAQAAACAEAAAAgAAAEAIAAABACAAAAQAAACAEAAAAgAAAEAIAAABACAAAAQAAACAEAAAAgAAAEA"
    "IAAABACAAAAQAAACAEAAAAgAAAEAAMAEAAAEAIAAABAAAAIAQAAACAAAAQAgAAAEAIAAABAAAAIAQAAACMCHFsBF"
    "yIQIJWQhAAAAOXRFWHRDb21tZW50AFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFDo/fteAAAAAElFTkSuQmCC";
constexpr std::string_view kCanvasLogo =
    "iVBORw0KGgoAAAANSUhEUgAAAGAAAABgCAYAAADimHc4AAAAqUlEQVR42u3RMQEAIAgAQeIYwiQmNoRJXKACG8sN"
    "X+Av3lmpucIEAAAEAIAAABAAAAIAQAAACAAAAQAgAAAEAIAAABAAAAIAQAAACAAAAQAgAAAEAIAAABAAAAIAQAAA"
    "CAAANQD+3am5AAAAYAQAAAIAQAAACAAAAQAgAAAEAIAAABAAAAIAQAAACAAAAQAgAAAEAIAAABAAAAIAQAAACAAA"
    "AQAgAADUqACDfFmh/7tz/wAAAHx0RVh0Q29tbWVudABQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFBQUFBQUFBQUFBQUPx+Ix0AAAAASUVORK5CYII=";
constexpr std::string_view kGoodThingsLogo =
    "iVBORw0KGgoAAAANSUhEUgAAAGAAAABgCAYAAADimHc4AAAArklEQVR42u3cMREAMAgEQeREU4ShEwdEBUOKLc4A"
    "2/4QJ29rr3AEAAAEAIAAABAAAAIAQAAACAAAAQAgAAAEAIAAANAAQFW19gIAAIBDAAAgAAAEAIAAABAAAAIAQAAA"
    "CAAAAQAgAAA0AWAcZRkHQAAACAAAAQAgAAAEAIAAABAAAAIAQAAACAAAAfAvSJZxAAQAgAAAEAAAAgBAAAAIAAAB"
    "ACAAAAQAgAAAEIDve97RMjciQ3Q/AAAAeXRFWHRDb21tZW50AFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFBQUFBQUFBQUFBQUFBQSYFF4AAAAABJRU5ErkJggg==";
constexpr std::string_view kTextBehindSignature =
    "iVBORw0KGgp0aGlzIGlzIG5vdCBhIHBpY3R1cmUgYXQgYWxsLCBvbmx5IHQ=";
constexpr std::string_view kHugeHeader =
    "iVBORw0KGgoAAAANSUhEUgAAnEAAAJxACAYAAABRDA4FAAAAAElFTkSuQmCC";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kDemoLogos = {{
    {"linenandco.example", kLinenLogo},
    {"canvas.example", kCanvasLogo},
    {"goodthings.example", kGoodThingsLogo},
    {"tracker.example", kTextBehindSignature},
    {"rewards-claim.example", kHugeHeader},
}};

constexpr std::string_view kDemoAccountPictureText =
    "iVBORw0KGgoAAAANSUhEUgAAAGAAAABgCAYAAADimHc4AAABNklEQVR42u3dwQ3CMBREQVdHEVRHp1BCpEhk1/5j"
    "aRt4c4M4Wctxrs779fnemXIPxoZSHB1GUfTxGG3hx0C0hz8WYrfwR0HsHn9bhFPCbwlxavx6hNPDV0NMi1+FMDV+"
    "BcL0+FEE4YMIggcRhA4iCBxGEDcIIGwQQdAwgphBACGDCAKGEcQLAggXRhAtCCBYGEGsIIBQYQSRAMwFECiMIA6A"
    "uQDChBFEAQDAAMwEECSMIAYAAAYAgAEAYAAAGAAABgCA+UXU/wEGAIAB8GyQeTIOgHlC2v0AA+CemLkl6a6wuSnv"
    "fRH2x/gACgAghONDKIgPoAAAQjg+hIL4AAoAIITjQyiID6EgPoSC+BAK4vuMlW+Jie9ThhDEPx1i7XzEBzE7/G4Q"
    "a8oRHsbs6CkMhR9EUc65PD9s9/lhdGYvJgAAAOF0RVh0Q29tbWVudABQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQ"
    "UFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQKQwBJAAA"
    "AABJRU5ErkJggg==";

}  // namespace

std::optional<std::string> demo_logo(std::string_view address) {
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view domain = address.substr(at + 1);
    for (const auto& [name, logo] : kDemoLogos) {
        if (name == domain)
            return std::string(logo);
    }
    return std::nullopt;
}

std::string demo_account_picture() {
    return std::string(kDemoAccountPictureText);
}

}  // namespace parvex_core::avatars::demo
