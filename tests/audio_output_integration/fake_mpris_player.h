#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace parlavo::testing {

// A media player on the session bus that answers as MPRIS players do: Pause pauses a
// playing player, Play plays, PlaybackStatus tells which. It has a connection of its own
// and serves calls on a thread of its own.
class FakeMprisPlayer {
public:
    // Takes "org.mpris.MediaPlayer2.<suffix>" on the bus named by DBUS_SESSION_BUS_ADDRESS;
    // null when that fails.
    static std::unique_ptr<FakeMprisPlayer> start(std::string const& suffix, std::string status);
    ~FakeMprisPlayer();

    std::string const& bus_name() const { return m_bus_name; }
    std::string status() const;
    void set_status(std::string status);
    int play_calls() const;

private:
    FakeMprisPlayer(std::string bus_name, std::string status);

    static void on_method_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant*,
                               GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, char const*, char const*, char const*, char const* property,
                                     GError** error, gpointer self);

    std::string m_bus_name;
    mutable std::mutex m_mutex;
    std::string m_status;  // guarded by m_mutex
    int m_play_calls = 0;  // guarded by m_mutex

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_connection = nullptr;
    guint m_registration = 0;
    std::thread m_thread;
};

}
