// The selection page (ui/snip.html): the dragged rectangle in the monitor's physical pixels,
// cancel, the capture's failure and the reason line.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { inlineScripts, pageSuite, uiDir, until } from './support/harness.mjs';

const withPage = pageSuite();
const PAGE = 'snip.html';
const VIEWPORT = { viewport: { width: 800, height: 500 } };

const invokes = async (calls, cmd) => (await calls()).filter((c) => c.kind === 'invoke' && c.cmd === cmd);

async function drag(page, from, to) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
  await page.mouse.move(to[0], to[1]);
  await page.mouse.up();
}

const setRatio = (page, ratio) => page.evaluate((r) => {
  Object.defineProperty(window, 'devicePixelRatio', { get: () => r, configurable: true });
}, ratio);

const shown = (page, id) => page.evaluate((i) => !document.getElementById(i).hidden
  && getComputedStyle(document.getElementById(i)).display !== 'none', id);

test('the page is one document with one inline script, one style element and nothing from outside', () => {
  const html = readFileSync(path.join(uiDir, PAGE), 'utf8');
  assert.equal(inlineScripts(html).length, 1);
  assert.equal((html.match(/<script\b/gi) || []).length, 1);
  assert.equal((html.match(/<style\b/gi) || []).length, 1);
  assert.doesNotMatch(html, /\s(src|href)\s*=/i);
  assert.doesNotMatch(html, /<[^>]+\son[a-z]+\s*=/i);
  assert.match(html, /<html lang="pt-BR">/);
  assert.match(html, /<title>Tavro Snip<\/title>/);
});

test('a drag sends its rectangle in physical pixels at scale 1 and 1.5, whichever way it went', async () => {
  const cases = [
    { ratio: 1, from: [100, 100], to: [300, 160], region: { x: 100, y: 100, w: 200, h: 60 } },
    { ratio: 1.5, from: [100, 100], to: [300, 160], region: { x: 150, y: 150, w: 300, h: 90 } },
    { ratio: 1.5, from: [300, 160], to: [100, 100], region: { x: 150, y: 150, w: 300, h: 90 } },
    { ratio: 1.5, from: [11, 7], to: [44, 40], region: { x: 17, y: 11, w: 50, h: 50 } },
  ];
  for (const c of cases) {
    await withPage(`${PAGE}?mx=1920&my=-40&label=snip-1`, VIEWPORT, async ({ page, calls }) => {
      await setRatio(page, c.ratio);
      await drag(page, c.from, c.to);
      const sent = await invokes(calls, 'vision_capture');
      assert.equal(sent.length, 1, JSON.stringify(c));
      assert.deepEqual(sent[0].args, { region: c.region, monitor: { x: 1920, y: -40, w: 0, h: 0 } });
    });
  }
});

test('while dragging the rectangle and its size show and the hints fade; an address without a monitor sends (0, 0)', async () => {
  await withPage(PAGE, VIEWPORT, async ({ page, calls }) => {
    assert.equal(await shown(page, 'rect'), false);
    await page.mouse.move(50, 60);
    await page.mouse.down();
    await page.mouse.move(250, 160);
    const during = await page.evaluate(() => ({
      readout: document.getElementById('readout').textContent,
      rect: ['left', 'top', 'width', 'height'].map((k) => document.getElementById('rect').style[k]),
      dragging: document.body.classList.contains('dragging'),
    }));
    assert.deepEqual(during, { readout: '200 × 100', rect: ['50px', '60px', '200px', '100px'], dragging: true });
    assert.equal(await shown(page, 'readout'), true);
    await page.mouse.up();
    const sent = await invokes(calls, 'vision_capture');
    assert.deepEqual(sent[0].args.monitor, { x: 0, y: 0, w: 0, h: 0 });
  });
});

test('a slip narrower than 20 pixels is dropped and the next drag works', async () => {
  await withPage(PAGE, VIEWPORT, async ({ page, calls }) => {
    await drag(page, [100, 100], [119, 200]);
    assert.equal((await invokes(calls, 'vision_capture')).length, 0);
    assert.equal(await shown(page, 'rect'), false);
    assert.equal(await page.evaluate(() => document.body.classList.contains('dragging')), false);
    await drag(page, [100, 100], [120, 120]);
    assert.equal((await invokes(calls, 'vision_capture')).length, 1);
  });
});

test('after a capture was sent further drags do nothing, and Escape still cancels', async () => {
  await withPage(PAGE, VIEWPORT, async ({ page, calls }) => {
    await drag(page, [10, 10], [200, 200]);
    await drag(page, [300, 300], [400, 400]);
    assert.equal((await invokes(calls, 'vision_capture')).length, 1);
    await page.keyboard.press('Escape');
    assert.equal((await invokes(calls, 'vision_cancel_snip')).length, 1);
  });
});

test('a refused capture ends the selection without a browser dialog', async () => {
  const mock = { responses: { vision_capture: { error: 'região fora da tela (1, 2) 0x5 em monitor 10x10' },
    vision_cancel_snip: { error: 'ignored' } } };
  await withPage(PAGE, { ...VIEWPORT, mock }, async ({ page, calls }) => {
    const dialogs = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      d.dismiss();
    });
    await drag(page, [10, 10], [200, 200]);
    await until(page, () => window.__TAVRO_MOCK__.calls.some((c) => c.cmd === 'vision_cancel_snip'));
    assert.deepEqual(dialogs, []);
    const order = (await calls()).filter((c) => c.kind === 'invoke').map((c) => c.cmd);
    assert.deepEqual(order, ['vision_capture', 'vision_cancel_snip']);
  });
});

test('the reason line speaks the stored or browser language with this platform\'s key names', async () => {
  const cases = [
    { storage: { 'tavro-ui-lang': 'es' }, locale: 'pt-BR',
      text: 'Aún no has fijado una región. Elige una ahora — luego Ctrl+Alt+R la repite.' },
    { storage: {}, locale: 'pt-BR',
      text: 'Você ainda não travou uma região. Selecione uma agora — depois Ctrl+Alt+R repete nela.' },
    { storage: {}, locale: 'de-DE', text: 'You haven’t locked a region yet. Pick one now — then Ctrl+Alt+R repeats on it.' },
    { storage: { 'tavro-ui-lang': 'fr' }, locale: 'es-ES',
      text: 'You haven’t locked a region yet. Pick one now — then Ctrl+Alt+R repeats on it.' },
  ];
  for (const c of cases) {
    await withPage(PAGE, { ...VIEWPORT, storage: c.storage, locale: c.locale }, async ({ page, emit }) => {
      assert.equal(await shown(page, 'reason'), false);
      await emit('snip:motivo', 'desconhecido');
      assert.equal(await shown(page, 'reason'), false);
      await emit('snip:motivo', 'sem-regiao');
      assert.equal(await shown(page, 'reason'), true);
      assert.equal(await page.evaluate(() => document.getElementById('reason').textContent), c.text);
    });
  }
});
