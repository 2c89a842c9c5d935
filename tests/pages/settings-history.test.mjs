// The settings window's History tab: sessions by day, search, filters, stars, deletes, exports,
// summaries and questions.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  settingsSuite, MARKUP, baseResponses, invoked, texts, toasts, untilCalls, whenInvoked, whenLoaded, whenToast,
} from './support/settings-fixtures.mjs';
import { until } from './support/harness.mjs';

const withSettings = settingsSuite();
const onHistory = { 'tavro-active-tab': 'history' };
const HOUR = 3600000;
const DAY = 86400000;

const caption = (id, extra = {}) => ({ id, kind: 'audio', original: `original ${id}`, translated: `tradução ${id}`, starred: false, ...extra });

// Sessions relative to the moment the test runs: two today, one yesterday, one a week ago.
function sessionsNow() {
  const now = new Date();
  const noon = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12).getTime();
  const today = Math.min(noon, now.getTime() - 60000);
  return [
    { id: 9, started_at: today, ended_at: today + 61000, caption_count: 12, assunto: MARKUP },
    { id: 8, started_at: today - 1000, ended_at: today + 58000, caption_count: 3, assunto: '' },
    { id: 7, started_at: noon - DAY, ended_at: 0, caption_count: 1, assunto: 'Aula de física' },
    { id: 6, started_at: noon - 7 * DAY, ended_at: noon - 7 * DAY + 2 * HOUR, caption_count: 40, assunto: 'Reunião' },
  ];
}

const historyResponses = (extra = {}) => baseResponses({
  history_get_enabled: { value: true },
  history_list_sessions: { value: sessionsNow() },
  history_list_captures: { value: [caption(1, { original: MARKUP, translated: MARKUP }), caption(2, { kind: 'vision', starred: true })] },
  ...extra,
});

const listShown = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#hist-list > *')).map((n) => {
  if (n.classList.contains('day-head')) return `# ${n.textContent}`;
  if (n.classList.contains('sess')) return `${n.querySelector('.sess-title').textContent} | ${n.querySelector('.sess-meta').textContent}${n.classList.contains('open') ? ' (open)' : ''}`;
  return Array.from(n.querySelectorAll('.cap-line')).map((l) => l.dataset.id).join(',');
}));

const lines = (page, scope = '#hist-list') => page.$$eval(`${scope} .cap-line`, (ls) => ls.map((l) => ({
  id: l.dataset.id,
  star: l.querySelector('.star').classList.contains('on'),
  snip: !!l.querySelector('.cap-orig svg'),
  original: l.querySelector('.cap-orig').textContent,
  translated: l.querySelector('.cap-tr').textContent,
})));

test('sessions by day with subject, duration and count; the newest opens with its captions shown as text', async () => {
  // The page is given these very sessions: a loaded machine may pass a minute's turn before
  // the page shows them.
  const sessions = sessionsNow();
  const responses = historyResponses({ history_list_sessions: { value: sessions } });
  await withSettings({ storage: onHistory, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    await until(opened.page, () => document.querySelectorAll('.sess .cap-line').length === 2);
    const shown = await listShown(opened.page);
    const time = (ms) => new Date(ms).toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });
    const [s9, s8, s7, s6] = sessions;
    const weekAgo = new Date(s6.started_at).toLocaleDateString('pt-BR', { day: '2-digit', month: 'long' });
    assert.deepEqual(shown, [
      '# Hoje',
      `${MARKUP} | ${time(s9.started_at)} · 1 min · 12 legendas (open)`,
      `Sessão das ${time(s8.started_at)} | ${time(s8.started_at)} · 59s · 3 legendas`,
      '# Ontem',
      `Aula de física | ${time(s7.started_at)} · 1 legenda`,
      `# ${weekAgo}`,
      `Reunião | ${time(s6.started_at)} · 120 min · 40 legendas`,
    ]);
    assert.deepEqual(await lines(opened.page), [
      { id: '1', star: false, snip: false, original: MARKUP, translated: MARKUP },
      { id: '2', star: true, snip: true, original: 'original 2', translated: 'tradução 2' },
    ]);
    assert.equal(await opened.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual((await invoked(opened, 'history_list_captures')).map((c) => c.args), [{ sessionId: 9, limit: 200, offset: 0 }]);
    // A second card loads once; closing and opening again asks nothing more.
    const head = '.sess[data-session="8"] .sess-head';
    for (let i = 0; i < 3; i++) await opened.page.click(head);
    await until(opened.page, () => document.querySelector('.sess[data-session="8"]').classList.contains('open'));
    assert.deepEqual((await invoked(opened, 'history_list_captures')).map((c) => c.args.sessionId), [9, 8]);
  });
});

test('every session card drawn in view plays its entrance, delayed by its place; cards drawn out of view stand still', async () => {
  const start = Date.now() - 7 * DAY;
  const many = Array.from({ length: 40 }, (_, i) => ({ id: 100 - i, started_at: start - i * HOUR, ended_at: 0, caption_count: 1, assunto: `S${i}` }));
  for (const viewport of [{ width: 720, height: 640 }, { width: 720, height: 1400 }]) {
    await withSettings({ viewport, storage: onHistory, mock: { responses: historyResponses({ history_list_sessions: { value: many } }) } }, async (opened) => {
      await whenLoaded(opened);
      await until(opened.page, () => document.querySelectorAll('.sess').length === 40);
      // Where each card was drawn, before the first one opened and pushed the others down.
      const cards = await opened.page.$$eval('.sess', (cs) => cs.map((c) => ({
        inView: c.getBoundingClientRect().top < innerHeight, animation: getComputedStyle(c).animationName, delay: getComputedStyle(c).animationDelay,
      })));
      const seen = cards.filter((c) => c.inView);
      assert.ok(seen.length >= 2 && seen.length < 40, `${viewport.height}: ${seen.length} in view`);
      assert.deepEqual(seen.map((c) => [c.animation, c.delay]), seen.map((_, i) => ['pane-in', `${(Math.min(i, 8) * 30) / 1000}s`]));
      assert.ok(cards.slice(-5).every((c) => c.animation === 'none'));
    });
  }
});

test('a card clicked again before its captions arrive loads once and ends open; one caption is singular', async () => {
  for (const [locale, one] of [['en', '1 caption'], ['es', '1 subtítulo']]) {
    await withSettings({ locale, storage: onHistory, mock: { responses: historyResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      await until(page, () => document.querySelectorAll('.sess .cap-line').length === 2);
      assert.match(await page.$eval('.sess[data-session="7"] .sess-meta', (n) => n.textContent), new RegExp(` · ${one}$`));
      // A double click: both clicks land before the first answer.
      await page.evaluate(() => {
        const head = document.querySelector('.sess[data-session="8"] .sess-head');
        head.click();
        head.click();
      });
      await until(page, () => document.querySelectorAll('.sess[data-session="8"] .cap-line').length > 0);
      await page.waitForTimeout(100);
      const card = await page.$eval('.sess[data-session="8"]', (c) => ({
        open: c.classList.contains('open'),
        lines: c.querySelectorAll('.cap-line').length,
        panels: c.querySelectorAll('.recap').length,
        exports: c.querySelectorAll('.export').length,
      }));
      assert.deepEqual(card, { open: true, lines: 2, panels: 1, exports: 1 });
      assert.deepEqual((await invoked(opened, 'history_list_captures')).map((c) => c.args.sessionId), [9, 8]);
    });
  }
  // A failed load can be tried again.
  await withSettings({ storage: onHistory, mock: { responses: historyResponses({ history_list_captures: { error: 'database is locked' } }) } }, async (opened) => {
    await whenLoaded(opened);
    await whenToast(opened.page, 'Histórico: database is locked');
    await opened.respond('history_list_captures', { value: [caption(3)] });
    await opened.page.click('.sess[data-session="9"] .sess-head');
    await until(opened.page, () => document.querySelector('.sess[data-session="9"]').classList.contains('open'));
    assert.equal(await opened.page.$$eval('.sess[data-session="9"] .cap-line', (n) => n.length), 1);
  });
});

test('nothing loads before the tab is shown; an empty history and a failed load', async () => {
  await withSettings({ mock: { responses: historyResponses({ history_list_sessions: { value: [] } }) } }, async (opened) => {
    await whenLoaded(opened);
    assert.equal((await invoked(opened, 'history_list_sessions')).length, 0);
    await opened.page.click('.tab[data-tab="history"]');
    await whenInvoked(opened, 'history_list_sessions');
    await until(opened.page, () => !document.getElementById('hist-empty').hidden);
    assert.equal(await opened.page.$eval('#hist-empty .empty-title', (n) => n.textContent), 'Seu histórico aparece aqui');
    await opened.respond('history_list_sessions', { error: 'database is locked' });
    await opened.page.click('.tab[data-tab="general"]');
    await opened.page.click('.tab[data-tab="history"]');
    await until(opened.page, () => !document.getElementById('hist-error').hidden);
    assert.deepEqual(await historyShown(opened.page), { list: false, empty: false, error: ['Não consegui ler o histórico', 'database is locked'] });
  });
});

const historyShown = (page) => page.evaluate(() => ({
  list: !document.getElementById('hist-list').hidden,
  empty: !document.getElementById('hist-empty').hidden,
  error: document.getElementById('hist-error').hidden ? null
    : Array.from(document.querySelectorAll('#hist-error > *')).map((n) => n.textContent),
}));

// A history file that did not open is no empty first run: every view of the tab says why,
// naming the file, as text, where the list would be; a list that loads again takes its place.
test('a history that did not open says why, naming the file, in place of its list', async () => {
  const why = 'histórico desativado nesta sessão: /home/ana/.local/share/Tavro/models/tavro.db não abriu (ler user_version: file is not a database) <b>x</b>';
  const off = { error: why };
  const responses = historyResponses({ history_list_sessions: off, history_list_kind: off, history_list_starred: off, history_search: off });
  await withSettings({ storage: onHistory, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    await until(opened.page, () => !document.getElementById('hist-error').hidden);
    const shown = { list: false, empty: false, error: ['Não consegui ler o histórico', why] };
    assert.deepEqual(await historyShown(opened.page), shown);
    assert.equal(await opened.page.$$eval('#hist-error b', (n) => n.length), 0);
    for (const [chip, cmd] of [['vision', 'history_list_kind'], ['starred', 'history_list_starred']]) {
      await opened.page.click(`.chip[data-filter="${chip}"]`);
      await whenInvoked(opened, cmd);
      await until(opened.page, () => !document.getElementById('hist-error').hidden);
      assert.deepEqual(await historyShown(opened.page), shown);
    }
    await opened.page.type('#hist-search', 'olá');
    await whenInvoked(opened, 'history_search');
    assert.deepEqual(await historyShown(opened.page), shown);
    assert.deepEqual(await toasts(opened.page), []);

    await opened.respond('history_list_sessions', { value: [] });
    await opened.page.click('.chip[data-filter="all"]');
    await until(opened.page, () => document.getElementById('hist-error').hidden);
    assert.deepEqual(await historyShown(opened.page), { list: false, empty: true, error: null });
  });
});

test('a search typed quickly sends one request 200 ms after the last key and wins over the filter; a chip clears it', async () => {
  const found = [caption(31, { original: '<i>olá</i>' })];
  await withSettings({ storage: onHistory, mock: { responses: historyResponses({ history_search: { value: found }, history_list_kind: { value: [caption(40, { kind: 'vision' })] } }) } }, async (opened) => {
    await whenLoaded(opened);
    await whenInvoked(opened, 'history_list_sessions');
    await opened.page.click('.chip[data-filter="starred"]');
    await whenInvoked(opened, 'history_list_starred');
    await opened.page.type('#hist-search', ' olá ', { delay: 40 });
    await whenInvoked(opened, 'history_search');
    await opened.page.waitForTimeout(400);
    assert.deepEqual((await invoked(opened, 'history_search')).map((c) => c.args), [{ query: 'olá', limit: 200 }]);
    assert.deepEqual((await lines(opened.page)).map((l) => l.original), ['<i>olá</i>']);
    await opened.page.click('.chip[data-filter="vision"]');
    await whenInvoked(opened, 'history_list_kind');
    assert.deepEqual((await invoked(opened, 'history_list_kind')).map((c) => c.args), [{ kind: 'vision', limit: 300 }]);
    assert.equal(await opened.page.$eval('#hist-search', (i) => i.value), '');
    assert.deepEqual(await texts(opened.page, '.chip.active'), ['Vision']);
    await until(opened.page, () => document.querySelector('.cap-line')?.dataset.id === '40');
  });
});

test('a search that finds nothing says so, in each language, while sessions exist; an empty history keeps its own words', async () => {
  const cases = [
    ['pt-BR', ['Nada encontrado', 'Nenhuma legenda ou recorte tem esse texto. Tente outras palavras.'], 'Seu histórico aparece aqui'],
    ['en', ['Nothing found', 'No caption or snip holds that text. Try other words.'], 'Your history shows up here'],
    ['es', ['No se encontró nada', 'Ningún subtítulo ni recorte tiene ese texto. Prueba con otras palabras.'], 'Tu historial aparece aquí'],
  ];
  const emptyShown = (page) => page.$eval('#hist-empty', (n) => (n.hidden ? null
    : [n.querySelector('.empty-title').textContent, n.querySelector('.empty-sub').textContent]));
  for (const [locale, noMatch, emptyTitle] of cases) {
    await withSettings({ locale, storage: onHistory, mock: { responses: historyResponses({ history_search: { value: [] } }) } }, async (opened) => {
      const { page } = opened;
      await whenLoaded(opened);
      await until(page, () => document.querySelector('.sess'));
      await page.type('#hist-search', 'zzz');
      await whenInvoked(opened, 'history_search');
      await until(page, () => !document.getElementById('hist-empty').hidden);
      assert.deepEqual(await emptyShown(page), noMatch, locale);
      // Back to the sessions, then to a history that is really empty.
      await opened.respond('history_list_sessions', { value: [] });
      await page.fill('#hist-search', '');
      await page.click('.chip[data-filter="all"]');
      await until(page, (title) => document.querySelector('#hist-empty .empty-title').textContent === title, emptyTitle);
    });
  }
});

test('stars: toggled by the native answer, an unstarred caption leaves Favourites, a failure keeps the star', async () => {
  const starred = [caption(5, { starred: true }), caption(6, { starred: true })];
  await withSettings({ storage: onHistory, mock: { responses: historyResponses({ history_list_starred: { value: starred } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.click('.chip[data-filter="starred"]');
    await until(opened.page, () => document.querySelectorAll('.cap-line').length === 2);
    await opened.respond('history_list_starred', { value: [starred[1]] });
    await opened.page.click('.cap-line[data-id="5"] .star');
    await whenInvoked(opened, 'history_list_starred', 2);
    await until(opened.page, () => document.querySelectorAll('.cap-line').length === 1);
    assert.deepEqual((await invoked(opened, 'history_set_starred')).map((c) => c.args), [{ id: 5, starred: false }]);
    await opened.respond('history_set_starred', { error: 'disk I/O error' });
    await opened.page.click('.cap-line[data-id="6"] .star');
    await whenToast(opened.page, 'disk I/O error');
    assert.deepEqual((await lines(opened.page)).map((l) => [l.id, l.star]), [['6', true]]);
  });
  // In a session a star lights up in place, nothing is reloaded.
  await withSettings({ storage: onHistory, mock: { responses: historyResponses() } }, async (opened) => {
    await whenLoaded(opened);
    await until(opened.page, () => document.querySelectorAll('.cap-line').length === 2);
    await opened.page.click('.cap-line[data-id="1"] .star');
    await until(opened.page, () => document.querySelector('.cap-line[data-id="1"] .star').classList.contains('on'));
    assert.deepEqual((await invoked(opened, 'history_set_starred')).map((c) => c.args), [{ id: 1, starred: true }]);
    assert.equal((await invoked(opened, 'history_list_sessions')).length, 1);
  });
});

test('a star is drawn whenever it can be seen: starred, on a hovered line, focused; its size never changes', async () => {
  const found = [caption(1), caption(2), caption(3, { starred: true })];
  await withSettings({ storage: onHistory, mock: { responses: historyResponses({ history_search: { value: found } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.type('#hist-search', 'x');
    await until(opened.page, () => document.querySelectorAll('#hist-list .card:not(.sess) .cap-line').length === 3);
    const stars = () => opened.page.$$eval('.cap-line .star', (ss) => ss.map((s) => {
      const box = s.getBoundingClientRect();
      return { drawn: !!s.querySelector('svg'), shown: getComputedStyle(s).opacity === '1', size: `${box.width}x${box.height}` };
    }));
    assert.deepEqual(await stars(), [
      { drawn: false, shown: false, size: '19x19' }, { drawn: false, shown: false, size: '19x19' }, { drawn: true, shown: true, size: '19x19' },
    ]);
    await opened.page.hover('.cap-line[data-id="1"] .cap-tr');
    await opened.page.keyboard.press('Tab');
    await opened.page.focus('.cap-line[data-id="2"] .star');
    assert.deepEqual(await stars(), [
      { drawn: true, shown: true, size: '19x19' }, { drawn: true, shown: true, size: '19x19' }, { drawn: true, shown: true, size: '19x19' },
    ]);
  });
});

test('deleting a session and clearing everything ask first; cancel sends nothing, a failure shows its cause', async () => {
  await withSettings({ storage: onHistory, mock: { responses: historyResponses() } }, async (opened) => {
    await whenLoaded(opened);
    await until(opened.page, () => document.querySelectorAll('.sess').length === 4);
    const cases = [
      ['.sess[data-session="7"] .sess-delete', '#confirm-cancel', 'history_clear_session', 0],
      ['.sess[data-session="7"] .sess-delete', '#confirm-ok', 'history_clear_session', 1],
      ['#hist-clear-all', '#confirm-cancel', 'history_clear', 0],
      ['#hist-clear-all', '#confirm-ok', 'history_clear', 1],
    ];
    for (const [trigger, answer, cmd, count] of cases) {
      const lists = (await invoked(opened, 'history_list_sessions')).length;
      await opened.page.click(trigger);
      const title = await opened.page.$eval('#confirm-title', (n) => n.textContent);
      assert.equal(title, cmd === 'history_clear' ? 'Apagar tudo' : 'Apagar sessão');
      await opened.page.click(answer);
      if (count) await whenInvoked(opened, 'history_list_sessions', lists + 1);
      else await opened.page.waitForTimeout(100);
      assert.equal((await invoked(opened, cmd)).length, count, `${trigger} ${answer}`);
    }
    assert.deepEqual((await invoked(opened, 'history_clear_session')).map((c) => c.args), [{ sessionId: 7 }]);
    await opened.respond('history_clear', { error: 'database is locked' });
    await opened.page.click('#hist-clear-all');
    await opened.page.click('#confirm-ok');
    await whenToast(opened.page, 'database is locked');
  });
});

test('a long session comes a page at a time: the next page is asked for as the end of the lines comes into view', async () => {
  const page1 = Array.from({ length: 200 }, (_, i) => caption(i + 1));
  await withSettings({ storage: onHistory, mock: { responses: historyResponses({ history_list_captures: { value: page1 } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await until(page, () => document.querySelectorAll('.sess.open .cap-line').length === 200);
    await opened.respond('history_list_captures', { value: Array.from({ length: 50 }, (_, i) => caption(201 + i)) });
    await page.$eval('.sess.open .cap-more', (n) => n.scrollIntoView());
    await until(page, () => document.querySelectorAll('.sess.open .cap-line').length === 250);
    const ids = await page.$$eval('.sess.open .cap-line', (ls) => ls.map((l) => Number(l.dataset.id)));
    assert.deepEqual(ids, Array.from({ length: 250 }, (_, i) => i + 1));
    // A short page is the last: nothing more is asked however far the user scrolls.
    assert.equal(await page.$('.sess.open .cap-more'), null);
    await page.$eval('.sess.open .cap-line:last-child', (n) => n.scrollIntoView());
    assert.deepEqual((await invoked(opened, 'history_list_captures')).map((c) => c.args),
      [{ sessionId: 9, limit: 200, offset: 0 }, { sessionId: 9, limit: 200, offset: 200 }]);
  });
});

test('export: the formats open in place, the program saves the file with progress shown, nothing for an empty session, a failure keeps them', async () => {
  const saved = { name: 'tavro-sessao-9 (2).srt', path: '/home/u/Downloads/tavro-sessao-9 (2).srt' };
  await withSettings({ storage: onHistory, mock: { responses: historyResponses({ history_export_save: { held: true } }) } }, async (opened) => {
    await whenLoaded(opened);
    const page = opened.page;
    await until(page, () => document.querySelector('.sess.open .export'));
    const formats = () => page.$eval('.sess.open .export-fmts', (n) => !n.hidden);
    assert.equal(await formats(), false);
    await page.click('.sess.open .export > .btn');
    assert.equal(await formats(), true);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.fmt), 'srt');
    assert.deepEqual(await texts(page, '.sess.open .export-fmts .btn'), ['Legendas (.srt)', 'Texto simples (.txt)', 'Markdown (.md)']);
    await page.click('.sess.open [data-fmt="srt"]');
    await whenInvoked(opened, 'history_export_save');
    // Another session's progress is not this button's.
    await opened.emit('history:export-progress', { sessionId: 8, fmt: 'srt', done: 1, total: 2 });
    await opened.emit('history:export-progress', { sessionId: 9, fmt: 'srt', done: 50000, total: 200000 });
    await until(page, () => document.querySelector('.sess.open [data-fmt="srt"]').textContent === '25 %');
    await opened.release('history_export_save', { value: saved });
    await whenToast(page, 'Salvo em Downloads: tavro-sessao-9 (2).srt');
    assert.equal(await formats(), false);
    assert.equal(await page.$eval('.sess.open [data-fmt="srt"]', (n) => n.textContent), 'Legendas (.srt)');

    await opened.respond('history_export_save', { value: null });
    await page.click('.sess.open .export > .btn');
    await page.click('.sess.open [data-fmt="md"]');
    await until(page, () => document.querySelector('.sess.open .export-fmts').hidden);
    await opened.respond('history_export_save', { error: 'sessão não encontrada' });
    await page.click('.sess.open .export > .btn');
    await page.click('.sess.open [data-fmt="txt"]');
    await whenToast(page, 'Export: sessão não encontrada');
    assert.equal(await formats(), true);
    assert.deepEqual((await invoked(opened, 'history_export_save')).map((c) => c.args),
      [{ sessionId: 9, fmt: 'srt' }, { sessionId: 9, fmt: 'md' }, { sessionId: 9, fmt: 'txt' }]);
    assert.deepEqual(await invoked(opened, 'history_export'), [], 'the text never crosses into the page');
    // A file the web view itself saves is still named; a refusal says why.
    await opened.emit('download:failed', { error: 'Permission denied' });
    await whenToast(page, 'Não consegui salvar o arquivo: Permission denied');
  });
});

test('summary and questions: answers and errors only as text, the expired session sends the user to Account', async () => {
  await withSettings({ storage: onHistory, mock: { responses: historyResponses({ history_summarize: { value: `Resumo ${MARKUP}\nlinha 2` } }) } }, async (opened) => {
    await whenLoaded(opened);
    const page = opened.page;
    await until(page, () => document.querySelector('.sess.open .recap'));
    const out = () => page.$eval('.sess.open .recap-out', (n) => [n.hidden, n.classList.contains('err'), n.textContent]);
    await page.click('.sess.open .recap-row .btn');
    await until(page, () => document.querySelector('.sess.open .recap-out').textContent.startsWith('Resumo'));
    assert.deepEqual(await out(), [false, false, `Resumo ${MARKUP}\nlinha 2`]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$eval('.sess.open .recap-row .btn', (b) => b.disabled), false);

    // An empty question sends nothing; Enter asks with the trimmed text.
    await page.click('.sess.open .recap-row button:last-child');
    await page.fill('.sess.open .ask-box', '   ');
    await page.press('.sess.open .ask-box', 'Enter');
    await page.waitForTimeout(100);
    assert.equal((await invoked(opened, 'history_ask')).length, 0);
    await opened.respond('history_ask', { error: 'HTTP 500: ' });
    await page.fill('.sess.open .ask-box', '  quem falou?  ');
    await page.press('.sess.open .ask-box', 'Enter');
    await until(page, () => document.querySelector('.sess.open .recap-out').classList.contains('err'));
    assert.deepEqual(await out(), [false, true, 'HTTP 500: ']);
    assert.deepEqual((await invoked(opened, 'history_ask')).map((c) => c.args), [{ sessionId: 9, question: 'quem falou?' }]);

  });
});

test('a summary refused for want of a session says so in the panel and on the Account tab, at its top with the sign-in open', async () => {
  const EXPIRED = 'sessao_expirou: sua sessão expirou. Entre de novo com seu email na aba Conta.';
  // [locale, signed in before, the panel's text, the Account tab's reason]
  const cases = [
    ['pt-BR', true, 'Sua sessão expirou. Entre de novo com seu email, aqui na aba Conta.',
      'O resumo e as perguntas do histórico precisam que você entre na sua conta. Entre aqui com seu email.'],
    ['pt-BR', false, 'Resumos e perguntas precisam que você entre na sua conta, na aba Conta.',
      'O resumo e as perguntas do histórico precisam que você entre na sua conta. Entre aqui com seu email.'],
    ['en', false, 'Summaries and questions need you to sign in, over in the Account tab.',
      'History summaries and questions need you to sign in. Sign in here with your email.'],
    ['es', false, 'Los resúmenes y las preguntas necesitan que inicies sesión, en la pestaña Cuenta.',
      'Los resúmenes y las preguntas del historial necesitan que inicies sesión. Inicia sesión aquí con tu email.'],
  ];
  // Enough sessions to scroll the History tab well past the Account tab's sign-in.
  const many = Array.from({ length: 40 }, (_, i) => ({ ...sessionsNow()[0], id: 100 + i, assunto: `Sessão ${i}` }));
  for (const [locale, before, panel, reason] of cases) {
    const responses = historyResponses({ history_list_sessions: { value: many }, has_session: { value: before },
      history_summarize: { error: EXPIRED } });
    await withSettings({ locale, viewport: { width: 720, height: 400 }, storage: onHistory, mock: { responses } }, async (opened) => {
      const { page } = opened;
      await whenLoaded(opened);
      await until(page, () => document.querySelector('.sess.open .recap'));
      await until(page, (on) => !document.getElementById('account-signout').hidden === on, before);
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      // The native side has forgotten the token and sends the page to Account before it answers.
      await opened.respond('has_session', { value: false });
      await page.click('.sess.open .recap-row .btn');
      await opened.emit('ui:abrir-aba', 'account');
      await until(page, (text) => document.querySelector('.sess.open .recap-out').textContent === text, panel);
      assert.deepEqual(await toasts(page), []);
      await until(page, () => !document.getElementById('tab-account').hidden);
      const shown = await page.evaluate(() => ({
        reason: document.getElementById('account-why').hidden ? null : document.getElementById('account-why').textContent,
        form: !document.getElementById('login-form').hidden,
        signOut: !document.getElementById('account-signout').hidden,
        // The reason and the address field are in view.
        inView: ['account-why', 'login-email'].every((id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          return r.top >= 0 && r.bottom <= window.innerHeight;
        }),
      }));
      assert.deepEqual(shown, { reason, form: true, signOut: false, inView: true }, `${locale} ${before}`);
    });
  }
});

test('the recording switch takes the stored state and sends changes; a failure keeps the user\'s choice', async () => {
  const cases = [[{ value: false }, false], [{ error: 'x' }, true]];
  for (const [answer, checked] of cases) {
    await withSettings({ mock: { responses: historyResponses({ history_get_enabled: answer, history_set_enabled: { error: 'somente leitura' } }) } }, async (opened) => {
      await whenLoaded(opened);
      assert.equal(await opened.page.$eval('#hist-enabled', (c) => c.checked), checked);
      await opened.page.click('.tab[data-tab="history"]');
      await opened.page.click('#hist-enabled');
      await whenToast(opened.page, 'somente leitura');
      assert.equal(await opened.page.$eval('#hist-enabled', (c) => c.checked), !checked);
      assert.deepEqual((await invoked(opened, 'history_set_enabled')).map((c) => c.args), [{ on: !checked }]);
    });
  }
});
