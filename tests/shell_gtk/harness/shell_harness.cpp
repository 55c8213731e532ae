/*
 * Runs a GtkShell on a small set of test pages and plays the program's side of their calls.
 * test_context puts together the configuration, grants and pages; the constructor creates the
 * shell from it and routes the calls to handle. The pages tell what happened to them by invoking
 * "report", which handle files under m_mutex, and wait_report turns the main loop until the wanted
 * entry is there. run_in_page goes the other way: it runs a script in a page and brings its result
 * back. Screenshots and pixel checks cover what only the screen can show.
 */
#include "shell_gtk/harness/shell_harness.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "support/result_assertions.h"

namespace parlavo::testing {

namespace {

// Registered first: it reports every policy violation of the page, then that it ran itself.
constexpr char const* hashed_inline_script =
    "document.addEventListener('securitypolicyviolation', (e) => window.__PARLAVO_IPC__.invoke('report', "
    "{name: 'csp-violation', value: e.violatedDirective}));"
    "window.__PARLAVO_IPC__.invoke('report', {name: 'inline-hashed', value: true});";
// The policy carries the hash of this text; the page carries it with one character changed.
constexpr char const* hashed_original_script =
    "window.__PARLAVO_IPC__.invoke('report', {name: 'inline-changed', value: 1});";
// Served in place of the hashed text, with 2 where the hash was taken over 1, so the policy must
// refuse it. A report named "inline-changed" would mean that the script ran all the same.
constexpr char const* changed_inline_script =
    "window.__PARLAVO_IPC__.invoke('report', {name: 'inline-changed', value: 2});";

// settle turns a refused call into a value, so one failure does not stop the module and the
// outcomes travel in a single report. "listening" comes last, after the listeners are registered,
// so a test that has waited for it can emit events without losing them. report sends null for
// undefined, because JSON would drop the field.
constexpr char const* main_module = R"js(
const ipc = window.__PARLAVO_IPC__;
const report = (name, value) => ipc.invoke('report', { name, value: value === undefined ? null : value });
const settle = (promise) =>
  promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, value: String(error) }));

await report('module-ran', true);
await report('calls', {
  echo: await settle(ipc.invoke('echo', { text: 'hello', list: [1, 2] })),
  later: await settle(ipc.invoke('answer_later', {})),
  failing: await settle(ipc.invoke('fail', {})),
  unknown: await settle(ipc.invoke('no_such_command', {})),
  disallowed: await settle(ipc.invoke('plugin:window|show', {})),
  unserved: await settle(ipc.invoke('plugin:app|bundle_type', {})),
  version: await settle(ipc.invoke('plugin:app|version', {})),
  bytes: await settle(ipc.invoke('byte_length', new Uint8Array([1, 2, 3, 250]))),
});
const listening = await settle(Promise.all([
  ipc.listen('native-event', (event) => report('native-event', event)),
  ipc.listen('targeted', (event) => report('targeted-any', event.payload)),
  ipc.listen('targeted', (event) => report('targeted-main-only', event.payload), { target: 'main' }),
  ipc.listen('unheard', () => {}),
]));
await settle(ipc.emit('page-event', { from: location.pathname }));
await report('listening', listening.ok);
)js";

// A module script waits until the page is parsed, so both inline scripts have had their turn
// before main.js runs, although its tag comes first. The argument chooses the second inline
// script.
std::string index_page(char const* second_inline_script)
{
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>test page</title>"
                       "<script type=\"module\" src=\"/assets/main.js\"></script>"
                       "<script>")
           + hashed_inline_script + "</script><script>" + second_inline_script
           + "</script></head><body style=\"margin:0;background:#1e90ff\"><p>Parlavo</p></body></html>";
}

// The box fills the 138 by 42 overlay window exactly, and a radius of 21, half the height, rounds
// its ends. A test reads its colour at the centre.
constexpr char const* overlay_page =
    "<!doctype html><html><head><meta charset=\"utf-8\">"
    "<script type=\"module\" src=\"/assets/overlay.js\"></script></head>"
    "<body style=\"margin:0;background:transparent\">"
    "<div style=\"width:138px;height:42px;border-radius:21px;background:#ff6600\"></div></body></html>";

// Kept in a file of its own, so the policy's 'self' admits it without a hash.
constexpr char const* overlay_module = "window.__PARLAVO_IPC__.invoke('report', {name: 'overlay-ready', value: true});";

}

// Copies the window's rectangle out of the root window, so the picture shows what is on the screen
// there, including anything that covers the window. The window must be mapped and painted. A
// failure to save marks the test as failed but still returns the path.
std::filesystem::path save_screenshot(GtkWindow* window, char const* name)
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(gdk),
                                                   gdk_window_get_height(gdk));
    std::filesystem::path const folder(PARLAVO_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    auto const path = folder / name;
    EXPECT_TRUE(pixbuf && gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    if (pixbuf)
        g_object_unref(pixbuf);
    return path;
}

// The colour at (x, y) of a saved screenshot, as 0xRRGGBB.
std::uint32_t pixel(std::filesystem::path const& png, int x, int y)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    // No real colour uses the top 8 bits, so this value cannot match an expected colour: an
    // unreadable picture fails the comparison instead of crashing.
    if (!pixbuf)
        return 0xffffffffU;
    // Rows can be padded, so the step from row to row is the rowstride and not width times
    // channels. With 3 channels and a rowstride of 416, the pixel (69, 21) starts at 21 * 416 + 69
    // * 3 = 8943. x and y must lie inside the picture.
    guchar const* p =
        gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf);
    // The bytes ff, 66, 00 become 0xff6600; an alpha channel, if there is one, is left out.
    std::uint32_t rgb = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    g_object_unref(pixbuf);
    return rgb;
}

bool mapped(GtkWindow* window) { return gtk_widget_get_mapped(GTK_WIDGET(window)); }

WebKitWebView* web_view_of(GtkWindow* window)
{
    // The shell's windows hold the web view as their single direct child. A null window, as for an
    // unknown label, gives a null view.
    return window ? WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))) : nullptr;
}

// Runs body as the inside of an async function, so it may use await and must return its result:
// "return 1 + 1;" gives the text "2" and then the number 2, and a body that returns nothing gives
// null. The loop turns while the script runs, so other events are handled meanwhile. A timeout, a
// script error and a text that is not JSON each come back as an error that carries the body.
Result<nlohmann::json> run_in_page(WebKitWebView* view, std::string const& body, std::chrono::milliseconds limit)
{
    // The value crosses as a JSON text: WebKit's own conversion of objects loses nesting.
    auto const function = "return JSON.stringify((await (async () => {\n" + body + "\n})()) ?? null);";
    struct Outcome {
        bool done = false;
        std::optional<std::string> text;
        std::string error;
    };
    // Shared with the callback, which may still come after the wait gave up.
    auto outcome = std::make_shared<Outcome>();
    // The C callback takes a single pointer, so a shared_ptr of its own goes onto the heap. The
    // callback takes it over and frees it, which keeps the outcome alive even after this function
    // has returned.
    auto* holder = new std::shared_ptr<Outcome>(outcome);
    webkit_web_view_call_async_javascript_function(
        view, function.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> owned(static_cast<std::shared_ptr<Outcome>*>(data));
            auto& target = **owned;
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A null value means that the script threw or could not run; the error then holds the
            // reason.
            if (value) {
                char* text = jsc_value_to_string(value);
                target.text = text;
                g_free(text);
                g_object_unref(value);
            } else {
                target.error = error ? error->message : "no value";
                g_clear_error(&error);
            }
            target.done = true;
        },
        holder);
    if (!pump_until([&] { return outcome->done; }, limit))
        return make_error(core::OtherError{"the page script did not end in time", {body}});
    if (!outcome->text)
        return make_error(core::OtherError{"the page script failed: " + outcome->error, {body}});
    // The last argument turns exceptions off, so bad text gives a discarded value that is checked
    // below.
    auto parsed = nlohmann::json::parse(*outcome->text, nullptr, false);
    if (parsed.is_discarded())
        return make_error(core::OtherError{"the page script gave no JSON: " + *outcome->text, {body}});
    return parsed;
}

// Evaluates the expression in the page again and again, with 50 ms of loop time in between, until
// it is truthy. A script error counts as not yet true, so the condition may name things the page
// has still to create. Each try may itself wait for the full limit, so the whole call can last
// longer than that.
bool page_until(WebKitWebView* view, std::string const& condition, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto holds = run_in_page(view, "return Boolean(" + condition + ");", limit);
        if (holds.has_value() && *holds == true)
            return true;
        pump_for(std::chrono::milliseconds(50));
    }
    return false;
}

shell::EmbeddedAssetTable test_pages()
{
    // Built from the page as the policy expects it, then served with the changed inline script.
    auto const files = shell::EmbeddedAssetTable::from_files({
        {"/index.html", index_page(changed_inline_script)},
        {"/overlay.html", overlay_page},
        {"/assets/main.js", main_module},
        {"/assets/overlay.js", overlay_module},
    });
    // Keeps the entries and global hashes but sets the list for /index.html by hand. Its second
    // hash belongs to the original script, which the page does not contain, so only the first
    // inline script matches.
    return shell::EmbeddedAssetTable(
        files.entries(), files.global_script_hashes(),
        {{"/index.html",
          {shell::script_hash_source(hashed_inline_script), shell::script_hash_source(hashed_original_script)}}});
}

shell::ApplicationContext test_context()
{
    shell::ApplicationContext context;
    context.config.product_name = "Parlavo";
    context.config.version = "0.1.47";
    context.config.identifier = "br.com.parlavo.app";
    // Scripts fall under default-src: files of the application pass, inline scripts need a hash.
    // Inline styles are allowed because the test pages set their colours in style attributes.
    context.config.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
    context.config.windows.push_back(shell::WindowSpec{
        .label = "main",
        .url = "index.html",
        .title = "Parlavo",
        .width = 1100,
        .height = 800,
        .min_width = 900,
        .min_height = 600,
        .visible = false,
    });
    context.package = shell::PackageInfo{.name = "Parlavo", .version = "0.1.47", .package_name = "parlavo"};
    // One grant for both windows and the commands below. "plugin:window|show" is left out on
    // purpose, since the main module calls it to see a refusal.
    shell::CommandGrant const grant{.windows = {"main", "recording-overlay"}};
    std::map<std::string, shell::CommandGrant, std::less<>> allowed;
    for (auto const* command : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                "plugin:event|emit_to", "plugin:app|version", "plugin:app|bundle_type"})
        allowed.emplace(command, grant);
    context.capabilities = shell::CapabilitySet(std::move(allowed));
    context.assets = test_pages();
    // 2 by 2 pixels with 4 bytes each make the 16 bytes, all 0xff: opaque white.
    context.default_icon = shell::WindowIcon{.width = 2, .height = 2, .rgba = std::vector<std::uint8_t>(16, 0xff)};
    return context;
}

ShellHarness::ShellHarness(shell::ApplicationContext context)
{
    auto created = shell::gtk::GtkShell::create(std::move(context), m_system_handler);
    // A constructor cannot use ASSERT, which returns from the function with a value, so the
    // failure is recorded and m_shell stays empty.
    EXPECT_OK(created);
    if (!created.has_value())
        return;
    m_shell = std::move(created).value();
    // The handler keeps a pointer to this harness, so the harness must stay at its address while
    // the shell lives.
    m_shell->set_invoke_handler([this](shell::CommandCall& call) { return handle(call); });
}

ShellHarness::~ShellHarness()
{
    // The threads hold replies to calls of this shell, so they finish before it is destroyed. The
    // shell is then reset here, while the members that handle uses still exist.
    for (auto& thread : m_answer_threads)
        thread.join();
    m_shell.reset();
}

// Returns true when the call has been answered or will be, and false for a command it does not
// know, such as the module's "no_such_command".
bool ShellHarness::handle(shell::CommandCall& call)
{
    // The payload is JSON or raw bytes. args is null for bytes, which is why byte_length looks for
    // the other alternative itself.
    auto const* args = std::get_if<nlohmann::json>(&call.payload);
    if (call.command == "report") {
        std::lock_guard lock(m_mutex);
        // Adds an entry without replacing earlier ones, so both windows can report under the same
        // name and repeated reports are kept.
        m_reports.emplace(args->value("name", ""), Report{call.window_label, args->value("value", nlohmann::json())});
        call.reply->resolve(nullptr);
    } else if (call.command == "echo") {
        call.reply->resolve(*args);
    } else if (call.command == "answer_later") {
        // The thread takes its own copy of the reply, because handle returns before the answer is
        // given. The page's promise stays open for 30 ms and is then resolved from a thread other
        // than the one that took the call.
        m_answer_threads.emplace_back([reply = call.reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            reply->resolve("later");
        });
    } else if (call.command == "fail") {
        call.reply->reject("it failed");
    } else if (call.command == "byte_length") {
        auto const* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
        if (bytes)
            call.reply->resolve(bytes->size());
        else
            call.reply->reject("expected bytes");
    } else {
        return false;
    }
    return true;
}

// Gives the value of a report with this name from this window, or nothing once the limit has
// passed. Reports are not used up, so a second wait for the same name is satisfied by the old
// entry.
std::optional<nlohmann::json> ShellHarness::wait_report(std::string const& window, std::string const& name,
                                                        std::chrono::milliseconds limit)
{
    std::optional<nlohmann::json> found;
    pump_until(
        [&] {
            // Held for one look only and not while the loop turns, so handle can take it to file
            // the report being waited for.
            std::lock_guard lock(m_mutex);
            auto [first, last] = m_reports.equal_range(name);
            for (auto it = first; it != last; ++it) {
                if (it->second.window == window) {
                    found = it->second.value;
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

// Returns copies from all windows made under the lock, so the caller can read them while further
// reports come in.
std::vector<Report> ShellHarness::reports(std::string const& name) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Report> result;
    auto [first, last] = m_reports.equal_range(name);
    for (auto it = first; it != last; ++it)
        result.push_back(it->second);
    return result;
}

WebKitWebView* ShellHarness::web_view(std::string const& window) const
{
    return web_view_of(m_shell->gtk_window_for_testing(window));
}

// Starts the script and does not wait: neither its result nor an error comes back. Use run_in_page
// where the outcome matters.
void ShellHarness::run_script(std::string const& window, std::string const& script)
{
    webkit_web_view_evaluate_javascript(web_view(window), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

}
