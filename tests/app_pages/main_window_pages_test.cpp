#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analytics/init.h"
#include "app/application.h"
#include "shell/built_in_context.h"
#include "shell_gtk/harness/shell_harness.h"
#include "support/fake_analytics_server.h"
#include "support/fake_api_server.h"
#include "support/fake_audio_host.h"
#include "support/fake_audio_output.h"
#include "support/fake_auth_server.h"
#include "support/fake_desktop.h"
#include "support/fake_endpoint_volume.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_launch_facilities.h"
#include "support/fake_media_players.h"
#include "support/fake_shell.h"
#include "support/fake_token_store.h"
#include "support/result_assertions.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace parlavo::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char const* user_email = "ana@example.com";
constexpr char const* user_password = "correct horse battery";

// The interface languages in the order the test visits them; the system's language is the first.
constexpr std::array<char const*, 3> languages{"pt", "en", "es"};

// A screen as the user sees it: its heading and the line beneath, by selector, with their texts
// in each language of `languages`.
struct Screen {
    char const* name;
    char const* heading;
    char const* line;
    std::array<std::array<char const*, 2>, 3> texts;
};

Screen const sign_in_screen{
    "signin",
    "#login-screen .login-title",
    "#login-screen .login-desc",
    {{{"Bem-vindo ao Parlavo", "Entre para começar a ditar em qualquer aplicativo."},
      {"Welcome to Parlavo", "Sign in to start dictating in any app."},
      {"Te damos la bienvenida a Parlavo", "Inicia sesión para empezar a dictar en cualquier aplicación."}}}};
Screen const onboarding_screen{"onboarding",
                               "#onboarding-body .ob-intro-title",
                               "#onboarding-body .ob-intro-desc",
                               {{{"Bem-vindo ao Parlavo", "Em quais idiomas você vai ditar?"},
                                 {"Welcome to Parlavo", "Which languages will you dictate in?"},
                                 {"Te damos la bienvenida a Parlavo", "¿En qué idiomas vas a dictar?"}}}};
Screen const home_screen{"home",
                         "#view-home .welcome-title",
                         "#view-home .welcome-sub",
                         {{{"Bem-vindo de volta", "Fale à vontade. Nós escrevemos."},
                           {"Welcome back", "Speak freely. We'll write it down."},
                           {"Hola de nuevo", "Habla con libertad. Nosotros lo escribimos."}}}};
Screen const help_screen{"help",
                         ".help-modal-title",
                         ".help-modal .shortcut-desc",
                         {{{"Atalho de teclado", "Pressione a combinação de teclas para começar"},
                           {"Keyboard Shortcut", "Press the key combination to start"},
                           {"Atajo de teclado", "Pulsa la combinación de teclas para empezar"}}}};

// The views reached from the sidebar, each settings tab its own.
struct View {
    char const* nav;
    char const* tab;  // the settings tab, or null
    Screen screen;
};

std::array<View, 6> const views{{
    {"styles",
     nullptr,
     {"styles",
      "#view-styles .sm-tab-title",
      "#view-styles .sm-tab-desc",
      {{{"Estilos", "Escolha como seu ditado soa em cada tipo de aplicativo."},
        {"Styles", "Choose how your dictation sounds in each type of app."},
        {"Estilos", "Elige cómo suena tu dictado en cada tipo de aplicación."}}}}},
    {"dictionary",
     nullptr,
     {"dictionary",
      "#view-dictionary .dict-title",
      "#view-dictionary .dict-desc",
      {{{"Dicionário", "Palavras personalizadas e correções aplicadas durante o ditado."},
        {"Dictionary", "Custom words and corrections applied during dictation."},
        {"Diccionario", "Palabras personalizadas y correcciones que se aplican al dictar."}}}}},
    {"settings",
     "general",
     {"settings-general",
      "#settings-tab-content .sm-tab-title",
      "#settings-tab-content .sm-tab-desc",
      {{{"Geral", "Defina como sua voz vira texto."},
        {"General", "Set up how your voice becomes text."},
        {"General", "Configura cómo tu voz se convierte en texto."}}}}},
    {"settings",
     "system",
     {"settings-system",
      "#settings-tab-content .sm-tab-title",
      "#settings-tab-content .sm-tab-desc",
      {{{"Sistema", "Controle como o Parlavo se comporta no seu sistema."},
        {"System", "Control how Parlavo behaves on your system."},
        {"Sistema", "Controla cómo se comporta Parlavo en tu sistema."}}}}},
    {"settings",
     "vibe-coding",
     {"settings-vibe-coding",
      "#settings-tab-content .sm-tab-title",
      "#settings-tab-content .sm-tab-desc",
      {{{"Vibe Coding", "Recursos de ditado feitos para editores de código e assistentes de IA."},
        {"Vibe Coding", "Dictation features designed for code editors and AI assistants."},
        {"Vibe Coding", "Funciones de dictado pensadas para editores de código y asistentes de IA."}}}}},
    {"settings",
     "account",
     {"settings-account",
      "#settings-tab-content .sm-tab-title",
      "#settings-tab-content .sm-tab-desc",
      {{{"Conta", "Gerencie os dados da sua conta."},
        {"Account", "Manage your account details."},
        {"Cuenta", "Gestiona los datos de tu cuenta."}}}}},
}};

std::string quoted(std::string const& text) { return json(text).dump(); }

// The whole application in the real shell with the program's own pages, over fakes of the
// desktop facilities and loopback stand-ins for the outside services. The machine has no
// microphone, so a new user's onboarding starts at its first step; the system speaks
// Brazilian Portuguese.
class MainWindowPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        m_auth.add_user(user_email, user_password);
        m_api.set_profile({{"email", user_email}, {"first_name", "Ana"}, {"last_name", "Souza"}});
        m_geometry->set_monitors({platform::Monitor{.name = "screen", .width = 1920, .height = 1080}});

        auto const context = shell::build_application_context();
        auto created_shell = shell::gtk::GtkShell::create(context, m_system_handler);
        ASSERT_OK(created_shell);
        m_shell = std::move(*created_shell);
        // The overlay as the installed program shows it on this display, without GL.
        m_shell->set_gl_renderer_helper_for_testing(PARLAVO_GL_RENDERER_HELPER, 30s);
        auto created = app::Application::create(parts(), *m_shell, m_trays, options());
        ASSERT_OK(created);
        m_application = std::move(*created);
        ASSERT_OK(m_application->setup(context));
    }

    void TearDown() override
    {
        if (m_application)
            m_application->shutdown();
        m_application.reset();
        m_shell.reset();
        analytics::uninstall_for_testing();
    }

    app::PlatformParts parts()
    {
        return app::PlatformParts{
            .token_store = std::make_shared<FakeTokenStore>(),
            .microphone = std::make_shared<FakeAudioHost>(),
            .media_players = std::make_shared<FakeMediaPlayers>(),
            .chimes = std::make_shared<FakeAudioOutput>(),
            .volume = std::make_shared<FakeEndpointVolumeHost>(),
            .geometry = m_geometry,
            .foreground = std::make_shared<FakeForegroundWindows>(),
            .keyboard = std::make_shared<FakeKeyboard>(),
            .clipboard = std::make_shared<FakeClipboard>(),
            .accessibility = std::make_shared<FakeAccessibility>(),
            .shortcuts = std::make_shared<FakeGlobalShortcuts>(),
            .launch_at_login = std::make_shared<FakeLaunchAtLogin>(),
            .system_handler = m_system_handler,
        };
    }

    app::ApplicationOptions options()
    {
        app::ApplicationOptions result{.data_dir = m_dir.path(), .timings = {}, .endpoints = {}};
        result.endpoints.api_base = m_api.base_url();
        result.endpoints.health = m_api.base_url() + "/health";
        // No dictation runs here: nobody listens on this port.
        result.endpoints.speech_service = "ws://127.0.0.1:9/transcribe-websocket";
        result.endpoints.hosted_auth = {.base_url = m_auth.base_url(),
                                        .anon_key = m_auth.anon_key(),
                                        .request_timeout = 5s};
        result.endpoints.analytics = {.base_url = m_analytics.base_url(), .project_key = "key"};
        return result;
    }

    GtkWindow* window(char const* label) { return m_shell->gtk_window_for_testing(label); }
    WebKitWebView* page() { return web_view_of(window("main")); }

    void run(std::string const& body) { ASSERT_OK(run_in_page(page(), body)); }

    // Clicks the element as the user's pointer would, as soon as it is on screen: found and
    // clicked in one turn of the page, which redraws views while their data arrives.
    void click(std::string const& selector)
    {
        auto clicked = run_in_page(page(),
                                   "const end = Date.now() + 45000; while (Date.now() < end) {"
                                   " const e = document.querySelector("
                                       + quoted(selector)
                                       + ");"
                                         " if (e && e.getClientRects().length > 0) { e.click(); return true; }"
                                         " await new Promise((r) => setTimeout(r, 50)); }"
                                         "return false;",
                                   std::chrono::seconds(60));
        ASSERT_OK(clicked);
        ASSERT_EQ(*clicked, true) << selector << " never showed";
    }

    // Waits for `screen`'s texts in `language` on screen, then keeps what the window shows.
    void expect_screen(Screen const& screen, std::size_t language, GtkWindow* shown = nullptr)
    {
        SCOPED_TRACE(screen.name);
        auto const read = "const text = (selector) => { const e = document.querySelector(selector);"
                          " return e && e.getClientRects().length > 0 ? e.textContent.trim() : null; };"
                          "return [text("
                          + quoted(screen.heading) + "), text(" + quoted(screen.line) + ")];";
        json const expected = {screen.texts[language][0], screen.texts[language][1]};
        json seen;
        pump_until(
            [&] {
                auto texts = run_in_page(page(), read);
                seen = texts.has_value() ? *texts : json(texts.error().to_string());
                return seen == expected;
            },
            15s);
        EXPECT_EQ(seen, expected);
        save(screen.name, language, shown ? shown : window("main"));
    }

    // Lets running transitions end and the page draw its frames before the picture is taken.
    void save(char const* name, std::size_t language, GtkWindow* shown)
    {
        pump_for(800ms);
        EXPECT_OK(
            run_in_page(web_view_of(shown), "for (let i = 0; i < 3; ++i) await new Promise(requestAnimationFrame);"));
        pump_for(300ms);
        auto const file = std::string(languages[language]) + "-" + name + ".png";
        EXPECT_TRUE(std::filesystem::exists(save_screenshot(shown, file.c_str()))) << file;
    }

    void sign_in()
    {
        run("const field = (id, value) => { const input = document.getElementById(id); input.focus();"
            " input.value = value; input.dispatchEvent(new Event('input', { bubbles: true })); };"
            "field('login-email', "
            + quoted(user_email) + ");" + "field('login-password', " + quoted(user_password) + ");");
        click("#login-submit");
    }

    // The wizard as a user without a microphone goes through it: languages, then the microphone
    // step left for later.
    void finish_onboarding()
    {
        click("#onboarding-next");
        click("#perm-mic-skip");
        EXPECT_TRUE(
            page_until(page(), "getComputedStyle(document.getElementById('onboarding-overlay')).display === 'none'"));
    }

    void open(View const& view)
    {
        click(std::string(".nav-btn[data-view=\"") + view.nav + "\"]");
        if (view.tab)
            click(std::string(".settings-tab[data-stab=\"") + view.tab + "\"]");
    }

    // The settings view's language control, as the user changes it.
    void change_language(std::size_t language)
    {
        open(views[2]);
        ASSERT_TRUE(page_until(page(), "document.getElementById('sm-app-language') !== null"));
        run(std::string("const select = document.getElementById('sm-app-language'); select.value = ")
            + quoted(languages[language]) + "; select.dispatchEvent(new Event('change', { bubbles: true }));");
    }

    // Set before any thread of the test starts.
    ScopedEnv m_lc_all{"LC_ALL", nullptr};
    ScopedEnv m_lc_messages{"LC_MESSAGES", nullptr};
    ScopedEnv m_language_list{"LANGUAGE", nullptr};
    ScopedEnv m_lang{"LANG", "pt_BR.UTF-8"};
    FakeAuthServer m_auth;
    FakeApiServer m_api;
    FakeAnalyticsServer m_analytics;
    TempDir m_dir;
    FakeTray m_trays;
    std::shared_ptr<FakeDesktopGeometry> m_geometry = std::make_shared<FakeDesktopGeometry>();
    std::shared_ptr<FakeSystemHandler> m_system_handler = std::make_shared<FakeSystemHandler>();
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<app::Application> m_application;
};

// A first start: the window comes up on the sign-in screen, a sign-in through the page leads
// through onboarding to the home view. Then every view in each language, the language changed
// with the settings view's control; between languages the user signs out from the account tab
// and in again, with the onboarding record cleared so its first step shows in the new language.
TEST_F(MainWindowPages, SignInLeadsHomeAndEveryViewShowsInEachLanguage)
{
    GtkWindow* main = window("main");
    ASSERT_TRUE(pump_until([&] { return mapped(main); }, 30s)) << "the main window never showed";
    GtkWindow* overlay = window("recording-overlay");
    ASSERT_NE(overlay, nullptr);

    for (std::size_t language = 0; language < languages.size(); ++language) {
        SCOPED_TRACE(languages[language]);
        if (language > 0) {
            change_language(language);
            expect_screen(views[2].screen, language);
            run("const ipc = window.__PARLAVO_IPC__; const record = await ipc.invoke('get_settings');"
                "await ipc.invoke('save_settings', { settings: { ...record, onboarding_completed: false } });");
            open(views[5]);
            click("#acct-signout");
        }
        expect_screen(sign_in_screen, language);
        EXPECT_EQ(*run_in_page(page(), "return getComputedStyle(document.getElementById('app')).display;"), "none");

        sign_in();
        expect_screen(onboarding_screen, language);
        finish_onboarding();
        expect_screen(home_screen, language);
        EXPECT_EQ(*run_in_page(page(), "return document.querySelector('#login-screen').style.display;"), "none");

        for (auto const& view : views) {
            open(view);
            expect_screen(view.screen, language);
        }

        click("#help-btn");
        click(".help-popover-item[data-action=\"shortcuts\"]");
        expect_screen(help_screen, language);
        click("#help-modal-close");

        // The pipeline's way: placed above the task bar, shown, told the state.
        ASSERT_OK(m_shell->window_set_position("recording-overlay", {891, 1000}));
        ASSERT_OK(m_shell->show_window("recording-overlay"));
        ASSERT_OK(m_shell->emit_event_to("recording-overlay", "pipeline-state-changed", "Recording"));
        ASSERT_TRUE(pump_until([&] { return mapped(overlay); }));
        EXPECT_TRUE(page_until(web_view_of(overlay),
                               "document.getElementById('waveform-container').classList.contains('active')"));
        // A voice's levels keep arriving while the picture is taken, as the recording sends them.
        struct LevelFeed {
            shell::gtk::GtkShell* shell;
            int tick = 0;
        } feed{m_shell.get()};
        guint const levels = g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                auto& fed = *static_cast<LevelFeed*>(data);
                auto const rms = 0.003 + 0.002 * (fed.tick++ % 4);
                (void)fed.shell->emit_event_to("recording-overlay", "audio-level", json{{"rms", rms}, {"peak", 0.012}});
                return G_SOURCE_CONTINUE;
            },
            &feed);
        save("overlay", language, overlay);
        g_source_remove(levels);
        ASSERT_OK(m_shell->emit_event_to("recording-overlay", "pipeline-state-changed", "Idle"));
        ASSERT_OK(m_shell->window_hide("recording-overlay"));
    }
    EXPECT_TRUE(m_auth.violations().empty());
}

}
}
