#include "injection/injector.h"

#include <span>
#include <string_view>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "devlog/log.h"
#include "injection/field_reading.h"
#include "injection/paste_keys.h"
#include "text/debug_form.h"
#include "text/utf8.h"

namespace parlavo::injection {
namespace {

constexpr char const* injector_log_target = "parlavo_lib::injection::injector";
constexpr char const* accessibility_target = "parlavo_lib::injection::accessibility::windows";

using platform::Key;
using platform::KeyDirection;

// A modifier of the paste and the error texts of its two key events.
struct Modifier {
    Key key;
    std::string_view press_failure;
    std::string_view release_failure;
};

constexpr Modifier control{Key::Control, "Failed to press Ctrl: {}", "Failed to release Ctrl: {}"};
constexpr Modifier shift{Key::Shift, "Failed to press Shift: {}", "Failed to release Shift: {}"};
constexpr Modifier ctrl_v_modifiers[] = {control};
constexpr Modifier ctrl_shift_v_modifiers[] = {control, shift};

Result<void> send_key(platform::KeyboardSynthesizer& synthesizer, Key key, KeyDirection direction,
                      std::string_view failure)
{
    auto sent = synthesizer.send_key(key, direction);
    if (!sent.has_value())
        return make_error(AppError::injection(fmt::format(fmt::runtime(failure), sent.error())));
    return {};
}

std::size_t content_size(platform::ClipboardContent const& content)
{
    std::size_t size = 0;
    for (auto const& format : content.formats)
        size += format.data.size();
    return size;
}

}

Injector::Injector(platform::Clipboard& clipboard, platform::Keyboard& keyboard, platform::Accessibility& accessibility,
                   ActiveApp& active_app, Timings timings)
    : m_clipboard(clipboard)
    , m_keyboard(keyboard)
    , m_accessibility(accessibility)
    , m_active_app(active_app)
    , m_timings(timings)
    , m_sleep([](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); })
{
}

void Injector::set_sleep_for_testing(std::function<void(std::chrono::milliseconds)> sleep)
{
    m_sleep = std::move(sleep);
}

Result<void> Injector::inject_text(std::string const& text, std::optional<std::string> const& target)
{
    PLOG_INFO(injector_log_target, "inject_text: starting ({} chars, target={})", text::utf8_length(text),
              text::debug_optional(target));
    PLOG_INFO(injector_log_target, "[DIAG-10] inject_text entry: len={}, preview={}, bundle_id={}", text.size(),
              fmt::format("{:?}", text::utf8_prefix(text, 50)), text::debug_optional(target));

    // The field is read first: its text before the caret says whether the dictation needs a
    // space to stand apart, and shows afterwards whether an insertion that never answered
    // went in all the same.
    auto const pid = m_active_app.target_process_id();
    std::optional<platform::FocusedText> field;
    if (pid)
        field = m_accessibility.focused_text_with_caret();
    std::string joined = text;
    if (auto const before_caret = field ? text_before_caret(*field) : std::nullopt;
        before_caret && needs_separating_space(*before_caret, text)) {
        PLOG_INFO(injector_log_target,
                  "inject_text: a space separates the text from the field's text before the caret");
        joined.insert(0, 1, ' ');
    }

    auto const inserted = insert_via_accessibility(joined, pid, field);
    if (inserted == AccessibilityOutcome::Inserted)
        return {};
    // A field that refused the text may not be the one that was read (the focus can sit in
    // another program's field): only a failed insertion pastes what was prepared for it.
    auto const& pasted_text = inserted == AccessibilityOutcome::Failed ? joined : text;

    auto saved = save_clipboard();
    if (auto written = m_clipboard.write_text(pasted_text); !written.has_value())
        return make_error(AppError::injection(fmt::format("Failed to write to clipboard: {}", written.error())));
    auto pasted = paste(pasted_text, target);
    // From here the clipboard holds the dictated text; it goes back to the user's content
    // whether or not the paste worked. A failed restore leaves the text, which is all we can do.
    (void)m_clipboard.restore(std::move(saved));
    RETURN_IF_ERROR(pasted);
    PLOG_INFO(injector_log_target, "inject_text: clipboard restored, injection complete");
    return {};
}

Injector::AccessibilityOutcome Injector::insert_via_accessibility(std::string const& text,
                                                                  std::optional<std::int64_t> pid,
                                                                  std::optional<platform::FocusedText> const& field)
{
    // The focused element must belong to the target window's process: otherwise the text
    // could land in whatever took the focus meanwhile, a notification or our own overlay.
    if (!pid) {
        PLOG_DEBUG(accessibility_target, "No target window process to match the focused element against, "
                                         "falling back to clipboard");
        PLOG_INFO(injector_log_target, "inject_text: UIAutomation not supported, falling back to clipboard paste");
        return AccessibilityOutcome::Unsupported;
    }
    auto const outcome = m_accessibility.insert_at_caret(text, *pid);
    if (std::holds_alternative<platform::AccessibilityInserted>(outcome)) {
        PLOG_INFO(accessibility_target, "inject_text_via_accessibility: successfully injected {} chars at the caret",
                  text::utf8_length(text));
        PLOG_INFO(injector_log_target, "inject_text: Windows UIAutomation succeeded, skipping clipboard paste");
        return AccessibilityOutcome::Inserted;
    }
    if (auto const* failed = std::get_if<platform::AccessibilityFailed>(&outcome)) {
        // A field that took the text but answered too late (the helper overran its limit and
        // was replaced) must not get it a second time from the paste: it is read again, by the
        // fresh helper if need be.
        if (holds_insertion(field, text, m_accessibility.focused_text_with_caret())) {
            PLOG_WARN(injector_log_target,
                      "inject_text: UIAutomation error: {}, but the field holds the text, "
                      "skipping clipboard paste",
                      failed->text);
            return AccessibilityOutcome::Inserted;
        }
        PLOG_WARN(injector_log_target, "inject_text: UIAutomation error: {}, falling back to clipboard paste",
                  failed->text);
        return AccessibilityOutcome::Failed;
    }
    PLOG_DEBUG(accessibility_target,
               "Focused element is not an editable text of the target, falling back to clipboard");
    PLOG_INFO(injector_log_target, "inject_text: UIAutomation not supported, falling back to clipboard paste");
    return AccessibilityOutcome::Unsupported;
}

platform::ClipboardContent Injector::save_clipboard()
{
    // A clipboard that cannot be read is saved as empty, and emptied at the end.
    auto saved = m_clipboard.save();
    if (!saved.has_value())
        PLOG_WARN(injector_log_target, "Clipboard could not be saved: {}", saved.error());
    auto content = saved.has_value() ? std::move(*saved) : platform::ClipboardContent{};
    PLOG_INFO(injector_log_target, "[DIAG-12] clipboard saved: len={}", content_size(content));
    return content;
}

Result<void> Injector::paste(std::string const& text, std::optional<std::string> const& target)
{
    m_sleep(m_timings.clipboard_settle);
    auto const readback = m_clipboard.read_text().value_or(std::string());
    bool const matches = readback == text;
    PLOG_INFO(injector_log_target, "[DIAG-13] clipboard readback: matches={}, wrote_len={}, read_len={}", matches,
              text.size(), readback.size());
    if (!matches)
        PLOG_WARN(injector_log_target, "[DIAG-13] CLIPBOARD MISMATCH! wrote != readback");

    auto frontmost = m_active_app.get_frontmost_app(TargetCapture::DoNotRecord);
    PLOG_INFO(injector_log_target, "[DIAG-14] pre-CmdV: frontmost={}, target={}", text::debug_optional(frontmost),
              text::debug_optional(target));
    if (frontmost && target && frontmost != target) {
        PLOG_WARN(injector_log_target, "[DIAG-14] FOCUS MISMATCH before paste! re-activating {}", *target);
        m_active_app.reactivate_target_window();
    }

    RETURN_IF_ERROR(press_paste_keys());
    PLOG_INFO(injector_log_target, "inject_text: paste simulated, waiting for target app to process");
    frontmost = m_active_app.get_frontmost_app(TargetCapture::DoNotRecord);
    PLOG_INFO(injector_log_target, "[DIAG-15] post-CmdV: frontmost={}, target={}", text::debug_optional(frontmost),
              text::debug_optional(target));

    m_sleep(m_timings.paste_settle);
    auto const after_paste = m_clipboard.read_text().value_or(std::string());
    PLOG_INFO(injector_log_target, "[DIAG-16] post-paste clipboard: len={}, matches_injected={}", after_paste.size(),
              after_paste == text);

    if (target) {
        frontmost = m_active_app.get_frontmost_app(TargetCapture::DoNotRecord);
        if (frontmost != target) {
            PLOG_WARN(injector_log_target,
                      "[DIAG-FOCUS] Focus lost after paste! frontmost={}, target={}, re-activating",
                      text::debug_optional(frontmost), *target);
            m_active_app.reactivate_target_window();
            m_sleep(m_timings.after_late_reactivation);
        }
    }
    return {};
}

Result<void> Injector::press_paste_keys()
{
    auto created = m_keyboard.create_synthesizer();
    if (!created.has_value())
        return make_error(AppError::injection(fmt::format("Failed to initialise keyboard: {}", created.error())));
    auto synthesizer = std::move(*created);
    auto const keys = paste_keys_for(m_active_app.target_window_class());
    m_sleep(m_timings.before_keys);
    bool paste_sent = false;
    auto sent = send_paste_keys(*synthesizer, keys, paste_sent);
    // Dropping the synthesiser releases whatever a failed sequence left down, before the
    // caller gives the clipboard back.
    synthesizer.reset();
    // Once V went down the target may still be fetching the clipboard: it keeps the dictated
    // text for as long as after a complete paste, so the target never pastes the old content.
    if (!sent.has_value() && paste_sent)
        m_sleep(m_timings.paste_settle);
    return sent;
}

// Modifiers down, a pause, V down and up, modifiers up in reverse order. `paste_sent` turns
// true once V went down: from then on the target may be reading the clipboard.
Result<void> Injector::send_paste_keys(platform::KeyboardSynthesizer& synthesizer, PasteKeys keys, bool& paste_sent)
{
    std::span<Modifier const> modifiers = ctrl_v_modifiers;
    if (keys == PasteKeys::CtrlShiftV)
        modifiers = ctrl_shift_v_modifiers;
    for (auto const& modifier : modifiers)
        RETURN_IF_ERROR(send_key(synthesizer, modifier.key, KeyDirection::Press, modifier.press_failure));
    m_sleep(m_timings.modifier_hold);
    RETURN_IF_ERROR(send_key(synthesizer, Key::V, KeyDirection::Press, "Failed to press V: {}"));
    paste_sent = true;
    RETURN_IF_ERROR(send_key(synthesizer, Key::V, KeyDirection::Release, "Failed to release V: {}"));
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        RETURN_IF_ERROR(send_key(synthesizer, it->key, KeyDirection::Release, it->release_failure));
    return {};
}

}
