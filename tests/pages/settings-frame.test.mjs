// The settings window's frame (ui/settings.html): document, start-up, texts and their platform
// wording, interface language, tabs, the full refresh, toasts, the confirmation dialog and the poll.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { inlineScripts, uiDir } from './support/harness.mjs';
import { settingsSuite, pipelineShown, PAGE, baseResponses, invoked, texts, toasts, untilCalls, whenInvoked, whenLoaded } from './support/settings-fixtures.mjs';

const withSettings = settingsSuite();
const TABS = ['general', 'audio', 'translator', 'caption', 'vision', 'history', 'account'];

// The visible words of an element, scripts left out.
const wordsOf = (page, selector) => page.$eval(selector, (root) => {
  const out = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.parentElement.tagName !== 'SCRIPT') out.push(n.nodeValue);
  return out.join(' ') + ' ' + Array.from(root.querySelectorAll('[placeholder],[title]'))
    .map((e) => `${e.getAttribute('placeholder') || ''} ${e.getAttribute('title') || ''}`).join(' ');
});

const activeTab = (page) => page.evaluate(() => ({
  button: Array.from(document.querySelectorAll('.tab.active')).map((b) => b.dataset.tab),
  shown: Array.from(document.querySelectorAll('section.pane')).filter((s) => !s.hidden).map((s) => s.id),
  stored: window.localStorage.getItem('tavro-active-tab'),
}));

test('one document with one inline script, one style element, seven tab panes and nothing loaded from outside', () => {
  const html = readFileSync(path.join(uiDir, PAGE), 'utf8');
  assert.equal(inlineScripts(html).length, 1);
  assert.equal((html.match(/<script\b/gi) || []).length, 1);
  assert.equal((html.match(/<style\b/gi) || []).length, 1);
  assert.doesNotMatch(html, /\s(src|href)\s*=/i);
  assert.doesNotMatch(html, /<[^>]+\son[a-z]+\s*=/i, 'no inline event-handler attributes');
  assert.match(html, /<html lang="pt-BR">/);
  assert.match(html, /<title>Tavro — Settings<\/title>/);
  for (const id of TABS) assert.match(html, new RegExp(`<section id="tab-${id}"`));
});

test('the three text maps hold the same keys, none empty, and the page uses no key they lack', async () => {
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { maps, used } = await opened.page.evaluate(() => ({
      maps: Object.fromEntries(Object.entries(STRINGS).map(([lang, m]) => [lang, m])),
      used: Array.from(document.querySelectorAll('[data-i18n],[data-i18n-placeholder]'))
        .map((e) => e.getAttribute('data-i18n') || e.getAttribute('data-i18n-placeholder')),
    }));
    assert.deepEqual(Object.keys(maps), ['pt-BR', 'en', 'es']);
    const keys = Object.keys(maps['pt-BR']).sort();
    for (const lang of ['en', 'es']) assert.deepEqual(Object.keys(maps[lang]).sort(), keys, `keys of ${lang}`);
    for (const [lang, m] of Object.entries(maps)) {
      for (const [k, v] of Object.entries(m)) assert.ok(typeof v === 'string' && v.trim() !== '', `${lang} ${k}`);
    }
    for (const k of used) assert.ok(keys.includes(k), `markup uses unknown key ${k}`);
    // Every key the script names in a t('…') call exists too.
    const script = inlineScripts(readFileSync(path.join(uiDir, PAGE), 'utf8'))[0];
    for (const [, k] of script.matchAll(/\bt\('([a-zA-Z][\w.-]*)'/g)) assert.ok(keys.includes(k), `script uses unknown key ${k}`);
  });
});

test('at load: listeners first, then the language hand-over and ui_ready, then the refresh steps in order', async () => {
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const log = await opened.calls();
    assert.deepEqual(log.filter((c) => c.kind === 'listen').map((c) => c.event), [
      'model:download', 'gguf:download', 'pipeline:restarting', 'download:saved', 'download:failed', 'history:export-progress',
      'update:available', 'update:show', 'update:progress', 'account:sign-in-link',
      'model:download', 'gguf:download', 'pipeline:status', 'ui:abrir-aba', 'vision:locked-region']);
    const ready = log.findIndex((c) => c.cmd === 'ui_ready');
    const lastListen = log.map((c) => c.kind).lastIndexOf('listen');
    assert.ok(ready > lastListen, 'ui_ready after every listener');
    const before = log.slice(lastListen, ready).filter((c) => c.kind === 'invoke');
    assert.deepEqual(before.map((c) => [c.cmd, c.args]), [['mt_local_disponivel', {}], ['set_ui_lang', { lang: 'pt-BR' }]]);
    const after = log.slice(ready + 1).filter((c) => c.kind === 'invoke').map((c) => c.cmd);
    assert.deepEqual(after, ['get_status', 'get_global_shortcut_label', 'list_languages',
      'get_show_original', 'get_click_through', 'get_content_protected', 'get_caption_size', 'get_medicao_uso',
      'get_bg_alpha', 'get_text_alpha', 'get_target_lang', 'get_vision_dismiss_secs', 'get_vision_locked_region',
      'list_mt_providers', 'list_mt_models', 'list_whisper_models', 'get_setup_status']);
    // Before the listeners of the refresh: the setup warning's first draw, the system card, the
    // History tab's recording switch, the version, the site and support address, an update
    // found before the page listened, whether a session is stored and whether a sign-in link waits.
    const early = log.slice(0, log.findIndex((c) => c.event === 'pipeline:status')).filter((c) => c.kind === 'invoke').map((c) => c.cmd);
    assert.deepEqual(early.sort(), ['get_app_version', 'get_contact_info', 'get_pending_sign_in', 'get_setup_status', 'get_system_analysis',
      'has_session', 'history_get_enabled', 'update_check']);
  });
});

test('the interface language: a stored choice of the three wins, else the device language decides', async () => {
  const cases = [
    [undefined, 'pt-PT', 'pt-BR', 'Início'],
    [undefined, 'es-MX', 'es', 'Inicio'],
    [undefined, 'de-DE', 'en', 'Home'],
    [undefined, 'en-US', 'en', 'Home'],
    ['fr', 'es-MX', 'es', 'Inicio'],
    ['en', 'pt-BR', 'en', 'Home'],
    ['es', 'de', 'es', 'Inicio'],
    ['pt-BR', 'en-GB', 'pt-BR', 'Início'],
  ];
  for (const [stored, locale, expected, homeLabel] of cases) {
    const storage = stored ? { 'tavro-ui-lang': stored } : undefined;
    await withSettings({ locale, storage, mock: { responses: baseResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const label = await opened.page.$eval('.tab[data-tab="general"]', (b) => b.textContent);
      const sent = (await invoked(opened, 'set_ui_lang')).map((c) => c.args.lang);
      assert.deepEqual([label, sent, await opened.page.$eval('html', (h) => h.lang)],
        [homeLabel, [expected], 'pt-BR'], `stored ${stored}, device ${locale}`);
    });
  }
});

test('text lookup: platform variant of the interface language only, then English, then the key; first placeholder only', async () => {
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const got = await opened.page.evaluate(() => {
      const pt = STRINGS['pt-BR'];
      const en = STRINGS.en;
      Object.assign(pt, { 'k.plain': 'pt plano', 'k.both': 'pt plano', 'k.both__win': 'pt variante', 'k.empty': '',
        'k.nullvar': 'pt plano', 'k.nullvar__win': null, 'k.twice': '{v} e {v}, {w}', 'k.dollar': 'valor: {v}' });
      Object.assign(en, { 'k.onlyen': 'en plain', 'k.empty': 'en plain', 'k.plain__win': 'en variant',
        'k.envar': 'en plain', 'k.envar__win': 'en variant' });
      return [t('k.plain'), t('k.both'), t('k.empty'), t('k.nullvar'), t('k.onlyen'), t('k.envar'), t('k.missing'),
        t('k.twice', { v: 1, w: 'x' }), t('k.dollar', { v: "$& $' $1" }), t('mt.prov.local.tag')];
    });
    assert.deepEqual(got, ['pt plano', 'pt variante', 'en plain', 'pt plano', 'en plain', 'en plain', 'k.missing',
      '1 e {v}, x', "valor: $& $' $1", 'Vai rodar 100% no seu PC. Sem rede, sem conta — pra traduzir offline.']);
  });
});

test('platform words are rewritten whole and case-sensitive: keyring, Linux, PC and Ctrl+Alt+', async () => {
  const cases = [
    ['pt-BR', 'chaveiro do sistema'],
    ['en', 'system keyring'],
    ['es', 'llavero del sistema'],
  ];
  for (const [locale, keyring] of cases) {
    await withSettings({ locale, mock: { responses: baseResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const rewritten = await opened.page.evaluate(() => osText('Keychain, Keychains, macOS, Mac, Macintosh, iMac, mac, ⌥⌘L ⌥⌘⌥⌘T'));
      assert.equal(rewritten, `${keyring}, Keychains, Linux, PC, Macintosh, iMac, mac, Ctrl+Alt+L Ctrl+Alt+Ctrl+Alt+T`);
      const words = await wordsOf(opened.page, 'body');
      assert.doesNotMatch(words, /Keychain|macOS|\bMac\b|⌥|⌘/, `${locale}: ${words}`);
      assert.ok((await wordsOf(opened.page, '#keymodal')).includes(keyring), `${locale} key dialog names the keyring`);
      assert.deepEqual(await texts(opened.page, '#tab-general .kbd'), ['Ctrl+Alt+L', 'Ctrl+Alt+T', 'Ctrl+Alt+P']);
    });
  }
});

test('the stored tab opens, a stale one falls back to Home, and ui:abrir-aba switches only to a known tab', async () => {
  const cases = [
    [undefined, ['general'], null],
    ['audio', ['audio'], 'audio'],
    ['translator', ['translator'], 'translator'],
    ['caption', ['caption'], 'caption'],
    ['settings-old', ['general'], 'settings-old'],
  ];
  for (const [stored, button, kept] of cases) {
    const storage = stored ? { 'tavro-active-tab': stored } : undefined;
    await withSettings({ storage, mock: { responses: baseResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const s = await activeTab(opened.page);
      assert.deepEqual(s, { button, shown: [`tab-${button[0]}`], stored: kept }, `stored ${stored}`);
    });
  }
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    await page.click('.tab[data-tab="history"]');
    assert.deepEqual(await activeTab(page), { button: ['history'], shown: ['tab-history'], stored: 'history' });
    await emit('ui:abrir-aba', 'translator');
    assert.deepEqual(await activeTab(page), { button: ['translator'], shown: ['tab-translator'], stored: 'translator' });
    for (const unknown of ['nope', '', 42, null]) {
      await emit('ui:abrir-aba', unknown);
      assert.deepEqual((await activeTab(page)).button, ['translator'], `ui:abrir-aba ${unknown}`);
    }
  });
});

test('a refresh step that fails or answers nonsense leaves every other step working', async () => {
  const responses = baseResponses({
    get_status: { error: 'status quebrado' },
    get_global_shortcut_label: { error: 'sem atalho' },
    list_languages: { value: { not: 'a list' } },
    get_target_lang: { error: 'sem idioma' },
    list_mt_providers: { value: null },
    list_whisper_models: { error: 'catálogo falhou' },
  });
  await withSettings({ mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    const cmds = (await invoked(opened)).map((c) => c.cmd);
    for (const cmd of ['list_languages', 'get_target_lang', 'list_mt_providers', 'list_whisper_models', 'get_setup_status']) {
      assert.ok(cmds.includes(cmd), `${cmd} was asked`);
    }
    // The last step still drew its list; the failed ones left their defaults.
    assert.equal((await texts(page, '#checklist .row-label')).length, 3);
    assert.deepEqual([await page.$eval('#pipe-word', (n) => n.textContent), await page.$eval('#target-select', (s) => s.value)],
      ['…', 'pt']);
    assert.equal(await page.$eval('#whisper-list', (n) => n.children.length), 0);
    assert.deepEqual(await toasts(page), [], 'a failed refresh step says nothing to the user');
  });
});

test('the status poll asks every 3 seconds and pipeline:status redraws the button at once', async () => {
  await withSettings({ clock: true, mock: { responses: baseResponses() } }, async (opened) => {
    const { page, emit } = opened;
    await untilCalls(opened, (log) => log.some((c) => c.cmd === 'get_setup_status' && log.some((x) => x.cmd === 'ui_ready')), 'load');
    const count = async () => (await invoked(opened, 'get_status')).length;
    const start = await count();
    await page.clock.runFor(2900);
    assert.equal(await count(), start);
    await page.clock.runFor(100);
    await whenInvoked(opened, 'get_status', start + 1);
    await page.clock.runFor(6000);
    await whenInvoked(opened, 'get_status', start + 3);

    await emit('pipeline:status', { running: true });
    assert.deepEqual(await pipelineShown(page), ['Escutando', '⏸ Pausar']);
    await whenInvoked(opened, 'get_status', start + 4);
  });
});

test('toasts: plain text, newest on top, kinds by edge, gone after 4.2 s and a 260 ms fade', async () => {
  await withSettings({ clock: true, mock: { responses: baseResponses() } }, async (opened) => {
    const { page } = opened;
    await untilCalls(opened, (log) => log.some((c) => c.cmd === 'ui_ready'), 'load');
    await page.evaluate(() => { toast('<b>um</b>'); toast('dois', 'success'); toast('três', 'info'); });
    assert.deepEqual(await toasts(page), [['info', 'três'], ['success', 'dois'], ['error', '<b>um</b>']]);
    assert.equal(await page.$$eval('#toasts b', (n) => n.length), 0);
    // On screen, not only in the document: the newest above the older ones, the stack in the corner.
    const boxes = await page.$$eval('#toasts .toast', (nodes) => nodes.map((n) => {
      const r = n.getBoundingClientRect();
      return { text: n.textContent, top: r.top, bottom: r.bottom, right: r.right };
    }));
    const byHeight = [...boxes].sort((a, b) => a.top - b.top).map((b) => b.text);
    assert.deepEqual(byHeight, ['três', 'dois', '<b>um</b>']);
    const viewport = page.viewportSize();
    assert.ok(Math.abs(boxes[2].bottom - (viewport.height - 20)) <= 8 && Math.abs(boxes[0].right - (viewport.width - 20)) <= 1,
      JSON.stringify(boxes));
    await page.clock.runFor(4200);
    assert.equal(await page.$$eval('#toasts .toast.out', (n) => n.length), 3);
    await page.clock.runFor(260);
    assert.deepEqual(await toasts(page), []);
  });
});

test('the confirmation dialog: focus on confirm, Enter and the confirm button say yes, Escape and cancel say no', async () => {
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    const ask = () => page.evaluate(() => {
      window.__answer = undefined;
      confirmModal({ title: 'Título <i>x</i>', body: 'Corpo', ok: 'Sim', cancel: 'Não' }).then((a) => { window.__answer = a; });
    });
    const answer = async () => {
      await page.waitForFunction(() => window.__answer !== undefined);
      return page.evaluate(() => [window.__answer, document.getElementById('confirm').hidden]);
    };
    for (const [act, expected] of [
      [() => page.keyboard.press('Enter'), true],
      [() => page.keyboard.press('Escape'), false],
      [() => page.click('#confirm-ok'), true],
      [() => page.click('#confirm-cancel'), false],
    ]) {
      await ask();
      assert.deepEqual(await texts(page, '#confirm-title, #confirm-body, #confirm-cancel, #confirm-ok'), ['Título <i>x</i>', 'Corpo', 'Não', 'Sim']);
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'confirm-ok');
      await act();
      assert.deepEqual(await answer(), [expected, true]);
    }
    // The handlers went with the dialog: a later Enter answers nothing.
    await page.evaluate(() => { window.__answer = 'untouched'; });
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.__answer), 'untouched');
  });
});

test('small things: the asking button\'s tooltip steps aside for its dialog, and a caption\'s star shows at rest', async () => {
  const today = Date.now();
  const responses = baseResponses({
    history_get_enabled: { value: true },
    history_list_sessions: { value: [{ id: 3, started_at: today, ended_at: today + 60000, caption_count: 1, assunto: 'Aula' }] },
    history_list_captures: { value: [{ id: 1, kind: 'audio', original: 'hello', translated: 'olá', starred: false }] },
  });
  await withSettings({ storage: { 'tavro-active-tab': 'history' }, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await page.waitForSelector('.sess .cap-line .star');
    // Not starred, not hovered: still there to be found.
    await page.mouse.move(1, 1);
    assert.ok(Number(await page.$eval('.cap-line .star', (s) => getComputedStyle(s).opacity)) >= 0.4);
    await page.hover('.sess-delete');
    await page.click('.sess-delete');
    await page.waitForSelector('#confirm:not([hidden])');
    assert.equal(await page.$eval('.sess-delete', (b) => b.getAttribute('title')), null, 'no tooltip over the dialog');
    await page.click('#confirm-cancel');
    assert.equal(await page.$eval('.sess-delete', (b) => b.getAttribute('title')), 'Apagar sessão');
  });
});
