// No page stops the user with a browser dialog: an error goes to the page's own toast or
// card, or to the overlay's status line. In WebKit such a dialog is a raw window titled with
// the page's address, and the page under it stays frozen until it is dismissed.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { inlineScripts, uiDir } from './support/harness.mjs';

const shellJs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../app/shell/js');

test('no page script calls alert() or confirm()', () => {
  const sources = [
    ...readdirSync(uiDir).filter((f) => f.endsWith('.html'))
      .map((f) => [f, inlineScripts(readFileSync(path.join(uiDir, f), 'utf8')).join('\n')]),
    ...readdirSync(shellJs).filter((f) => f.endsWith('.js'))
      .map((f) => [f, readFileSync(path.join(shellJs, f), 'utf8')]),
  ];
  assert.ok(sources.some(([f]) => f === 'snip.html') && sources.some(([f]) => f === 'bridge.js'));
  for (const [file, text] of sources) {
    assert.doesNotMatch(text, /\b(alert|confirm)\s*\(/, file);
  }
});
