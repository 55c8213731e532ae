#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include <tl/expected.hpp>

namespace parlavo::audio::detail {

// A mutex around a value that remembers when a holder left by an exception: the value may
// then be half-changed, so later lockers are told and decide for themselves what to do.
// Lockers on any thread; the guard must stay on the thread that locked.
template <typename T> class PoisonMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonMutex& owner)
            : m_owner(&owner)
            , m_lock(owner.m_mutex)
            , m_exceptions(std::uncaught_exceptions())
        {
        }
        Guard(Guard&&) = default;
        ~Guard()
        {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned.store(true);
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        PoisonMutex* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    static constexpr char const* poisoned_text = "poisoned lock: another holder failed while holding it";

    template <typename... Args>
    explicit PoisonMutex(Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }

    // The lock, or `poisoned_text` when a holder failed earlier.
    tl::expected<Guard, std::string> lock()
    {
        Guard guard(*this);
        if (m_poisoned.load())
            return tl::unexpected<std::string>(poisoned_text);
        return guard;
    }

    bool is_poisoned() const { return m_poisoned.load(); }
    void poison_for_testing() { m_poisoned.store(true); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
    T m_value;
};

}
