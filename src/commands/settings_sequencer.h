#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "runtime/awaitable.h"
#include "runtime/watch.h"

// Orders the uploads of the settings against the pulls of the server's copy. An upload of
// a save is still on its way while the page already asks for the server's copy; answered
// before the upload lands, the pull would bring back the values the save replaced and store
// them. So each upload is counted from the moment it is started until it has ended, and a
// pull first waits until no upload is pending. Uploads have a time limit of their own, so
// the wait is bounded.
//
// One per process, shared by the settings commands. Any thread. A pending upload shares
// the count with the sequencer, so an upload task destroyed late (at exit, with the
// runtime's last frames) never reaches a sequencer that is gone.
namespace parlavo::commands {

class SettingsSequencer {
    struct Count;

public:
    // Marks one upload as pending until it is destroyed.
    class PendingPush {
    public:
        explicit PendingPush(SettingsSequencer& sequencer);
        ~PendingPush();
        PendingPush(PendingPush const&) = delete;
        PendingPush& operator=(PendingPush const&) = delete;

    private:
        std::shared_ptr<Count> m_count;
    };

    SettingsSequencer();

    // Returns once no upload is pending.
    runtime::asio::awaitable<void> pushes_settled();
    std::size_t pending_pushes() const;

private:
    struct Count {
        Count();
        void change(int delta);

        mutable std::mutex mutex;
        std::size_t pending = 0;
        runtime::WatchSender<std::size_t> sender;
    };

    std::shared_ptr<Count> m_count;
};

}
