// Keyboard focus for the page's dialogs (the help dialogs, the dictionary's modal, the
// onboarding wizard). While one is open everything outside it is inert: Tab, a click and a
// screen reader's reading cursor reach only the dialog. Focus moves into it when it opens,
// Tab and Shift+Tab go round its controls, and focus returns to where it was when it closes.

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

function focusable_in(dialog) {
  return [...dialog.querySelectorAll(FOCUSABLE)].filter(
    (element) => !element.disabled && element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden',
  );
}

// Focuses `preferred` when given and shown, else the dialog's first control, else the dialog.
function focus_inside(dialog, preferred) {
  const target = preferred && focusable_in(dialog).includes(preferred) ? preferred : focusable_in(dialog)[0];
  if (target) {
    target.focus();
    return;
  }
  if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');
  dialog.focus();
}

// Holds focus in `dialog` until the returned function is called. `initial` is the control to
// focus first; `return_to` where focus goes back to, by default the control focused before.
export function hold_focus(dialog, { initial = null, return_to = document.activeElement } = {}) {
  const opener = return_to;
  const made_inert = [];
  for (let node = dialog; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.inert || sibling.tagName === 'SCRIPT') continue;
      sibling.inert = true;
      made_inert.push(sibling);
    }
  }
  const on_key = (event) => {
    if (event.key !== 'Tab') return;
    const items = focusable_in(dialog);
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const inside = dialog.contains(document.activeElement);
    if (event.shiftKey && (!inside || document.activeElement === first || document.activeElement === dialog)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
      event.preventDefault();
      first.focus();
    }
  };
  document.addEventListener('keydown', on_key);
  focus_inside(dialog, initial);

  let released = false;
  return () => {
    if (released) return;
    released = true;
    document.removeEventListener('keydown', on_key);
    for (const element of made_inert) element.inert = false;
    // Back to the control that opened the dialog, unless the user has moved on elsewhere.
    const active = document.activeElement;
    const stayed = active === null || active === document.body || dialog.contains(active) || !active.isConnected;
    if (stayed && opener instanceof HTMLElement && opener.isConnected && opener !== document.body) opener.focus();
  };
}
