// The result card (ui/vision-card.html): the texts only as text, the countdown and its pin,
// copy, lock and redo.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { inlineScripts, pageSuite, uiDir, until } from './support/harness.mjs';

const withPage = pageSuite();
const PAGE = 'vision-card.html';
const VIEWPORT = { width: 380, height: 280 };

const RESULT = {
  original: 'Good morning',
  translated: 'Bom dia',
  region: { x: 100, y: 50, w: 400, h: 80 },
  monitor_x: 1920,
  monitor_y: 0,
  is_stub: false,
};

const whenLoaded = (page) => until(page, () => window.__TAVRO_MOCK__.calls.some((c) => c.cmd === 'get_caption_size'));
const invokes = async (calls, cmd) => (await calls()).filter((c) => c.kind === 'invoke' && c.cmd === cmd);
const closes = async (calls) => (await calls()).filter((c) => c.kind === 'window' && c.op === 'close').length;
const label = (page, id) => page.evaluate((i) => document.querySelector(`#${i} .label`).textContent, id);

function view(page) {
  return page.evaluate(() => ({
    original: Array.from(document.querySelectorAll('#content .original')).map((e) => e.textContent),
    translated: Array.from(document.querySelectorAll('#content .translated')).map((e) => e.textContent),
    elements: document.querySelectorAll('#content *').length,
    waiting: document.querySelector('#content .waiting')?.textContent ?? null,
    stub: !document.getElementById('stub').hidden,
    size: Array.from(document.body.classList).filter((c) => c.startsWith('size-')),
  }));
}

test('the page is one document with one inline script, one style element and nothing from outside', () => {
  const html = readFileSync(path.join(uiDir, PAGE), 'utf8');
  assert.equal(inlineScripts(html).length, 1);
  assert.equal((html.match(/<style\b/gi) || []).length, 1);
  assert.doesNotMatch(html, /\s(src|href)\s*=/i);
  assert.doesNotMatch(html, /<[^>]+\son[a-z]+\s*=/i);
  assert.match(html, /<html lang="pt-BR">/);
  assert.match(html, /<title>Tavro Vision<\/title>/);
});

test('at load it waits for a result at the stored text size, with this platform\'s key names in the lock tooltip', async () => {
  const mock = { responses: { get_caption_size: { value: 'xl' } } };
  await withPage(PAGE, { viewport: VIEWPORT, mock }, async ({ page, calls, emit }) => {
    await whenLoaded(page);
    const v = await view(page);
    assert.equal(v.waiting, 'Esperando captura…');
    assert.deepEqual(v.size, ['size-xl']);
    assert.equal(await page.getAttribute('#lock', 'title'), 'Travar essa região pra Ctrl+Alt+R');
    const listened = (await calls()).filter((c) => c.kind === 'listen').map((c) => c.event).sort();
    assert.deepEqual(listened, ['caption:size', 'vision:dismiss-secs', 'vision:result']);
    await emit('caption:size', 's');
    assert.deepEqual((await view(page)).size, ['size-s']);
    await emit('caption:size', '');
    assert.deepEqual((await view(page)).size, ['size-m']);
  });
});

test('recognised and translated texts are shown as text only, and the banner only for a stub', async () => {
  await withPage(PAGE, { viewport: VIEWPORT }, async ({ page, emit }) => {
    await whenLoaded(page);
    const markup = '<img src=x onerror="window.__pwned=1"><b>negrito</b>';
    await emit('vision:result', { ...RESULT, original: markup, translated: `${markup}\nlinha 2` });
    let v = await view(page);
    assert.deepEqual(v.original, [markup]);
    assert.deepEqual(v.translated, [`${markup}\nlinha 2`]);
    assert.equal(v.elements, 2, 'no element came from the texts');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    await emit('vision:result', { ...RESULT, original: '', translated: '', is_stub: true });
    v = await view(page);
    assert.deepEqual([v.original, v.translated, v.stub], [[], ['—'], true]);
  });
});

test('the countdown closes the card; hovering holds it and leaving starts it over; a pin keeps it', async () => {
  const mock = { responses: { get_vision_dismiss_secs: { value: 5 } } };
  await withPage(PAGE, { viewport: VIEWPORT, mock, clock: true }, async ({ page, calls, emit }) => {
    await whenLoaded(page);
    await emit('vision:result', RESULT);
    await page.clock.runFor(4900);
    assert.equal(await closes(calls), 0);
    await page.mouse.move(190, 140);
    await page.clock.runFor(10000);
    assert.equal(await closes(calls), 0, 'held while the pointer is on the card');
    await page.mouse.move(190, 400);
    await page.clock.runFor(4900);
    assert.equal(await closes(calls), 0, 'the countdown started over, it did not resume');
    await page.clock.runFor(200);
    assert.equal(await closes(calls), 1);

    await emit('vision:result', RESULT);
    await page.click('#pin');
    assert.equal(await label(page, 'pin'), 'Fixado');
    await page.mouse.move(190, 400);
    await page.clock.runFor(60000);
    assert.equal(await closes(calls), 1, 'a pinned card stays');
    await page.keyboard.press('Enter');
    assert.equal(await label(page, 'pin'), 'Fixar');
    await page.clock.runFor(5100);
    assert.equal(await closes(calls), 2);
  });
});

// Closed by its own button, or hidden by the window manager's close (the page only sees itself
// hidden).
const hideByWindowManager = (page) =>
  page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.hidden;
  });

test('a closed card waits again and the next result starts afresh, pinned only by a dismiss time of 0', async () => {
  for (const [secs, pinnedAfresh, byWindowManager] of [[5, false, false], [0, true, false], [5, false, true], [0, true, true]]) {
    const mock = { responses: { get_vision_dismiss_secs: { value: secs } } };
    await withPage(PAGE, { viewport: VIEWPORT, mock, clock: true }, async ({ page, calls, emit }) => {
      await whenLoaded(page);
      await emit('vision:result', { ...RESULT, is_stub: true });
      await page.keyboard.press('Enter');
      assert.equal(await label(page, 'pin'), pinnedAfresh ? 'Fixar' : 'Fixado');
      if (byWindowManager) await hideByWindowManager(page);
      else await page.click('#close');
      assert.equal(await closes(calls), byWindowManager ? 0 : 1);
      const v = await view(page);
      assert.deepEqual([v.waiting, v.translated, v.stub], ['Esperando captura…', [], false]);
      assert.equal(await label(page, 'pin'), pinnedAfresh ? 'Fixado' : 'Fixar', `dismiss ${secs}`);

      await emit('vision:result', { ...RESULT, translated: 'Boa tarde' });
      assert.deepEqual((await view(page)).translated, ['Boa tarde']);
      await page.mouse.move(190, 400);
      await page.clock.runFor(5100);
      assert.equal(await closes(calls), (pinnedAfresh ? 0 : 1) + (byWindowManager ? 0 : 1));
    });
  }
});

test('a dismiss time of 0 pins the card at load and by event; other values apply at the next start', async () => {
  for (const [secs, pinnedAtLoad] of [[0, true], [2, false], [121, false]]) {
    const mock = { responses: { get_vision_dismiss_secs: { value: secs } } };
    await withPage(PAGE, { viewport: VIEWPORT, mock, clock: true }, async ({ page, calls, emit }) => {
      await whenLoaded(page);
      assert.equal(await label(page, 'pin'), pinnedAtLoad ? 'Fixado' : 'Fixar');
      await emit('vision:result', RESULT);
      await page.clock.runFor(12100);
      assert.equal(await closes(calls), pinnedAtLoad ? 0 : 1, `dismiss ${secs}`);
    });
  }
  await withPage(PAGE, { viewport: VIEWPORT, clock: true }, async ({ page, calls, emit }) => {
    await whenLoaded(page);
    await emit('vision:dismiss-secs', 3);
    await emit('vision:result', RESULT);
    await page.clock.runFor(3100);
    assert.equal(await closes(calls), 1);
    await emit('vision:dismiss-secs', 0);
    await emit('vision:result', RESULT);
    await page.clock.runFor(60000);
    assert.equal(await closes(calls), 1);
    assert.equal(await label(page, 'pin'), 'Fixado');
  });
});

test('copy writes the translation, through the fallback when the clipboard refuses, and says so for a moment', async () => {
  await withPage(PAGE, { viewport: VIEWPORT, clock: true }, async ({ page, emit }) => {
    await whenLoaded(page);
    await page.evaluate(() => {
      window.__copied = [];
      navigator.clipboard.writeText = async (t) => { window.__copied.push(['api', t]); };
      const original = document.execCommand.bind(document);
      document.execCommand = (cmd) => {
        window.__copied.push([cmd, document.activeElement.value]);
        return original(cmd);
      };
    });
    await page.click('#copy');
    assert.deepEqual(await page.evaluate(() => window.__copied), [], 'nothing to copy before a result');

    await emit('vision:result', RESULT);
    await page.click('#copy');
    await until(page, () => window.__copied.length === 1);
    assert.equal(await label(page, 'copy'), 'Copiado');
    await page.clock.runFor(1500);
    assert.equal(await label(page, 'copy'), 'Copiar');

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
    });
    await page.keyboard.press('Control+C');
    await until(page, () => window.__copied.length === 2);
    assert.deepEqual(await page.evaluate(() => window.__copied), [['api', 'Bom dia'], ['copy', 'Bom dia']]);
  });
});

test('lock stores exactly the shown region and monitor; redo opens the selection and closes the card', async () => {
  await withPage(PAGE, { viewport: VIEWPORT, clock: true }, async ({ page, calls, emit }) => {
    await whenLoaded(page);
    await page.click('#lock');
    assert.equal((await invokes(calls, 'vision_lock_region')).length, 0);
    await emit('vision:result', RESULT);
    await page.click('#lock');
    const sent = await invokes(calls, 'vision_lock_region');
    assert.deepEqual(sent.map((c) => c.args), [{ monitorX: 1920, monitorY: 0, region: RESULT.region }]);
    await until(page, () => document.querySelector('#lock .label').textContent === '✓ Travado');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#lock svg').length), 1);
    await page.clock.runFor(1500);
    assert.equal(await label(page, 'lock'), 'Travar');

    await page.click('#redo');
    assert.equal((await invokes(calls, 'vision_start_snip')).length, 1);
    assert.equal(await closes(calls), 1);
  });
  const mock = { responses: { vision_lock_region: { error: 'salvar região: disco cheio' } } };
  await withPage(PAGE, { viewport: VIEWPORT, mock }, async ({ page, emit }) => {
    await whenLoaded(page);
    await emit('vision:result', { ...RESULT, monitor_x: undefined });
    await page.click('#lock');
    await page.waitForTimeout(50);
    assert.equal(await label(page, 'lock'), 'Travar', 'a failure changes nothing on the card');
  });
});

test('the close button and Escape close the card; the header drags the window but its buttons do not', async () => {
  await withPage(PAGE, { viewport: VIEWPORT }, async ({ page, calls }) => {
    await whenLoaded(page);
    await page.mouse.move(200, 18);
    await page.mouse.down();
    await page.mouse.up();
    const drags = async () => (await calls()).filter((c) => c.kind === 'window' && c.op === 'startDragging').length;
    assert.equal(await drags(), 1);
    await page.click('#badge');
    await page.click('#close');
    assert.equal(await drags(), 1);
    assert.equal(await closes(calls), 1);
    await page.keyboard.press('Escape');
    assert.equal(await closes(calls), 2);
  });
});
