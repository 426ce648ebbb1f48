#include "parvex_client/platform/operations.hpp"

#include <algorithm>
#include <utility>

#include "parvex_client/platform/background.hpp"
#include "parvex_client/platform/text.hpp"

namespace parvex_client::platform {

namespace {

Error refused(std::string message) {
    return Error{Error::Kind::refused, std::move(message)};
}

// The checks every attachment path passes before it reaches the desktop.
std::optional<Error> attachment_path_problem(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return refused("Attachment path must be absolute");
    if (!valid_utf8(path))
        return refused("Attachment path is not valid UTF-8");
    if (path.find('\0') != std::string_view::npos)
        return refused("Attachment path contains a NUL byte");
    return std::nullopt;
}

std::optional<Error> window_problem(Desktop& desktop) {
    if (auto problem = desktop.files.window_unavailable())
        return refused(std::move(*problem));
    return std::nullopt;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

}  // namespace

DefaultMailApp default_mail_app_from(std::int32_t status) noexcept {
    switch (status) {
        case 1:
            return DefaultMailApp::other_app;
        case 2:
            return DefaultMailApp::this_app;
        default:
            return DefaultMailApp::unavailable;
    }
}

Task make_default_mail_app(Desktop& desktop, Handler<DefaultMailApp> handler) {
    return operation<DefaultMailApp>(
        desktop.queue,
        [&](Answer answer) { desktop.notifications.make_default_mail_app(std::move(answer)); },
        [](std::int32_t status) { return default_mail_app_from(status); }, std::move(handler));
}

Task badge_authorization(Desktop& desktop, bool request, Handler<bool> handler) {
    return operation<bool>(
        desktop.queue,
        [&](Answer answer) {
            desktop.notifications.badge_authorization(request, std::move(answer));
        },
        [](std::int32_t status) { return status == 1; }, std::move(handler));
}

Task request_notification_preference(Desktop& desktop, bool request, Handler<bool> handler) {
    return operation<bool>(
        desktop.queue,
        [&](Answer answer) {
            desktop.notifications.notification_preference(request, std::move(answer));
        },
        [](std::int32_t status) { return status == 1; }, std::move(handler));
}

Outcome<Task> deliver_notification(Desktop& desktop, std::string_view identifier,
                                   std::string_view title, std::string_view body,
                                   Handler<void> handler) {
    if (identifier.empty())
        return parvex_base::Err{refused("Notification identifier is empty")};
    return operation<void>(
        desktop.queue,
        [&](Answer answer) {
            desktop.notifications.deliver_notification(text(identifier), text(title), text(body),
                                                       std::move(answer));
        },
        {}, std::move(handler));
}

Outcome<Task> print_text(Desktop& desktop, std::string_view print, Handler<bool> handler) {
    if (auto problem = window_problem(desktop))
        return parvex_base::Err{std::move(*problem)};
    return operation<bool>(
        desktop.queue,
        [&](Answer answer) { desktop.files.print_text(text(print), std::move(answer)); },
        [](std::int32_t status) { return status == 0; }, std::move(handler));
}

Outcome<Task> attachment_action(Desktop& desktop, std::string_view path, AttachmentVerb verb,
                                Handler<void> handler) {
    if (auto problem = attachment_path_problem(path))
        return parvex_base::Err{std::move(*problem)};
    if (auto problem = window_problem(desktop))
        return parvex_base::Err{std::move(*problem)};
    const auto code = static_cast<std::int32_t>(verb) + 1;
    return operation<void>(
        desktop.queue,
        [&](Answer answer) {
            desktop.files.attachment_action(std::string(path), code, std::move(answer));
        },
        {}, std::move(handler));
}

Outcome<Task> share(Desktop& desktop, const ShareItem& item, Rect anchor, Handler<void> handler) {
    std::optional<std::string> shared_text;
    std::optional<std::string> shared_path;
    if (const auto* file = std::get_if<ShareFile>(&item)) {
        if (auto problem = attachment_path_problem(file->path))
            return parvex_base::Err{std::move(*problem)};
        shared_path = file->path;
    } else {
        shared_text = text(std::get<ShareText>(item).text);
    }
    if (auto problem = window_problem(desktop))
        return parvex_base::Err{std::move(*problem)};
    return operation<void>(
        desktop.queue,
        [&](Answer answer) {
            desktop.files.share(std::move(shared_text), std::move(shared_path), anchor,
                                std::move(answer));
        },
        {}, std::move(handler));
}

bool openable_url(std::string_view url) noexcept {
    if (url.size() > 8192 || !valid_utf8(url))
        return false;
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view scheme = url.substr(0, colon);
    const std::string_view rest = url.substr(colon + 1);
    if (ascii_iequals(scheme, "mailto"))
        return true;
    if (!ascii_iequals(scheme, "http") && !ascii_iequals(scheme, "https"))
        return false;
    // A web link names a host: "//" and at least one character before the path.
    if (!rest.starts_with("//"))
        return false;
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    return !authority.empty();
}

bool open_url(Desktop& desktop, std::string_view url) {
    if (background_launch() || !openable_url(url))
        return false;
    desktop.files.open_url(std::string(url));
    return true;
}

Task choose_files(Desktop& desktop, std::string prompt, Handler<std::vector<std::string>> handler) {
    return receive<PickedFiles>(
        desktop.queue,
        [&](Sender<PickedFiles> sender) {
            desktop.picker.choose_files(std::move(prompt), std::move(sender));
        },
        std::function<void(PickedFiles)>([handler = std::move(handler)](PickedFiles picked) {
            if (!handler)
                return;
            if (picked.ok())
                handler(std::move(picked).value());
            else
                handler(parvex_base::Err{Error{Error::Kind::failed, std::move(picked).error()}});
        }));
}

std::vector<ByteRange> keep_valid_ranges(std::string_view text, std::vector<ByteRange> ranges) {
    std::erase_if(ranges, [&](const ByteRange& r) {
        return r.start >= r.end || r.end > text.size() || !on_char_boundary(text, r.start) ||
               !on_char_boundary(text, r.end);
    });
    return ranges;
}

Task spelling_ranges(Desktop& desktop, std::string text,
                     std::function<void(std::vector<ByteRange>)> handler) {
    auto checked = std::make_shared<const std::string>(text);
    return receive<std::vector<ByteRange>>(
        desktop.queue,
        [&](Sender<std::vector<ByteRange>> sender) {
            desktop.spelling.check(std::move(text), std::move(sender));
        },
        std::function<void(std::vector<ByteRange>)>(
            [checked, handler = std::move(handler)](std::vector<ByteRange> ranges) {
                if (handler)
                    handler(keep_valid_ranges(*checked, std::move(ranges)));
            }));
}

std::vector<std::string> spelling_guesses(Desktop& desktop, std::string_view word) {
    auto guesses = desktop.spelling.guesses(word);
    if (guesses.size() > 5)
        guesses.resize(5);
    return guesses;
}

std::string locale_identifier(std::string_view language, std::string_view script,
                              std::string_view region) {
    std::string id = language.empty() ? std::string("en") : std::string(language);
    if (!script.empty()) {
        id += '-';
        id += script;
    }
    if (!region.empty()) {
        id += '-';
        id += region;
    }
    return id;
}

}  // namespace parvex_client::platform
