'use strict';
// Key events as a PC keyboard reports them: KeyboardEvent.code names the physical key, which
// gives its set-1 scan code; the keypad's keys are marked (0x100), as their scan codes are shared
// with the cursor keys. The character is what the layout makes of the key (KeyboardEvent.key).
var DemoKeys = (() => {
  const row = (codes, first) => codes.map((code, i) => [code, first + i]);
  const scanCodes = new Map([
    ['Escape', 0x01],
    ...row(['Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7', 'Digit8', 'Digit9', 'Digit0',
            'Minus', 'Equal', 'Backspace', 'Tab'], 0x02),
    ...row(['KeyQ', 'KeyW', 'KeyE', 'KeyR', 'KeyT', 'KeyY', 'KeyU', 'KeyI', 'KeyO', 'KeyP',
            'BracketLeft', 'BracketRight', 'Enter'], 0x10),
    ...row(['KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyG', 'KeyH', 'KeyJ', 'KeyK', 'KeyL', 'Semicolon', 'Quote',
            'Backquote'], 0x1E),
    ['Backslash', 0x2B],
    ...row(['KeyZ', 'KeyX', 'KeyC', 'KeyV', 'KeyB', 'KeyN', 'KeyM', 'Comma', 'Period', 'Slash'], 0x2C),
    ['Space', 0x39],
    ...row(['F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10'], 0x3B),
    ['F11', 0x57], ['F12', 0x58],
    ['Home', 0x47], ['ArrowUp', 0x48], ['PageUp', 0x49], ['ArrowLeft', 0x4B], ['ArrowRight', 0x4D],
    ['End', 0x4F], ['ArrowDown', 0x50], ['PageDown', 0x51], ['Insert', 0x52], ['Delete', 0x53],
  ]);
  const keypad = new Map([
    ['NumpadMultiply', 0x37], ['NumpadEnter', 0x1C], ['NumpadDivide', 0x35],
    ...row(['Numpad7', 'Numpad8', 'Numpad9', 'NumpadSubtract', 'Numpad4', 'Numpad5', 'Numpad6', 'NumpadAdd',
            'Numpad1', 'Numpad2', 'Numpad3', 'Numpad0', 'NumpadDecimal'], 0x47),
  ]);
  const kKeypad = 0x100;

  // {code, character, modifiers} for the show, or null for a key the PC keyboard does not have.
  function translate(event) {
    let code = scanCodes.get(event.code);
    if (code === undefined) {
      const pad = keypad.get(event.code);
      if (pad === undefined) return null;
      code = pad | kKeypad;
    }
    const key = event.key;
    const character = key.length === 1 && key.charCodeAt(0) < 0x7F ? key.charCodeAt(0) : 0;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
        (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    return {code, character, modifiers};
  }

  return {translate};
})();
