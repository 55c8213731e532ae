// The sign-in screen's content. Every text carries its text path in a data attribute so
// that a language change re-fills it; the screen's code changes those paths when a mode or
// a busy state changes, which keeps texts and state in step across language changes.

import { translate } from '../../i18n/translate.js';
import { escape_html } from '../../lib/escape.js';

const WORDMARK = `<svg class="login-wordmark" width="160" height="44" viewBox="0 0 130 36" role="img" aria-label="Parlavo">
  <circle cx="14" cy="18" r="9" fill="#F97316"/>
  <text x="30" y="25" font-family="EB Garamond, Georgia, serif" font-size="24" fill="#050505">parlavo</text>
</svg>`;

const GOOGLE_MARK = `<svg class="login-google-mark" width="18" height="18" viewBox="0 0 48 48" aria-hidden="true">
  <path fill="#EA4335" d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.3l7.9 6.1C12.5 13.6 17.8 9.5 24 9.5z"/>
  <path fill="#4285F4" d="M46.5 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.7c-.6 3-2.3 5.5-4.8 7.2l7.7 6c4.5-4.2 6.9-10.3 6.9-17.7z"/>
  <path fill="#FBBC05" d="M10.6 28.6A14.5 14.5 0 0 1 9.5 24c0-1.6.3-3.2.8-4.6l-7.9-6.1A24 24 0 0 0 0 24c0 3.9.9 7.5 2.6 10.7l8-6.1z"/>
  <path fill="#34A853" d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.7-6c-2.2 1.5-5 2.3-8.2 2.3-6.2 0-11.5-4.2-13.4-9.8l-8 6.1C6.6 42.6 14.6 48 24 48z"/>
</svg>`;

const MAIL_ICON = `<svg class="login-confirmation-icon" width="40" height="40" viewBox="0 0 40 40" fill="none" stroke="currentColor" stroke-width="1.6" aria-hidden="true">
  <rect x="5" y="9" width="30" height="22" rx="4"/><path d="m6 11 14 11 14-11"/>
</svg>`;

const KEY_ICON = `<svg class="login-confirmation-icon" width="40" height="40" viewBox="0 0 40 40" fill="none" stroke="currentColor" stroke-width="1.6" aria-hidden="true">
  <circle cx="14" cy="20" r="6"/><path d="M20 20h15M30 20v5M35 20v4"/>
</svg>`;

// Static text with its path: `<tag data-i18n="path">text</tag>`.
function t(path) {
  return `data-i18n="${path}">${escape_html(translate(path))}`;
}

function placeholder(path) {
  return `data-i18n-placeholder="${path}" placeholder="${escape_html(translate(path))}"`;
}

export function sign_in_markup() {
  return `<div class="login-column">
  ${WORDMARK}
  <h1 class="login-title" ${t('login.title')}</h1>
  <p class="login-desc" ${t('login.desc')}</p>
  <div id="login-form-container">
    <button id="login-google-btn" class="login-google-btn" type="button">${GOOGLE_MARK}<span ${t('login.google')}</span></button>
    <div class="login-divider"><span ${t('login.or')}</span></div>
    <form id="login-form" autocomplete="on">
      <input id="login-email" type="email" required autocomplete="email" ${placeholder('login.email_placeholder')} />
      <input id="login-password" type="password" required autocomplete="current-password" ${placeholder('login.password_placeholder')} />
      <div id="login-error" class="login-error"></div>
      <button id="login-submit" class="btn btn-primary login-submit" type="submit" ${t('login.sign_in')}</button>
    </form>
    <button id="login-forgot-btn" class="btn-text login-link" type="button" ${t('login.forgot_password')}</button>
    <p class="login-toggle"><span id="login-toggle-text" ${t('login.no_account')}</span>
      <button id="login-toggle-btn" class="btn-text login-link" type="button" ${t('login.create_account')}</button></p>
  </div>
  <div id="login-forgot" class="login-confirmation">
    ${KEY_ICON}
    <h2 class="login-confirmation-title" ${t('login.forgot_title')}</h2>
    <p class="login-confirmation-desc" ${t('login.forgot_desc')}</p>
    <form id="login-forgot-form">
      <input id="login-forgot-email" type="email" required autocomplete="email" ${placeholder('login.email_placeholder')} />
      <div id="login-forgot-error" class="login-error"></div>
      <button id="login-forgot-submit" class="btn btn-primary login-submit" type="submit" ${t('login.send_reset_link')}</button>
    </form>
    <button id="login-forgot-back" class="btn-text login-link" type="button" ${t('login.back_to_sign_in')}</button>
  </div>
  <div id="login-reset-sent" class="login-confirmation">
    ${MAIL_ICON}
    <h2 class="login-confirmation-title" ${t('login.reset_sent_title')}</h2>
    <p class="login-confirmation-desc">We sent a reset link to <strong id="login-reset-sent-email"></strong>. Click it to set a new password.</p>
    <button id="login-reset-sent-back" class="btn btn-sm" type="button" ${t('login.back_to_sign_in')}</button>
  </div>
  <div id="login-confirmation" class="login-confirmation">
    ${MAIL_ICON}
    <h2 class="login-confirmation-title" ${t('login.check_email_title')}</h2>
    <p class="login-confirmation-desc">We sent a confirmation link to <strong id="login-confirmation-email"></strong>. Click it to activate your account.</p>
    <button id="login-back-btn" class="btn btn-sm" type="button" ${t('login.back_to_sign_in')}</button>
  </div>
</div>`;
}
