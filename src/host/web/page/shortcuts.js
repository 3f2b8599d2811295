'use strict';
// The page's keyboard model: who a key press is for.
// - The browser's own keys are never taken: Tab and Shift+Tab move the focus, the function keys
//   (but F11, the player's fullscreen), and every key with Ctrl, Alt or Meta (but Ctrl+Q) are left
//   to the browser (reload, find, zoom, history ...).
// - A focused button takes Enter and Space as buttons do; a focused volume slider its arrows.
// - The picture (once clicked or focused), or no focus at all, passes the other keys to the show
//   as a PC keyboard; Esc and Ctrl+Q stop the show, the Pause key pauses it, as natively.
// - On the controls and the timeline the keys of a video player work: Space or K pause, F
//   fullscreen, M mute, Left/Right 5 s, J/L 10 s, the digits a tenth of the show each, Home/End;
//   I and O set the start and end of the range to save at the time now, Delete clears it.
var DemoShortcuts = (() => {
  const kPlayerKeys = {
    KeyK: {action: 'pause'}, Space: {action: 'pause'}, KeyF: {action: 'fullscreen'}, KeyM: {action: 'mute'},
    ArrowLeft: {action: 'step', seconds: -5}, ArrowRight: {action: 'step', seconds: 5},
    KeyJ: {action: 'step', seconds: -10}, KeyL: {action: 'step', seconds: 10},
    Home: {action: 'fraction', fraction: 0}, End: {action: 'fraction', fraction: 1},
    KeyI: {action: 'markStart'}, KeyO: {action: 'markEnd'}, Delete: {action: 'clearRange'}, Backspace: {action: 'clearRange'},
  };
  for (let d = 0; d <= 9; ++d) {
    kPlayerKeys[`Digit${d}`] = {action: 'fraction', fraction: d / 10};
    kPlayerKeys[`Numpad${d}`] = {action: 'fraction', fraction: d / 10};
  }

  // Where the focus is: 'show' (the picture, or nothing), 'button', 'slider' (the volume), 'control'.
  function focusKind(target) {
    if (!target || target === document.body || target === document.documentElement || target.id === 'stage') return 'show';
    if (target.tagName === 'BUTTON') return 'button';
    if (target.tagName === 'INPUT') return 'slider';
    return 'control';
  }

  // {to: 'browser'} | {to: 'show'} | {to: 'player', action, ...} for a keydown event.
  function route(event) {
    const kind = focusKind(event.target);
    const code = event.code;
    if (code === 'F11') return {to: 'player', action: 'fullscreen'};
    if (event.ctrlKey && !event.altKey && !event.metaKey && code === 'KeyQ') return {to: 'player', action: 'stop'};
    if (code === 'Tab' || /^F\d+$/.test(code) || event.ctrlKey || event.altKey || event.metaKey) return {to: 'browser'};
    if (code === 'Pause') return {to: 'player', action: 'pause'};
    // In fullscreen the browser takes Esc to leave it.
    if (code === 'Escape') return document.fullscreenElement ? {to: 'browser'} : {to: 'player', action: 'stop'};
    if (kind === 'show') return {to: 'show'};
    if (kind === 'button' && (code === 'Enter' || code === 'Space' || code === 'NumpadEnter')) return {to: 'browser'};
    if (kind === 'slider' && /^(Arrow|Home|End|Page)/.test(code)) return {to: 'browser'};
    const key = kPlayerKeys[code];
    return key && !event.shiftKey ? {to: 'player', ...key} : {to: 'browser'};
  }

  return {route};
})();
