#include <algorithm>
#include <fstream>
#include <sstream>

#include "double_mailbox.hpp"

namespace parvex_tools::gmail_double {
namespace {

using nlohmann::json;
using parvex_base::Err;

Result<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Err{Error{"cannot read " + path.string()}};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Result<std::size_t> load_seed_members(Mailbox& mailbox, const json& seed,
                                      const std::filesystem::path& dir);

}  // namespace

Result<std::size_t> load_seed(Mailbox& mailbox, const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
            if (entry.is_regular_file() && entry.path().extension() == ".eml") {
                files.push_back(entry.path());
            }
        }
        if (ec)
            return Err{Error{"cannot list " + path.string() + ": " + ec.message()}};
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            PARVEX_TRY(raw, read_file(file));
            NewMessage m;
            m.raw = std::move(raw);
            auto added = mailbox.add(m);
            if (!added)
                return Err{Error{file.filename().string() + ": " + added.error().message}};
        }
        return files.size();
    }
    PARVEX_TRY(text, read_file(path));
    json seed = json::parse(text, nullptr, false);
    if (seed.is_discarded())
        return Err{Error{path.string() + " is not JSON"}};
    return load_seed_json(mailbox, seed, path.parent_path());
}

Result<std::size_t> load_seed_json(Mailbox& mailbox, const json& seed,
                                   const std::filesystem::path& dir) {
    try {
        return load_seed_members(mailbox, seed, dir);
    } catch (const json::exception& e) {
        return Err{Error{std::string("seed: a member has the wrong JSON type: ") + e.what()}};
    }
}

namespace {

Result<std::size_t> load_seed_members(Mailbox& mailbox, const json& seed,
                                      const std::filesystem::path& dir) {
    if (!seed.is_object())
        return Err{Error{"a seed is a JSON object"}};
    for (const auto& label : seed.value("labels", json::array())) {
        if (!label.is_object() || !label.contains("name") || !label["name"].is_string()) {
            return Err{Error{"a seed label needs a name"}};
        }
        std::optional<std::pair<std::string, std::string>> color;
        if (label.contains("color") && label["color"].is_object()) {
            color = std::pair{label["color"].value("backgroundColor", ""),
                              label["color"].value("textColor", "")};
        }
        auto made = mailbox.create_label(label["name"].get<std::string>(), color);
        if (!made)
            return Err{made.error()};
    }
    if (seed.contains("sendAs"))
        mailbox.set_send_as(seed["sendAs"]);
    std::size_t count = 0;
    for (const auto& entry : seed.value("messages", json::array())) {
        if (!entry.is_object())
            return Err{Error{"a seed message is a JSON object"}};
        NewMessage m;
        if (entry.contains("file") && entry["file"].is_string()) {
            PARVEX_TRY(raw, read_file(dir / entry["file"].get<std::string>()));
            m.raw = std::move(raw);
        } else if (entry.contains("raw") && entry["raw"].is_string()) {
            m.raw = entry["raw"].get<std::string>();
        } else {
            return Err{Error{"a seed message needs \"file\" or \"raw\""}};
        }
        if (entry.contains("labelIds")) {
            if (!entry["labelIds"].is_array())
                return Err{Error{"labelIds is a list"}};
            m.label_ids.clear();
            for (const auto& l : entry["labelIds"]) {
                if (l.is_string())
                    m.label_ids.push_back(l.get<std::string>());
            }
        }
        if (entry.contains("threadId") && entry["threadId"].is_string()) {
            m.thread_id = entry["threadId"].get<std::string>();
        }
        if (entry.contains("internalDate") && entry["internalDate"].is_number_integer()) {
            m.internal_date_ms = entry["internalDate"].get<std::int64_t>();
        }
        auto added = mailbox.add(m);
        if (!added)
            return Err{added.error()};
        ++count;
    }
    if (seed.contains("historyExpiry")) {
        const json& expiry = seed["historyExpiry"];
        if (!expiry.is_number_integer() || expiry.get<std::int64_t>() < 0) {
            return Err{Error{"historyExpiry is a history id"}};
        }
        mailbox.set_history_expiry(expiry.get<std::uint64_t>());
    }
    return count;
}

}  // namespace

}  // namespace parvex_tools::gmail_double
