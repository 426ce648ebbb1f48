// An avatar transport that answers from fixed data and records what was asked.
#pragma once

#include "parvex_core/avatars/fetch.hpp"

#include <parvex_base/async/time.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace parvex_core::avatars::testing {

using fetch::FetchError;
using fetch::FetchResult;
using fetch::IpAddress;
using fetch::Response;
using fetch::Url;

class FakeTransport final : public fetch::AvatarTransport {
  public:
    // Answers by URL (href); an unknown URL answers 404.
    void answer(const std::string& url, Response r) {
        std::lock_guard lock(mu_);
        answers_[url] = std::move(r);
    }
    void page(const std::string& url, std::string content_type, std::string body,
              std::uint16_t status = 200) {
        answer(url, Response{status, std::move(content_type), std::nullopt, std::move(body)});
    }
    void redirect(const std::string& url, std::string location, std::uint16_t status = 302) {
        answer(url, Response{status, "", std::move(location), ""});
    }
    void fail(const std::string& url, std::string message) {
        std::lock_guard lock(mu_);
        failures_[url] = std::move(message);
    }
    void addresses(const std::string& host, std::vector<std::string> list) {
        std::lock_guard lock(mu_);
        std::vector<IpAddress> out;
        for (const auto& a : list)
            out.push_back(*IpAddress::parse(a));
        hosts_[host] = std::move(out);
    }
    void records(const std::string& name, std::vector<std::string> list) {
        std::lock_guard lock(mu_);
        txt_[name] = std::move(list);
    }
    // TXT queries for this name never answer (until cancelled).
    void stall_txt(const std::string& name) {
        std::lock_guard lock(mu_);
        stalled_txt_.push_back(name);
    }
    void stall_get(const std::string& url) {
        std::lock_guard lock(mu_);
        stalled_get_.push_back(url);
    }
    // Requests of this URL wait until it is released, then answer as configured then.
    void hold_get(const std::string& url) {
        std::lock_guard lock(mu_);
        held_get_.insert(url);
    }
    void release_get(const std::string& url) {
        std::lock_guard lock(mu_);
        held_get_.erase(url);
    }

    std::vector<std::string> gets() const {
        std::lock_guard lock(mu_);
        return gets_;
    }
    std::vector<std::string> connected_to() const {
        std::lock_guard lock(mu_);
        return addresses_used_;
    }
    std::vector<std::string> resolved() const {
        std::lock_guard lock(mu_);
        return resolved_;
    }
    std::vector<std::optional<std::string>> authorizations() const {
        std::lock_guard lock(mu_);
        return authorizations_;
    }
    std::vector<std::string> txt_names() const {
        std::lock_guard lock(mu_);
        return txt_names_;
    }

    fetch::Task<FetchResult<std::vector<std::string>>> txt(std::string name) override {
        bool stalled = false;
        std::optional<std::vector<std::string>> found;
        {
            std::lock_guard lock(mu_);
            txt_names_.push_back(name);
            stalled = std::find(stalled_txt_.begin(), stalled_txt_.end(), name) != stalled_txt_.end();
            if (auto it = txt_.find(name); it != txt_.end())
                found = it->second;
        }
        if (stalled)
            co_await parvex_base::async::sleep_for(std::chrono::hours(1));
        if (!found)
            co_return parvex_base::Err{FetchError::failed("Domain name not found")};
        co_return *found;
    }

    fetch::Task<FetchResult<std::vector<IpAddress>>> resolve(std::string host) override {
        std::lock_guard lock(mu_);
        resolved_.push_back(host);
        if (auto it = hosts_.find(host); it != hosts_.end())
            co_return it->second;
        co_return std::vector<IpAddress>{*IpAddress::parse("93.184.216.34")};
    }

    fetch::Task<FetchResult<Response>> get(Url url, IpAddress address, std::size_t limit,
                                           std::optional<std::string> authorization) override {
        const std::string href = url.href();
        bool stalled = false;
        std::optional<Response> found;
        std::optional<std::string> failure;
        {
            std::lock_guard lock(mu_);
            gets_.push_back(href);
            addresses_used_.push_back(address.text());
            authorizations_.push_back(authorization);
            stalled = std::find(stalled_get_.begin(), stalled_get_.end(), href) != stalled_get_.end();
            if (auto it = answers_.find(href); it != answers_.end())
                found = it->second;
            if (auto it = failures_.find(href); it != failures_.end())
                failure = it->second;
        }
        if (stalled)
            co_await parvex_base::async::sleep_for(std::chrono::hours(1));
        while (held(href))
            co_await parvex_base::async::sleep_for(std::chrono::milliseconds(5));
        {
            std::lock_guard lock(mu_);
            if (auto it = answers_.find(href); it != answers_.end())
                found = it->second;
            if (auto it = failures_.find(href); it != failures_.end())
                failure = it->second;
        }
        if (failure)
            co_return parvex_base::Err{FetchError::failed(*failure)};
        if (!found)
            co_return Response{404, "text/html", std::nullopt, "not here"};
        (void)limit;
        co_return *found;
    }

  private:
    bool held(const std::string& url) const {
        std::lock_guard lock(mu_);
        return held_get_.count(url) != 0;
    }

    mutable std::mutex mu_;
    std::set<std::string> held_get_;
    std::map<std::string, Response> answers_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, std::vector<IpAddress>> hosts_;
    std::map<std::string, std::vector<std::string>> txt_;
    std::vector<std::string> stalled_txt_;
    std::vector<std::string> stalled_get_;
    std::vector<std::string> gets_;
    std::vector<std::string> addresses_used_;
    std::vector<std::string> resolved_;
    std::vector<std::optional<std::string>> authorizations_;
    std::vector<std::string> txt_names_;
};

}  // namespace parvex_core::avatars::testing
