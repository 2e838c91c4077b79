// The window group: drag regions. A left-button press on an element marked
// with data-desk-drag-region moves the window (one click) or toggles its
// maximised state (two clicks), unless something clickable was hit first.
'use strict';
const ATTRIBUTE = 'data-desk-drag-region';
const CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
const CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];
const HtmlElement = window.HTMLElement;

function isClickable(element) {
  if (CLICKABLE_TAGS.includes(element.tagName)) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const tabIndex = element.getAttribute('tabindex');
  if (tabIndex !== null && tabIndex !== '-1') return true;
  return CLICKABLE_ROLES.includes(element.getAttribute('role'));
}

// Walks the composed path from the target upward. A value other than "false"
// and "deep" counts like an empty one: the region is the marked element itself.
function startsDrag(event) {
  for (const node of event.composedPath()) {
    if (!(node instanceof HtmlElement)) continue;
    const value = node.getAttribute(ATTRIBUTE);
    if (value === null) {
      if (isClickable(node)) return false;
      continue;
    }
    if (value === 'false') return false;
    if (value === 'deep') return true;
    return node === event.target;
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!startsDrag(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__DESK_INTERNALS__.invoke(command).catch((reason) => {
    console.warn('page bridge: ' + command + ' failed: ' + (typeof reason === 'string' ? reason : String(reason)));
  });
});
