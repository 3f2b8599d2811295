'use strict';
// Key events as a PC keyboard reports them: KeyboardEvent.code names the physical key, which
// gives its set-1 scan code; the keypad's keys are marked (0x100), as their scan codes are shared
// with the cursor keys. The character is what the layout makes of the key (KeyboardEvent.key).
var DemoKeys = (() => {
  // KeyboardEvent.code -> scan code, from the program's own PC key table (webPcKeys, the one the
  // native window translates with), given once the program is loaded.
  const scanCodes = new Map();
  const kKeypad = 0x100;
  function useTable(text) {
    scanCodes.clear();
    for (const line of text.split('\n')) {
      const [code, scan, keypad] = line.split(' ');
      if (code) scanCodes.set(code, Number(scan) | (keypad === '1' ? kKeypad : 0));
    }
  }

  // {code, character, modifiers} for the show, or null for a key the PC keyboard does not have.
  function translate(event) {
    const code = scanCodes.get(event.code);
    if (code === undefined) return null;
    const key = event.key;
    const character = key.length === 1 && key.charCodeAt(0) < 0x7F ? key.charCodeAt(0) : 0;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
        (event.getModifierState('CapsLock') ? 8 : 0) | (event.getModifierState('NumLock') ? 16 : 0);
    return {code, character, modifiers};
  }

  return {translate, useTable};
})();
