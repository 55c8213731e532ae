/*
 * Serves a scriptable media player over D-Bus, so that a test can watch its playback being paused
 * and resumed. The starting thread connects, registers the object and claims the bus name; after
 * that a thread running the player's own main loop answers the calls. Handlers and accessors meet
 * in the status and the play counter, both under one mutex. Changing the status emits no signal,
 * so clients learn of it by reading the property.
 */
#include "fake_mpris_player.h"

#include <cstdlib>

namespace parlavo::testing {

namespace {

constexpr char const* introspection = R"(
<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Play"/>
    <method name="Pause"/>
    <property name="PlaybackStatus" type="s" access="read"/>
  </interface>
</node>)";

}

FakeMprisPlayer::FakeMprisPlayer(std::string bus_name, std::string status)
    : m_bus_name(std::move(bus_name))
    , m_status(std::move(status))
{
}

std::unique_ptr<FakeMprisPlayer> FakeMprisPlayer::start(std::string const& suffix, std::string status)
{
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address)
        return nullptr;
    std::unique_ptr<FakeMprisPlayer> player(new FakeMprisPlayer("org.mpris.MediaPlayer2." + suffix, std::move(status)));
    player->m_context = g_main_context_new();
    player->m_loop = g_main_loop_new(player->m_context, FALSE);

    // Calls are dispatched to the context that is the thread's default when the object is
    // registered: the player's own, run by its thread.
    g_main_context_push_thread_default(player->m_context);
    player->m_connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                          | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (player->m_connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // Static because the registration goes on using the table after this function returns. The
        // setter is null, as the one property is read-only.
        static GDBusInterfaceVTable const vtable{on_method_call, on_get_property, nullptr, {}};
        // The handlers get a bare pointer to the player, so the object must be unregistered before
        // the player goes.
        player->m_registration =
            g_dbus_connection_register_object(player->m_connection, "/org/mpris/MediaPlayer2", node->interfaces[0],
                                              &vtable, player.get(), nullptr, nullptr);
        g_dbus_node_info_unref(node);
    }
    g_main_context_pop_thread_default(player->m_context);
    player->m_thread = std::thread([loop = player->m_loop] { g_main_loop_run(loop); });
    if (!player->m_connection || player->m_registration == 0)
        return nullptr;

    // The name is claimed last: whoever sees it on the bus finds the object already registered. If
    // another connection keeps the name, the outcome is not 1 and the caller gets null.
    GVariant* reply = g_dbus_connection_call_sync(
        player->m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", player->m_bus_name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    if (!reply)
        return nullptr;
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    return outcome == 1 ? std::move(player) : nullptr;  // 1: primary owner
}

FakeMprisPlayer::~FakeMprisPlayer()
{
    if (m_connection && m_registration != 0)
        g_dbus_connection_unregister_object(m_connection, m_registration);
    g_main_loop_quit(m_loop);
    // A handler may still be using the mutex and the status; joining lets it finish before
    // anything is released.
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection) {
        // Closing the connection also makes the bus drop the player's name.
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

std::string FakeMprisPlayer::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void FakeMprisPlayer::set_status(std::string status)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
}

int FakeMprisPlayer::play_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_play_calls;
}

void FakeMprisPlayer::on_method_call(GDBusConnection*, char const*, char const*, char const*, char const* method,
                                     GVariant*, GDBusMethodInvocation* invocation, gpointer self)
{
    auto* player = static_cast<FakeMprisPlayer*>(self);
    {
        std::lock_guard lock(player->m_mutex);
        if (std::string_view(method) == "Play") {
            ++player->m_play_calls;
            player->m_status = "Playing";
        } else if (player->m_status == "Playing") {
            player->m_status = "Paused";
        }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeMprisPlayer::on_get_property(GDBusConnection*, char const*, char const*, char const*, char const*,
                                           GError**, gpointer self)
{
    // The string is copied into the variant, so the temporary status may go.
    return g_variant_new_string(static_cast<FakeMprisPlayer*>(self)->status().c_str());
}

}
