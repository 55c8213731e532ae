// A GTK program that stands for the application a dictation writes into: one window with a
// one-line entry and a multi-line text view. Tests start it, read and edit its fields
// through the accessibility service, and ask it what its fields hold (TextTargetProcess).
//
// Options:
//   --entry TEXT         initial text of the entry
//   --view TEXT          initial text of the text view
//   --focus entry|view   the widget with the focus (default entry)
//   --caret N            caret of the focused widget, in characters (default 0)
//   --select START:END   selection in the focused widget, in characters; the caret is at END
//   --password           the entry hides its text, as a password field does
//   --read-only          neither widget can be edited
// Commands on standard input, one a line:
//   dump                 prints {"entry": ..., "view": ...} as one line of JSON
//   focus entry|view     moves the focus there, then prints "focused"
//   keys                 prints the names of the keys pressed in the window so far, as a JSON
//                        array ("Control_L", "v"): a test tells whether anything was typed
//   window               prints the X window id of the program's window, in decimal
//   changed              prints when a field's text last changed, in microseconds of the
//                        system's monotonic clock (0 before any change): a benchmark times
//                        the moment dictated text landed by it
// Prints "ready" once its window is active, the window manager names it the active window
// and the chosen widget has the focus; ends at the end of its standard input.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace {

struct Options {
    std::string entry_text;
    std::string view_text;
    std::string focus = "entry";
    int caret = 0;
    std::optional<std::pair<int, int>> selection;
    bool password = false;
    bool read_only = false;
};

struct Target {
    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* view = nullptr;
    GtkWidget* focused = nullptr;
    std::vector<std::string> key_presses;
    gint64 changed_at = 0;
};

[[noreturn]] void usage(char const* problem)
{
    std::fprintf(stderr, "parlavo_text_target: %s\n", problem);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const name = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage("an option lacks its value");
            return argv[++i];
        };
        if (name == "--entry")
            options.entry_text = value();
        else if (name == "--view")
            options.view_text = value();
        else if (name == "--focus")
            options.focus = value();
        else if (name == "--caret")
            options.caret = std::stoi(value());
        else if (name == "--select") {
            std::string const range = value();
            auto const colon = range.find(':');
            if (colon == std::string::npos)
                usage("--select takes START:END");
            options.selection = std::pair{std::stoi(range.substr(0, colon)), std::stoi(range.substr(colon + 1))};
        } else if (name == "--password")
            options.password = true;
        else if (name == "--read-only")
            options.read_only = true;
        else
            usage("unknown option");
    }
    if (options.focus != "entry" && options.focus != "view")
        usage("--focus takes entry or view");
    return options;
}

void say(std::string const& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string view_text(GtkWidget* view)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
    std::string copy = text;
    g_free(text);
    return copy;
}

// The caret and the selection are set after the widget took the focus, since taking it may
// move them.
void place_caret(GtkWidget* widget, Options const& options)
{
    int const caret_at = options.selection ? options.selection->second : options.caret;
    int const bound_at = options.selection ? options.selection->first : options.caret;
    if (GTK_IS_ENTRY(widget)) {
        gtk_editable_select_region(GTK_EDITABLE(widget), bound_at, caret_at);
        return;
    }
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    GtkTextIter caret;
    GtkTextIter bound;
    gtk_text_buffer_get_iter_at_offset(buffer, &caret, caret_at);
    gtk_text_buffer_get_iter_at_offset(buffer, &bound, bound_at);
    gtk_text_buffer_select_range(buffer, &caret, &bound);
}

gboolean on_map(GtkWidget* window, GdkEvent*, gpointer)
{
    // Without a window manager nobody gives the new window the input focus; presenting it
    // once it is mapped does.
    gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
    return FALSE;
}

// Whether the window manager names `window` the active window. GTK calls a window active as
// soon as it has the keyboard focus, and the window manager publishes its choice on the root
// window a moment later; programs that ask which window is in front ask the window manager,
// so until then they would find another window, or none. Without a window manager that
// publishes one, the focus is all there is.
bool named_active_by_window_manager(GtkWidget* window)
{
    Display* display = gdk_x11_get_default_xdisplay();
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int const status =
        XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data);
    bool named = status != Success || type == None;
    if (status == Success && data != nullptr && count == 1 && format == 32)
        named = *reinterpret_cast<Window*>(data) == gdk_x11_window_get_xid(gtk_widget_get_window(window));
    if (data != nullptr)
        XFree(data);
    return named;
}

gboolean check_ready(gpointer data)
{
    auto* target = static_cast<Target*>(data);
    if (!gtk_window_is_active(GTK_WINDOW(target->window)) || !gtk_widget_has_focus(target->focused)
        || !named_active_by_window_manager(target->window))
        return G_SOURCE_CONTINUE;
    say("ready");
    return G_SOURCE_REMOVE;
}

// Runs before the window hands the key on to the focused widget, so every key pressed while
// the window has the focus is seen, those the widget acts on included.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data)
{
    char const* name = gdk_keyval_name(event->keyval);
    static_cast<Target*>(data)->key_presses.emplace_back(name != nullptr ? name : "?");
    return FALSE;
}

void on_changed(gpointer, gpointer data) { static_cast<Target*>(data)->changed_at = g_get_monotonic_time(); }

void run_command(Target& target, std::string_view command)
{
    if (command == "dump") {
        nlohmann::json const contents{
            {"entry", gtk_entry_get_text(GTK_ENTRY(target.entry))},
            {"view", view_text(target.view)},
        };
        say(contents.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (command == "focus entry" || command == "focus view") {
        target.focused = command == "focus entry" ? target.entry : target.view;
        gtk_widget_grab_focus(target.focused);
        say("focused");
    } else if (command == "keys") {
        say(nlohmann::json(target.key_presses).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (command == "window") {
        say(std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(target.window))));
    } else if (command == "changed") {
        say(std::to_string(target.changed_at));
    } else {
        say("unknown command");
    }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data)
{
    gchar* line = nullptr;
    gsize terminator = 0;
    GIOStatus const status = g_io_channel_read_line(channel, &line, nullptr, &terminator, nullptr);
    if (status == G_IO_STATUS_NORMAL && line != nullptr) {
        run_command(*static_cast<Target*>(data), std::string_view(line, terminator));
        g_free(line);
        return G_SOURCE_CONTINUE;
    }
    g_free(line);
    if (status == G_IO_STATUS_AGAIN)
        return G_SOURCE_CONTINUE;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    Options const options = parse(argc, argv);
    // GTK selects an entry's whole text when it takes the focus; the test sets its own.
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);

    Target target;
    target.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(target.window), "Parlavo text target");
    gtk_window_set_default_size(GTK_WINDOW(target.window), 480, 320);
    g_signal_connect(target.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(target.window, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(target.window, "key-press-event", G_CALLBACK(on_key_press), &target);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_add(GTK_CONTAINER(target.window), box);
    target.entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(target.entry), options.entry_text.c_str());
    gtk_entry_set_visibility(GTK_ENTRY(target.entry), options.password ? FALSE : TRUE);
    gtk_editable_set_editable(GTK_EDITABLE(target.entry), options.read_only ? FALSE : TRUE);
    gtk_box_pack_start(GTK_BOX(box), target.entry, FALSE, FALSE, 0);
    target.view = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(target.view)), options.view_text.c_str(), -1);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(target.view), options.read_only ? FALSE : TRUE);
    // Scrolled, as in any editor: a long text must not grow the window past what X allows.
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), target.view);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);

    // Connected after the initial texts are in, so that only later changes count.
    g_signal_connect(target.entry, "changed", G_CALLBACK(on_changed), &target);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(target.view)), "changed", G_CALLBACK(on_changed), &target);

    target.focused = options.focus == "entry" ? target.entry : target.view;
    gtk_widget_show_all(target.window);
    gtk_widget_grab_focus(target.focused);
    place_caret(target.focused, options);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &target);
    g_timeout_add(20, check_ready, &target);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
