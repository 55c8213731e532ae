// The onboarding wizard: a new user's dictation languages and microphone access, written
// into the settings record when it ends. Each signed-in initialisation starts a new run; the
// wizard's buttons always act on the run in progress only.

import { invoke } from '../bridge.js';
import { translate, translate_markup } from '../i18n/translate.js';
import {
  CHIP_FLAGS,
  ONBOARDING_STEPS,
  finished_settings,
  first_pending_step,
  initial_languages,
  permission_step_position,
  toggle_language,
} from '../lib/onboarding_steps.js';
import { DICTATION_LANGUAGES } from '../lib/settings_data.js';
import { current_platform, on_signed_out, register_hooks } from './frame.js';
import { hold_focus } from './modal_focus.js';
import { change_stored_settings } from './view_settings.js';
import './onboarding.css';

const POLL_MS = 2000;
const ADVANCE_AFTER_GRANT_MS = 800;

const MIC_ICON = `<svg class="ob-intro-icon" width="48" height="48" viewBox="0 0 48 48" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true">
  <rect x="18" y="6" width="12" height="22" rx="6"/><path d="M11 23a13 13 0 0 0 26 0M24 36v6M18 42h12"/>
</svg>`;

const CHECK_ICON = `<svg class="ob-perm-check-icon" width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
  <circle cx="12" cy="12" r="12" fill="#dcf3e4"/><path d="m7 12.5 3.2 3.2L17 9" fill="none" stroke="#38A169" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>
</svg>`;

const $ = (id) => document.getElementById(id);

let active_run = null;
let buttons_bound = false;
let release_focus = null;

// The wizard is modal: while it is shown, focus stays in it.
export function show_onboarding_overlay() {
  $('onboarding-overlay').style.display = 'flex';
  release_focus ??= hold_focus($('onboarding-overlay').querySelector('.ob-modal'), {
    initial: $('onboarding-body').querySelector('button'),
  });
}

function hide_onboarding_overlay() {
  $('onboarding-overlay').style.display = 'none';
  release_focus?.();
  release_focus = null;
}

function granted_message() {
  return `<div class="ob-perm-granted-msg">${CHECK_ICON}<span>${translate_markup('onboarding.perm_mic_granted')}</span></div>`;
}

class OnboardingRun {
  constructor({ steps, chosen, permissions }) {
    this.steps = steps;
    this.index = 0;
    this.chosen = chosen;
    this.permissions = permissions;
    this.poll_timer = null;
  }

  current_step() {
    return this.steps[this.index];
  }

  stop_polling() {
    if (this.poll_timer !== null) clearInterval(this.poll_timer);
    this.poll_timer = null;
  }

  start_polling() {
    this.stop_polling();
    this.poll_timer = setInterval(async () => {
      let present;
      try {
        present = await invoke('check_microphone_permission');
      } catch {
        return;
      }
      if (present !== true) return;
      this.stop_polling();
      this.permissions.microphone = true;
      await this.on_microphone_granted();
    }, POLL_MS);
  }

  render() {
    this.stop_polling();
    const dots = $('onboarding-dots');
    dots.innerHTML = this.steps.map((_, i) => `<span class="ob-dot${i === this.index ? ' active' : ''}"></span>`).join('');
    $('onboarding-prev').style.visibility = this.index === 0 ? 'hidden' : 'visible';
    const next = $('onboarding-next');
    next.textContent = translate('onboarding.continue');
    next.classList.add('btn-primary');
    next.style.display = this.current_step().startsWith('perm_') ? 'none' : '';
    if (this.current_step() === 'welcome_language') this.render_languages();
    else this.render_microphone();
  }

  render_languages() {
    const chips = DICTATION_LANGUAGES.map(
      ({ code, name_key }) =>
        `<button type="button" class="ob-lang-chip${this.chosen.includes(code) ? ' active' : ''}" data-lang="${code}">` +
        `<span class="ob-lang-flag">${CHIP_FLAGS[code]}</span><span class="ob-lang-name">${translate_markup(name_key)}</span></button>`,
    ).join('');
    $('onboarding-body').innerHTML = `<div class="ob-intro">${MIC_ICON}
  <h2 class="ob-intro-title">${translate_markup('onboarding.welcome_title')}</h2>
  <p class="ob-intro-desc">${translate_markup('onboarding.welcome_desc')}</p>
  <div class="ob-lang-chips">${chips}</div>
</div>`;
    for (const chip of $('onboarding-body').querySelectorAll('.ob-lang-chip')) {
      chip.addEventListener('click', () => {
        this.chosen = toggle_language(this.chosen, chip.dataset.lang);
        chip.classList.toggle('active', this.chosen.includes(chip.dataset.lang));
      });
    }
  }

  render_microphone() {
    const microphone = this.permissions.microphone === true;
    const position = permission_step_position(this.steps, 'perm_microphone');
    const grant = microphone
      ? granted_message()
      : `<button type="button" id="perm-mic-grant" class="btn btn-primary ob-perm-grant-btn">${translate_markup('onboarding.perm_mic_btn')}</button>`;
    $('onboarding-body').innerHTML = `<div class="ob-perm-step ob-slide-in">
  <div class="ob-perm-step-header">
    <div class="ob-cat-step-label">${translate_markup('onboarding.perm_step_label', position)}</div>
    <h2 class="ob-cat-title">${translate_markup('onboarding.perm_mic_title')}</h2>
    <p class="ob-cat-desc">${translate_markup('onboarding.perm_mic_desc')}</p>
  </div>
  <div class="ob-perm-step-body">
    <div id="perm-mic-status" class="ob-perm-grant-area">${grant}</div>
    <p class="ob-perm-help">${translate_markup('onboarding.perm_mic_help_other')}</p>
  </div>
  <div class="ob-perm-actions">
    <button type="button" id="perm-mic-continue" class="btn btn-primary ob-perm-continue-btn${microphone ? ' pulse' : ''}">${translate_markup('onboarding.perm_continue')}</button>
    <button type="button" id="perm-mic-skip" class="ob-perm-skip-link">${translate_markup('onboarding.perm_skip')}</button>
  </div>
</div>`;
    $('perm-mic-grant')?.addEventListener('click', () => this.request_microphone());
    $('perm-mic-continue').addEventListener('click', () => this.advance());
    $('perm-mic-skip').addEventListener('click', () => this.finish());
    if (!microphone) this.start_polling();
  }

  async request_microphone() {
    const button = $('perm-mic-grant');
    button.disabled = true;
    button.textContent = '...';
    let granted;
    try {
      granted = await invoke('request_microphone_permission');
    } catch {
      button.disabled = false;
      button.textContent = translate('onboarding.perm_mic_btn');
      return;
    }
    if (granted === true) {
      this.stop_polling();
      this.permissions.microphone = true;
      await this.on_microphone_granted();
      return;
    }
    try {
      await invoke('open_microphone_settings');
    } catch {
      // The user can still open the settings by hand; polling notices the grant either way.
    }
    this.start_polling();
    button.disabled = false;
    button.textContent = translate('onboarding.perm_mic_btn');
  }

  async on_microphone_granted() {
    try {
      await invoke('reinit_audio');
    } catch (error) {
      console.warn('reinit_audio after mic granted:', error);
    }
    const status = $('perm-mic-status');
    if (status) status.innerHTML = granted_message();
    $('perm-mic-continue')?.classList.add('pulse');
    setTimeout(() => this.advance(), ADVANCE_AFTER_GRANT_MS);
  }

  back() {
    if (this.index === 0) return;
    this.index -= 1;
    this.render();
  }

  async advance() {
    if (this.current_step() === 'welcome_language') {
      const languages = [...this.chosen];
      const saved = await change_stored_settings((settings) => {
        settings.languages = languages;
      });
      if (!saved) console.warn('Failed to save languages incrementally: the settings were not saved');
    }
    if (this.index >= this.steps.length - 1) {
      await this.finish();
      return;
    }
    this.index += 1;
    this.render();
  }

  async finish() {
    this.stop_polling();
    const { chosen, permissions } = this;
    const saved = await change_stored_settings((settings) => {
      Object.assign(settings, finished_settings(settings, chosen, permissions));
    });
    if (!saved) console.error('Failed to save onboarding: the settings were not saved');
    hide_onboarding_overlay();
    const banner = $('onboarding-banner');
    if (banner) banner.style.display = 'none';
  }
}

// The footer and corner buttons are bound once and act on whichever run is in progress.
function bind_wizard_buttons() {
  if (buttons_bound) return;
  buttons_bound = true;
  $('onboarding-next').addEventListener('click', () => active_run?.advance());
  $('onboarding-prev').addEventListener('click', () => active_run?.back());
  $('onboarding-skip').addEventListener('click', () => active_run?.finish());
}

async function permission_status() {
  try {
    return await invoke('get_permission_status');
  } catch {
    let platform = null;
    try {
      platform = await current_platform();
    } catch {
      // Unknown platform: the fallback only needs the microphone flag.
    }
    return { microphone: false, accessibility: true, input_monitoring: true, platform };
  }
}

export async function start_onboarding() {
  const overlay = $('onboarding-overlay');
  if (!overlay) return;
  let settings;
  try {
    settings = await invoke('get_settings');
  } catch {
    return;
  }
  if (settings.onboarding_completed === true) {
    hide_onboarding_overlay();
    return;
  }
  const banner = $('onboarding-banner');
  if (banner) banner.style.display = '';
  let locale = 'en';
  try {
    locale = await invoke('get_system_locale');
  } catch {
    // English then.
  }
  try {
    await current_platform();
  } catch {
    // Every platform but macOS takes the same steps.
  }
  const run = new OnboardingRun({
    steps: [...ONBOARDING_STEPS],
    chosen: initial_languages(settings.languages, locale),
    permissions: await permission_status(),
  });
  run.index = first_pending_step(run.steps, run.permissions);
  if (active_run) active_run.stop_polling();
  active_run = run;
  bind_wizard_buttons();
  if (run.index === run.steps.length) {
    await run.finish();
    return;
  }
  run.render();
  show_onboarding_overlay();
}

register_hooks({ start_onboarding });
// Signed out, the wizard neither shows nor asks for the microphone.
on_signed_out(() => {
  active_run?.stop_polling();
  active_run = null;
  if ($('onboarding-overlay')) hide_onboarding_overlay();
});

