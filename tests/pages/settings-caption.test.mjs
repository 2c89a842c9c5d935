// The settings window's Caption and Vision tabs: size, opacity sliders, switches, the shortcut
// tries, the locked region and the card time.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  settingsSuite, baseResponses, invoked, texts, toasts, whenInvoked, whenLoaded, whenToast,
} from './support/settings-fixtures.mjs';
import { until } from './support/harness.mjs';

const withSettings = settingsSuite();
const onCaption = { 'tavro-active-tab': 'caption' };
const onVision = { 'tavro-active-tab': 'vision' };

const captionResponses = (extra = {}) => baseResponses({
  get_caption_size: { value: 'l' },
  get_bg_alpha: { value: 0.8 },
  get_text_alpha: { value: 0.45 },
  get_content_protected: { value: true },
  get_show_original: { value: false },
  get_click_through: { value: true },
  ...extra,
});

const captionShown = (page) => page.evaluate(() => ({
  size: Array.from(document.querySelectorAll('#size-picker [aria-checked="true"]')).map((b) => b.dataset.size),
  bg: [document.getElementById('bg-alpha').value, document.getElementById('bg-alpha-value').textContent],
  text: [document.getElementById('text-alpha').value, document.getElementById('text-alpha-value').textContent],
  switches: ['cap-protect', 'cap-original', 'cap-clickthrough'].map((id) => document.getElementById(id).checked),
}));

// Drags a slider's thumb to `value` with the mouse, without releasing it.
async function dragTo(page, id, value) {
  const box = await page.locator(`#${id}`).boundingBox();
  const { min, max } = await page.$eval(`#${id}`, (s) => ({ min: Number(s.min), max: Number(s.max) }));
  const x = (v) => box.x + 8 + ((box.width - 16) * (v - min)) / (max - min);
  const y = box.y + box.height / 2;
  const current = Number(await page.$eval(`#${id}`, (s) => s.value));
  await page.mouse.move(x(current), y);
  await page.mouse.down();
  await page.mouse.move(x(value), y, { steps: 8 });
}

test('the stored look is shown; failures and empty answers fall back as the tab promises', async () => {
  const cases = [
    ['stored', captionResponses(), { size: ['l'], bg: ['80', '80%'], text: ['45', '45%'], switches: [true, false, true] }],
    ['nulls and failures', captionResponses({
      get_caption_size: { error: 'x' }, get_bg_alpha: { value: null }, get_text_alpha: { value: null },
      get_content_protected: { error: 'x' }, get_show_original: { value: null }, get_click_through: { error: 'x' },
    }), { size: ['m'], bg: ['55', '55%'], text: ['100', '100%'], switches: [false, false, false] }],
    // One failed opacity read leaves both sliders at their first values.
    ['text opacity fails', captionResponses({ get_text_alpha: { error: 'x' } }), { size: ['l'], bg: ['55', '55%'], text: ['100', '100%'], switches: [true, false, true] }],
  ];
  for (const [name, responses, expected] of cases) {
    await withSettings({ storage: onCaption, mock: { responses } }, async (opened) => {
      await whenLoaded(opened);
      assert.deepEqual(await captionShown(opened.page), expected, name);
    });
  }
});

test('sliders: the label follows the drag, one command on release, never under 30 % for the text', async () => {
  await withSettings({ storage: onCaption, mock: { responses: captionResponses({ set_text_alpha: { error: 'sem janela' } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await dragTo(page, 'bg-alpha', 35);
    await page.waitForTimeout(100);
    assert.equal(await page.$eval('#bg-alpha-value', (n) => n.textContent), '35%');
    assert.equal((await invoked(opened, 'set_bg_alpha')).length, 0, 'nothing sent while dragging');
    await page.mouse.up();
    await whenInvoked(opened, 'set_bg_alpha');
    assert.deepEqual((await invoked(opened, 'set_bg_alpha')).map((c) => c.args), [{ value: 0.35 }]);

    await dragTo(page, 'text-alpha', 0);
    await page.mouse.up();
    await whenToast(page, 'Falha ao salvar opacidade: sem janela');
    assert.deepEqual((await invoked(opened, 'set_text_alpha')).map((c) => c.args), [{ value: 0.3 }]);
    assert.deepEqual((await captionShown(page)).text, ['30', '30%']);
  });
});

test('size picker: marked at once, stored, and a failure keeps the new mark', async () => {
  await withSettings({ storage: onCaption, mock: { responses: captionResponses({ set_caption_size: { error: 'disco cheio' } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.click('#size-picker [data-size="xl"]');
    await whenToast(opened.page, 'Falha ao salvar tamanho: disco cheio');
    assert.deepEqual((await captionShown(opened.page)).size, ['xl']);
    await opened.page.keyboard.press('ArrowLeft');
    await whenInvoked(opened, 'set_caption_size', 2);
    assert.deepEqual((await invoked(opened, 'set_caption_size')).map((c) => c.args.size), ['xl', 'l']);
    assert.deepEqual(await texts(opened.page, '#size-picker button'), ['A', 'A', 'A', 'A']);
  });
});

test('switches: click-through on names the shortcut, off says nothing; failures revert or keep as each switch promises', async () => {
  const start = { get_click_through: { value: false }, get_show_original: { value: false }, get_content_protected: { value: false } };
  const shortcutCases = [[{ value: 'Ctrl+Alt+K' }, 'Ctrl+Alt+K'], [{ error: 'x' }, 'Ctrl+Alt+L']];
  for (const [label, named] of shortcutCases) {
    await withSettings({ storage: onCaption, mock: { responses: captionResponses({ ...start, get_global_shortcut_label: label }) } }, async (opened) => {
      await whenLoaded(opened);
      await opened.page.click('#cap-clickthrough');
      await whenToast(opened.page, `Click-through ativo. ${named} mostra/esconde o overlay.`);
      await opened.page.click('#cap-clickthrough');
      await whenInvoked(opened, 'set_click_through', 2);
      await opened.page.waitForTimeout(100);
      assert.equal((await toasts(opened.page)).length, 1);
      assert.deepEqual((await invoked(opened, 'set_click_through')).map((c) => c.args), [{ on: true }, { on: false }]);
    });
  }
  const failing = { set_click_through: { error: 'janela sumiu' }, set_show_original: { error: 'somente leitura' }, set_content_protected: { error: 'sem X' } };
  await withSettings({ storage: onCaption, mock: { responses: captionResponses({ ...start, ...failing }) } }, async (opened) => {
    await whenLoaded(opened);
    for (const id of ['cap-clickthrough', 'cap-original', 'cap-protect']) await opened.page.click(`#${id}`);
    for (const text of ['janela sumiu', 'Preferência: somente leitura', 'Falha ao salvar: sem X']) await whenToast(opened.page, text);
    assert.deepEqual((await captionShown(opened.page)).switches, [true, false, false]);
  });
});

test('the protection switch says what it does on Linux, in three languages', async () => {
  const cases = [['pt-BR', /recorte/], ['en', /snip/], ['es', /recorte/]];
  for (const [locale, purpose] of cases) {
    await withSettings({ locale, storage: onCaption, mock: { responses: captionResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const words = await opened.page.$eval('#tab-caption', (n) => n.textContent);
      assert.match(words, /Linux \(X11\)/);
      assert.match(words, purpose);
      assert.doesNotMatch(words, /Zoom|Windows|Mac\b/);
    });
  }
});

const visionShown = (page) => page.evaluate(() => ({
  line: document.getElementById('vision-locked-info').textContent,
  clear: !document.getElementById('vision-locked-clear').hidden,
  dismiss: [document.getElementById('vision-dismiss').value, document.getElementById('vision-dismiss').selectedIndex],
}));

const EMPTY_LINE = 'Nenhuma região travada ainda. Faça um recorte e clique "Travar esta região" no cartão.';

test('locked region: its line and clear button, clearing redraws, failures leave it; the card time', async () => {
  const region = { monitor_x: 0, monitor_y: 0, x: 120, y: 48, w: 640, h: 90 };
  await withSettings({ locale: 'en', storage: onVision, mock: { responses: baseResponses({ get_vision_locked_region: { value: region }, get_vision_dismiss_secs: { value: 15 } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    assert.deepEqual(await visionShown(page), { line: '640 × 90px em (120, 48). Ctrl+Alt+R recorta aqui.', clear: true, dismiss: ['', -1] });
    await opened.respond('clear_vision_locked', { error: 'prefs ilegíveis' });
    await page.click('#vision-locked-clear');
    await whenToast(page, 'Falha: prefs ilegíveis');
    assert.equal((await visionShown(page)).clear, true);
    await opened.respond('clear_vision_locked', { value: null });
    await opened.respond('get_vision_locked_region', { value: null });
    await page.click('#vision-locked-clear');
    await whenToast(page, 'Região travada removida.');
    assert.deepEqual(await visionShown(page), { line: EMPTY_LINE, clear: false, dismiss: ['', -1] });

    await page.selectOption('#vision-dismiss', '0');
    await opened.respond('set_vision_dismiss_secs', { error: 'valor inválido' });
    await page.selectOption('#vision-dismiss', '40');
    await whenToast(page, 'Falha ao salvar tempo: valor inválido');
    assert.deepEqual((await invoked(opened, 'set_vision_dismiss_secs')).map((c) => c.args), [{ seconds: 0 }, { seconds: 40 }]);
  });
  // Before the first refresh the line reads in the interface language; a stored time shows its option.
  await withSettings({ locale: 'en', storage: onVision, mock: { responses: baseResponses({ get_vision_dismiss_secs: { value: 20 } }) } }, async (opened) => {
    await whenLoaded(opened);
    assert.deepEqual(await visionShown(opened.page), { line: EMPTY_LINE, clear: false, dismiss: ['20', 2] });
  });
});

test('the locked region follows a lock on the card and its removal as they happen', async () => {
  await withSettings({ locale: 'en', storage: onVision, mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    assert.equal((await visionShown(page)).line, EMPTY_LINE);
    await emit('vision:locked-region', { monitor_x: 0, monitor_y: 0, x: 10, y: 20, w: 300, h: 40 });
    assert.deepEqual(await visionShown(page), { line: '300 × 40px em (10, 20). Ctrl+Alt+R recorta aqui.', clear: true, dismiss: ['', -1] });
    await emit('vision:locked-region', null);
    assert.deepEqual(await visionShown(page), { line: EMPTY_LINE, clear: false, dismiss: ['', -1] });
  });
});

test('trying the shortcuts: snip and repeat, each failure in its own words; Linux shortcut signs', async () => {
  await withSettings({ storage: onVision, mock: { responses: baseResponses({ vision_start_snip: { error: 'sem monitores' }, vision_repeat_last: { error: 'Nenhuma região travada.' } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    assert.deepEqual(await texts(page, '#tab-vision .kbd'), ['Ctrl+Alt+T', 'Ctrl+Alt+R']);
    await page.click('#vision-test-snip');
    await whenToast(page, 'Falha: sem monitores');
    await page.click('#vision-test-repeat');
    await whenToast(page, 'Nenhuma região travada.');
    const words = await page.$eval('#tab-vision', (n) => n.textContent);
    // Both steps recognition needs: the package, and the language among the session's.
    assert.match(words, /tesseract-ocr-jpn.*LANGUAGE=pt_BR:ja/);
    assert.doesNotMatch(words, /Windows|⌥|⌘/);
  });
});
