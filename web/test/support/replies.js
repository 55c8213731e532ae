// Replies of a signed-in or signed-out main window's native side, for tests to adjust.
export function settings_record(overrides = {}) {
  return {
    hotkey: 'CmdOrCtrl+Shift+Space',
    languages: ['en'],
    llm_enabled: true,
    styles_config: {},
    vibe_coding: {},
    system_settings: {},
    onboarding_completed: true,
    // A user who went through the permissions step already: the home view's check then
    // leaves the record alone instead of saving it at start-up.
    permissions_setup_completed: true,
    incremental_injection: false,
    custom_vocabulary: [],
    dictionary: [],
    custom_instructions: '',
    disable_audio_processing: false,
    app_language: 'en',
    tutorial_completed: true,
    single_speaker_mode: false,
    access_token: '',
    refresh_token: '',
    ...overrides,
  };
}

export function main_window_replies({ signed_in = true, settings = {}, ...overrides } = {}) {
  const auth = { is_signed_in: signed_in, email: signed_in ? 'ana@example.com' : null, onboarding_completed: true };
  return {
    get_platform: { value: 'linux' },
    'plugin:app|version': { value: '0.1.47' },
    get_settings: { value: settings_record(settings) },
    sync_settings: { value: settings_record(settings) },
    save_settings: { value: null },
    get_system_locale: { value: 'en-US' },
    validate_session: { value: auth },
    get_auth_state: { value: auth },
    get_usage: { value: { usage: { dictation_count: 0, words_dictated: 0 } } },
    get_history: { value: { entries: [] } },
    get_permission_status: { value: { microphone: true, accessibility: true, input_monitoring: true, platform: 'linux' } },
    get_style_categories: { value: [] },
    get_pipeline_state: { value: 'Idle' },
    log_from_frontend: { value: null },
    track_event: { value: null },
    sign_out: { value: null },
    'plugin:updater|check': { value: null },
    ...overrides,
  };
}
