#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "platform/token_store.h"

namespace parlavo::testing {

// An in-memory credential store. Tests set what it holds, make reads or writes fail, and
// look at what was written and how often.
class FakeTokenStore final : public platform::TokenStore {
public:
    Result<std::optional<platform::TokenPair>> read() override;
    Result<void> write(std::string_view access_token, std::string_view refresh_token) override;

    void set_stored(std::optional<platform::TokenPair> pair);
    std::optional<platform::TokenPair> stored() const;
    void fail_reads(bool fail);
    void fail_writes(bool fail);
    int write_count() const;
    // Runs at the start of every write, before the pair is stored and outside the fake's
    // lock, so that a test can make something happen in the middle of a caller's write.
    void on_write(std::function<void()> hook);

private:
    mutable std::mutex m_mutex;
    std::optional<platform::TokenPair> m_stored;
    bool m_fail_reads = false;
    bool m_fail_writes = false;
    int m_write_count = 0;
    std::function<void()> m_write_hook;
};

}
