#pragma once

#include <memory>
#include <utility>

// The movable ownership of a held lock: releases it once, when unlocked or destroyed. A
// default-constructed guard owns nothing (Asio's `||` and co_spawn on Boost 1.81 need
// results that can be default-constructed).
namespace parlavo::runtime::detail {

class ReleaseGuard {
public:
    using Release = void (*)(void* state);

    ReleaseGuard() = default;
    ReleaseGuard(std::shared_ptr<void> state, Release release)
        : m_state(std::move(state))
        , m_release(release)
    {
    }
    ReleaseGuard(ReleaseGuard&& other) noexcept
        : m_state(std::move(other.m_state))
        , m_release(other.m_release)
    {
    }
    ReleaseGuard& operator=(ReleaseGuard&& other) noexcept
    {
        if (this != &other) {
            unlock();
            m_state = std::move(other.m_state);
            m_release = other.m_release;
        }
        return *this;
    }
    ~ReleaseGuard() { unlock(); }

    bool owns_lock() const { return m_state != nullptr; }
    explicit operator bool() const { return owns_lock(); }

    void unlock()
    {
        if (auto state = std::exchange(m_state, nullptr))
            m_release(state.get());
    }

private:
    std::shared_ptr<void> m_state;
    Release m_release = nullptr;
};

}
