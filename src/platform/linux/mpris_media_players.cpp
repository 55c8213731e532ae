/*
 * Finds media players by their names on the session bus, pauses those that are playing and later
 * resumes the ones it is given. Each operation gets the bus connection anew and makes blocking
 * calls through a short-lived session object. Failed calls come back as null replies, which turn
 * into an empty list, no status or false, so a player that does not answer is passed over and the
 * loop goes on to the next.
 */
#include "platform/linux/mpris_media_players.h"

#include <memory>
#include <optional>
#include <string_view>

#include <gio/gio.h>

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view player_prefix = "org.mpris.MediaPlayer2.";
constexpr char const* object_path = "/org/mpris/MediaPlayer2";
constexpr char const* player_interface = "org.mpris.MediaPlayer2.Player";

// Lets unique_ptr drop a GLib reference on every return path; it does not call the deleter for a
// null pointer.
struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Bus = std::unique_ptr<GDBusConnection, ObjectUnref>;
using Reply = std::unique_ptr<GVariant, VariantUnref>;

Bus session_bus()
{
    // Failing here means there is no session bus to talk to: nothing to pause.
    GError* error = nullptr;
    // Returns a new reference to a connection shared within the process, so releasing it gives up
    // only our share.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    // The shared session connection ends the process when the bus goes away, unless told
    // otherwise; a restarted bus must not take the application with it.
    if (bus)
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    return Bus(bus);
}

class Session {
public:
    Session(GDBusConnection* bus, std::chrono::milliseconds limit)
        : m_bus(bus)
        , m_limit_ms(static_cast<int>(limit.count()))
    {
    }

    // Null stands for any failure, such as a timeout, an error from the player or a reply of
    // another type than `reply_type`. Floating `arguments` are consumed by the call and must not
    // be released by the caller. The no-auto-start flag keeps a call from launching a program that
    // is not running.
    Reply call(char const* destination, char const* path, char const* interface, char const* method,
               GVariant* arguments, GVariantType const* reply_type) const
    {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(m_bus, destination, path, interface, method, arguments, reply_type,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, m_limit_ms, nullptr, &error);
        g_clear_error(&error);
        return Reply(reply);
    }

    std::vector<std::string> players() const
    {
        std::vector<std::string> found;
        Reply reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           nullptr, G_VARIANT_TYPE("(as)"));
        if (!reply)
            return found;
        GVariantIter* names = nullptr;
        g_variant_get(reply.get(), "(as)", &names);
        char const* name = nullptr;
        // The "&s" format lends a pointer into the reply instead of copying, so each name that is
        // kept is copied into `found` while `reply` is alive.
        while (g_variant_iter_next(names, "&s", &name))
            if (std::string_view(name).starts_with(player_prefix))
                found.emplace_back(name);
        g_variant_iter_free(names);
        return found;
    }

    // Properties.Get wraps the value in a variant, so it is unpacked and its type checked before
    // it is read as a string. No answer and a value of another type both give nullopt, which
    // equals neither "Playing" nor "Paused".
    std::optional<std::string> playback_status(std::string const& player) const
    {
        Reply reply = call(player.c_str(), object_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", player_interface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"));
        if (!reply)
            return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        // Unpacking "(v)" hands over a reference of its own, which `held` releases.
        Reply held(value);
        if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            return std::nullopt;
        return std::string(g_variant_get_string(value, nullptr));
    }

    bool command(std::string const& player, char const* method) const
    {
        // With no reply type given, any successful reply counts, even one that carries no values.
        return call(player.c_str(), object_path, player_interface, method, nullptr, nullptr) != nullptr;
    }

private:
    GDBusConnection* m_bus;
    int m_limit_ms;
};

}

MprisMediaPlayers::MprisMediaPlayers(std::chrono::milliseconds call_limit)
    : m_call_limit(call_limit)
{
}

std::vector<std::string> MprisMediaPlayers::pause_playing()
{
    std::vector<std::string> paused;
    Bus bus = session_bus();
    if (!bus)
        return paused;
    Session session(bus.get(), m_call_limit);
    // The status is asked first, so Pause goes only to a player that reports "Playing". A player
    // is listed only if it answered the command; one whose Pause timed out is left out, and a
    // resume with this list does not touch it.
    for (std::string const& player : session.players())
        if (session.playback_status(player) == "Playing" && session.command(player, "Pause"))
            paused.push_back(player);
    return paused;
}

void MprisMediaPlayers::resume(std::vector<std::string> const& players)
{
    // With nothing to resume, the bus is not contacted at all.
    if (players.empty())
        return;
    Bus bus = session_bus();
    if (!bus)
        return;
    Session session(bus.get(), m_call_limit);
    // A player the user stopped or played again meanwhile is left as it is.
    for (std::string const& player : players)
        if (session.playback_status(player) == "Paused")
            session.command(player, "Play");
}

}
