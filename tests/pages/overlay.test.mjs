// The caption overlay (ui/index.html) driven through the shell's bridge over a fake transport.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { inlineScripts, pageSuite, shownTexts, undrawable, uiDir, until } from './support/harness.mjs';

const withPage = pageSuite();
const PAGE = 'index.html';

const LOAD_COMMANDS = ['get_show_original', 'get_caption_size', 'get_content_protected', 'get_bg_alpha',
  'get_text_alpha', 'get_tradutor_pronto', 'update_pendente'];
const EVENTS = ['caption:final', 'overlay:status', 'overlay:langs', 'overlay:vibrancy', 'ui:show-original',
  'caption:size', 'overlay:content-protected', 'overlay:bg-alpha', 'overlay:text-alpha', 'mt:pronto',
  'update:available', 'vision:error', 'pipeline:status'];

// Everything a test looks at, read in one go.
function snapshot(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (id) => getComputedStyle($(id)).display !== 'none';
    return {
      from: $('from').textContent,
      to: $('to').textContent,
      meta: $('meta').textContent,
      status: $('status').textContent,
      statusWarn: $('status').classList.contains('error'),
      statusKind: ['live', 'busy', 'paused', 'stopped', 'error'].filter((k) => $('status').classList.contains(k)).join(),
      original: $('original').textContent,
      previous: $('previous').textContent,
      previousShown: $('previous').classList.contains('show'),
      translated: $('translated').textContent,
      partial: $('translated').classList.contains('partial'),
      body: Array.from(document.body.classList),
      badgeVisible: shown('badge-visible'),
      badgeVisibleTip: $('badge-visible').title,
      badgeMt: shown('badge-mt') ? [$('badge-mt').textContent, $('badge-mt').title] : null,
      badgeUpd: shown('badge-upd') ? [$('badge-upd').textContent, $('badge-upd').title] : null,
    };
  });
}

// Bound and answered: the meta line says ui_ready succeeded, or the status shows its failure.
const whenReady = (page) => until(page, () => document.getElementById('meta').textContent.endsWith('ui_ready OK')
  || document.getElementById('status').textContent === 'erro');

const styleOf = (page, id, props, pseudo) => page.evaluate(([i, ps, pe]) => {
  const cs = getComputedStyle(document.getElementById(i), pe || null);
  return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
}, [id, props, pseudo]);

// Waits for transitions to settle on the expected computed values.
async function settles(page, id, expected) {
  try {
    await until(page, ([i, exp]) => {
      const cs = getComputedStyle(document.getElementById(i));
      return Object.entries(exp).every(([p, v]) => cs.getPropertyValue(p) === v);
    }, [id, expected]);
  } catch {
    assert.deepEqual(await styleOf(page, id, Object.keys(expected)), expected, `computed style of #${id}`);
  }
}

const alphaOf = (rgba) => {
  const m = /rgba?\(([^)]+)\)/.exec(rgba);
  const parts = m[1].split(',').map((s) => Number(s.trim()));
  return parts.length === 4 ? parts[3] : 1;
};

test('the page is one document with one inline script, one style element and nothing from outside', () => {
  const html = readFileSync(path.join(uiDir, PAGE), 'utf8');
  assert.equal(inlineScripts(html).length, 1);
  assert.equal((html.match(/<script\b/gi) || []).length, 1);
  assert.equal((html.match(/<style\b/gi) || []).length, 1);
  assert.doesNotMatch(html, /\s(src|href)\s*=/i, 'no loads of any kind');
  assert.doesNotMatch(html, /<[^>]+\son[a-z]+\s*=/i, 'no inline event-handler attributes');
  assert.match(html, /<html lang="pt-BR">/);
  assert.match(html, /<title>Tavro overlay<\/title>/);
});

test('at load: listeners in order, each area read once, ui_ready last', async () => {
  await withPage(PAGE, {}, async ({ page, calls }) => {
    await whenReady(page);
    const log = await calls();
    assert.deepEqual(log.filter((c) => c.kind === 'listen').map((c) => c.event), EVENTS);
    const invoked = log.filter((c) => c.kind === 'invoke');
    assert.deepEqual(invoked.map((c) => c.cmd), [...LOAD_COMMANDS, 'ui_ready']);
    assert.ok(invoked.every((c) => JSON.stringify(c.args) === '{}'));
    // Each load-time read comes after the listener of its own area has been requested.
    const at = (pred) => log.findIndex(pred);
    assert.ok(at((c) => c.cmd === 'get_caption_size') > at((c) => c.event === 'caption:size'));
    assert.ok(at((c) => c.cmd === 'update_pendente') > at((c) => c.event === 'update:available'));

    const s = await snapshot(page);
    assert.equal(s.meta, 'ev=0 · ui_ready OK');
    assert.deepEqual([s.from, s.to, s.status, s.original, s.translated, s.partial],
      ['??', '??', 'conectando…', 'Escutando…', '…', true]);
    // Other programs can always capture the window here, so the badge is there from the start.
    assert.deepEqual([s.badgeVisible, s.badgeMt, s.badgeUpd, s.previousShown], [true, null, null, false]);
    assert.equal(s.statusKind, 'live');
    assert.ok(s.body.includes('size-m'));
  });
});

test('load-time answers are applied exactly like their events', async () => {
  const mock = { responses: {
    get_show_original: { value: false }, get_caption_size: { value: 'l' }, get_content_protected: { value: false },
    get_bg_alpha: { value: 0.2 }, get_text_alpha: { value: 0.5 }, get_tradutor_pronto: { value: false },
    update_pendente: { value: { versao: '0.6.0', atual: '0.5.1', notas: 'x', data: null } },
  } };
  await withPage(PAGE, { mock }, async ({ page }) => {
    await whenReady(page);
    const s = await snapshot(page);
    assert.ok(s.body.includes('hide-original') && s.body.includes('size-l'), s.body.join(' '));
    assert.equal(s.badgeVisible, true);
    assert.deepEqual(s.badgeMt, ['SEM TRADUTOR', 'Nenhum tradutor configurado — clique para resolver']);
    assert.deepEqual(s.badgeUpd, ['↑ 0.6.0', 'Nova versão disponível — clique para ver']);
    await settles(page, 'overlay', { 'background-color': 'rgba(14, 19, 31, 0.2)' });
    await settles(page, 'translated', { opacity: '0.5', 'font-size': '28px' });
  });
});

test('load-time failures fall back, and a refused ui_ready is shown as an error', async () => {
  const responses = Object.fromEntries(LOAD_COMMANDS.map((c) => [c, { error: `falhou ${c}` }]));
  responses.ui_ready = { error: 'estado não registrado' };
  await withPage(PAGE, { mock: { responses } }, async ({ page }) => {
    await whenReady(page);
    const s = await snapshot(page);
    assert.ok(!s.body.includes('hide-original') && s.body.includes('size-m'), s.body.join(' '));
    assert.deepEqual([s.badgeVisible, s.badgeMt, s.badgeUpd], [true, null, null]);
    assert.equal(s.original, '⚠️ invoke(ui_ready): estado não registrado');
    assert.deepEqual([s.translated, s.partial, s.status, s.statusWarn], ['—', true, 'erro', true]);
    await settles(page, 'overlay', { 'background-color': 'rgba(14, 19, 31, 0.55)' });
  });
});

test('a caption shows both lines, and the meta line counts events and totals the timings', async () => {
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    await emit('overlay:langs', { from: 'en', to: 'pt' });
    let s = await snapshot(page);
    assert.deepEqual([s.from, s.to, s.meta], ['EN', 'PT', 'ev=1 · último: overlay:langs']);
    await emit('overlay:langs', { to: 'es' });

    const cases = [
      [{ asr_ms: 120, mt_ms: 80, e2e_ms: 310 }, 'ASR 120ms · MT 80ms · Σ 310ms'],
      [{ asr_ms: 120, mt_ms: 80 }, 'ASR 120ms · MT 80ms · Σ 200ms'],
      [{ asr_ms: 0, mt_ms: 0, e2e_ms: 0 }, 'ASR 0ms · MT 0ms · Σ 0ms'],
      [{ asr_ms: 95 }, 'ASR 95ms · MT ?ms · Σ ?ms'],
      [{}, 'ASR ?ms · MT ?ms · Σ ?ms'],
    ];
    let events = 2;
    for (const [timings, meta] of cases) {
      events += 1;
      await emit('caption:final', { original: `hello ${events}`, translated: `olá ${events}`, ...timings });
      s = await snapshot(page);
      assert.equal(s.meta, `ev=${events} · ${meta}`);
      assert.deepEqual([s.original, s.translated, s.partial], [`hello ${events}`, `olá ${events}`, false]);
    }
    assert.deepEqual([s.from, s.to, s.status, s.statusWarn], ['EN', 'ES', 'ao vivo', false]);
    assert.ok(s.body.includes('traduzindo'));
  });
});

test('the previous translation lingers 4 s; the same translation twice does not bring it back', async () => {
  await withPage(PAGE, { clock: true }, async ({ page, emit }) => {
    await whenReady(page);
    await emit('caption:final', { original: 'one', translated: 'um', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    assert.equal((await snapshot(page)).previousShown, false, 'nothing before the first caption');
    await emit('caption:final', { original: 'two', translated: 'dois', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    let s = await snapshot(page);
    assert.deepEqual([s.previous, s.previousShown, s.translated], ['um', true, 'dois']);
    await page.clock.runFor(3900);
    assert.equal((await snapshot(page)).previousShown, true);
    await page.clock.runFor(200);
    assert.equal((await snapshot(page)).previousShown, false);

    await emit('caption:final', { original: 'two again', translated: 'dois', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    s = await snapshot(page);
    assert.deepEqual([s.previousShown, s.original], [false, 'two again']);
    await emit('caption:final', { original: 'nothing', translated: '', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    assert.equal((await snapshot(page)).previousShown, false, 'an empty translation brings nothing back');
  });
});

test('an update announced while captions flow appears only 20 s after the last caption', async () => {
  await withPage(PAGE, { clock: true }, async ({ page, emit }) => {
    await whenReady(page);
    await emit('caption:final', { original: 'a', translated: 'b', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    await emit('update:available', { versao: '0.7.0', atual: '0.5.1', notas: null, data: null });
    await page.clock.runFor(15000);
    await emit('caption:final', { original: 'c', translated: 'd', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    await page.clock.runFor(19000);
    let s = await snapshot(page);
    assert.equal(s.badgeUpd, null);
    assert.ok(s.body.includes('traduzindo'));
    await page.clock.runFor(1100);
    s = await snapshot(page);
    assert.ok(!s.body.includes('traduzindo'));
    assert.deepEqual(s.badgeUpd, ['↑ 0.7.0', 'Nova versão disponível — clique para ver']);
    await emit('update:available', {});
    assert.deepEqual((await snapshot(page)).badgeUpd, ['↑ 0.7.0', 'Nova versão disponível — clique para ver'],
      'an update without versao never hides the badge');
  });
});

test('show-original off collapses the original line and on brings it back', async () => {
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    await emit('caption:final', { original: 'hello there', translated: 'olá', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    await emit('ui:show-original', { on: false });
    assert.ok((await snapshot(page)).body.includes('hide-original'));
    await settles(page, 'original', { height: '0px', opacity: '0' });
    await emit('ui:show-original', { on: true });
    assert.ok(!(await snapshot(page)).body.includes('hide-original'));
    await settles(page, 'original', { height: '18px', opacity: '1' });
    await emit('ui:show-original', {});
    assert.ok(!(await snapshot(page)).body.includes('hide-original'), 'only an explicit false hides it');
  });
});

test('caption:size restyles the three lines live; an unknown size keeps the defaults', async () => {
  const sizes = {
    s: [[11, 16], [14, 19], [18, 25]],
    m: [[13, 18], [16, 22], [22, 30]],
    l: [[15, 21], [19, 26], [28, 38]],
    xl: [[17, 23], [22, 30], [34, 44]],
  };
  const cases = [['xl', 'xl'], ['s', 's'], ['huge', 'm'], ['l', 'l'], ['', 'm'], ['m', 'm']];
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    for (const [sent, expected] of cases) {
      await emit('caption:size', sent);
      const [o, p, t] = sizes[expected];
      await settles(page, 'original', { 'font-size': `${o[0]}px`, 'line-height': `${o[1]}px` });
      await settles(page, 'previous', { 'font-size': `${p[0]}px`, 'line-height': `${p[1]}px` });
      await settles(page, 'translated', { 'font-size': `${t[0]}px`, 'line-height': `${t[1]}px` });
      const classes = (await snapshot(page)).body.filter((c) => c.startsWith('size-'));
      assert.equal(classes.length, 1, `one size class after ${JSON.stringify(sent)}: ${classes}`);
    }
  });
});

test('opacity events restyle the panel and the text live, clamped', async () => {
  const bg = [[0, 0], [1.5, 1], [0.4, 0.4], [-3, 0], ['0.3', 0.55], [null, 0.55]];
  const text = [[0.1, 0.3], [0.7, 0.7], [0, 1], [4, 1], ['x', 1]];
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    for (const [sent, alpha] of bg) {
      await emit('overlay:bg-alpha', sent);
      await until(page, (a) => {
        const m = /rgba?\(([^)]+)\)/.exec(getComputedStyle(document.getElementById('overlay')).backgroundColor);
        const parts = m[1].split(',').map(Number);
        return Math.abs((parts[3] ?? 1) - a) < 1e-6;
      }, alpha).catch(async () => {
        const { 'background-color': got } = await styleOf(page, 'overlay', ['background-color']);
        assert.equal(alphaOf(got), alpha, `background after ${JSON.stringify(sent)}`);
      });
    }
    for (const [sent, alpha] of text) {
      await emit('overlay:text-alpha', sent);
      for (const id of ['original', 'translated']) await settles(page, id, { opacity: String(alpha) });
    }

    // Under the acrylic effect the panel keeps only a tint of its own background.
    await emit('overlay:bg-alpha', 0.4);
    await emit('overlay:vibrancy', { on: true });
    await until(page, () => getComputedStyle(document.getElementById('overlay')).backgroundColor
      === 'rgba(14, 19, 31, 0.14)');
    const { 'backdrop-filter': blur } = await styleOf(page, 'overlay', ['backdrop-filter']);
    assert.equal(blur, 'none');
    await emit('overlay:vibrancy', { on: false });
    assert.ok(!(await snapshot(page)).body.includes('has-vibrancy'));
  });
});

test('the status line claims work only while there is work, and paused and failed look apart from live', async () => {
  // Each status with the look it must get: the pulsing dot belongs to the working states.
  const cases = [
    ['carregando…', 'live'], ['ao vivo', 'live'], ['transcrevendo', 'live'], ['silêncio', 'live'],
    ['pausado', 'paused'], ['parado', 'stopped'], ['erro MT', 'error'], ['erro ASR', 'error'],
    ['erro captura — servidor de som (PulseAudio/PipeWire) inacessível', 'error'],
    ['adicione sua chave em Tradução', 'error'], ['escolha Tavro Cloud em Tradução', 'error'],
    ['modelo `ggml-base.bin` não baixado — baixe em Settings', 'error'], ['', 'stopped'],
    ['atualizando o histórico…', 'live'],
    // The model is on its way: work, though nothing listens yet.
    ['baixando o modelo `ggml-base.bin`…', 'busy'],
    ['modelo `ggml-base.bin` não baixado (HTTP: Could not resolve host: huggingface.co) — tente de novo em Settings', 'error'],
    // A model arrived or was made active after such a failure: nothing is wrong any more.
    ['pronto — inicie em Settings', 'stopped'],
  ];
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    const look = async () => ({
      ...(await styleOf(page, 'status', ['color'])),
      ...(await styleOf(page, 'status', ['animation-name', 'background-color'], '::before')),
    });
    await emit('overlay:status', { status: 'ao vivo' });
    const live = await look();
    assert.equal(live['animation-name'], 'pulse');
    for (const [status, kind] of cases) {
      await emit('overlay:status', { status });
      const s = await snapshot(page);
      assert.deepEqual([s.status, s.statusKind, s.statusWarn], [status, kind, kind === 'error'], status);
      assert.equal(s.original, kind === 'live' ? 'Escutando…' : '', `${status}: listening only while live`);
      const got = await look();
      const working = kind === 'live' || kind === 'busy';
      if (working) {
        assert.deepEqual(got, live, status);
      } else {
        assert.equal(got['animation-name'], 'none', `${status}: the dot rests`);
        assert.notEqual(got.color, live.color, `${status}: not the live colour`);
      }
      // Whatever it shows, an overlay left alone comes to rest within seconds: an endless
      // animation would keep the whole window repainting for as long as it sits there.
      const running = await page.evaluate(() => document.getAnimations()
        .filter((a) => a.playState === 'running')
        .map((a) => [a.animationName, a.effect.getComputedTiming().endTime]));
      assert.deepEqual(running.filter(([, end]) => !(end <= 8000)), [], status);
      assert.equal(running.some(([name]) => name === 'pulse'), working, `${status}: beats`);
    }
    await emit('overlay:status', { status: 'pausado' });
    const paused = await look();
    await emit('overlay:status', { status: 'erro MT' });
    assert.notDeepEqual(paused, await look(), 'paused and failed look different too');
  });
});

test('with no pipeline the overlay neither listens nor connects, and a failed start keeps its reason', async () => {
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    // ui_ready answers with the pipeline's state; nothing runs.
    await emit('pipeline:status', { running: false });
    let s = await snapshot(page);
    assert.deepEqual([s.status, s.statusKind, s.original, s.translated, s.partial],
      ['parado', 'stopped', '', '…', true]);

    // A start that fails says why; being told again that nothing runs does not hide it.
    const reason = 'modelo `ggml-tiny.bin` não baixado — baixe em Settings';
    await emit('overlay:status', { status: reason });
    await emit('pipeline:status', { running: false });
    s = await snapshot(page);
    assert.deepEqual([s.status, s.statusKind, s.original], [reason, 'error', '']);

    // A start that works listens again, until its first caption takes the line.
    await emit('pipeline:status', { running: true });
    await emit('overlay:status', { status: 'carregando…' });
    await emit('overlay:status', { status: 'ao vivo' });
    s = await snapshot(page);
    assert.deepEqual([s.status, s.statusKind, s.original], ['ao vivo', 'live', 'Escutando…']);
    await emit('caption:final', { original: 'hi', translated: 'oi', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    await emit('pipeline:status', { running: false });
    s = await snapshot(page);
    assert.deepEqual([s.status, s.statusKind, s.original, s.translated], ['parado', 'stopped', 'hi', 'oi']);
    await emit('overlay:status', { status: 'parado' });
    assert.equal((await snapshot(page)).original, 'hi', 'the last caption stays readable');
  });
});

// A run whose history did not open keeps nothing it captions: the status line says so from
// then on, after whatever it shows, and a failed start keeps its reason.
test('a history that did not open is named on the status line for the rest of the run', async () => {
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    const reason = 'modelo `ggml-tiny.bin` não baixado — baixe em Settings';
    await emit('overlay:status', { status: reason });
    await emit('overlay:status', { status: 'histórico desativado nesta sessão' });
    let s = await snapshot(page);
    assert.deepEqual([s.status, s.statusKind], [reason + ' · sem histórico', 'error']);
    const cases = [
      ['carregando…', 'carregando… · sem histórico', 'live'], ['ao vivo', 'ao vivo · sem histórico', 'live'],
      ['pausado', 'pausado · sem histórico', 'paused'], ['', 'histórico desativado nesta sessão', 'stopped'],
    ];
    for (const [status, shown, kind] of cases) {
      await emit('overlay:status', { status });
      s = await snapshot(page);
      assert.deepEqual([s.status, s.statusKind], [shown, kind], status);
    }
    await emit('pipeline:status', { running: true });
    await emit('overlay:status', { status: 'ao vivo' });
    await emit('pipeline:status', { running: false });
    s = await snapshot(page);
    assert.deepEqual([s.status, s.statusKind], ['parado · sem histórico', 'stopped']);
  });
});

test('a long reason why nothing runs is shown whole at the default size, the caption lines giving way', async () => {
  const reason = 'modelo `ggml-base.bin` não baixado (HTTP: Could not resolve host: huggingface.co) — tente de novo em Settings';
  await withPage(PAGE, { viewport: { width: 720, height: 180 } }, async ({ page, emit }) => {
    await whenReady(page);
    await emit('mt:pronto', false);  // the widest bar: every badge shown
    await emit('overlay:status', { status: reason });
    // Whole (no line or end cut off), inside the panel, and the caption still in the panel.
    await until(page, () => {
      const text = document.getElementById('status-text');
      const box = text.getBoundingClientRect();
      const panel = document.getElementById('overlay').getBoundingClientRect();
      const translated = document.getElementById('translated').getBoundingClientRect();
      return text.scrollWidth <= text.clientWidth + 0.5 && text.scrollHeight <= text.clientHeight + 0.5
        && box.left >= panel.left && box.right <= panel.right && box.bottom <= panel.bottom
        && translated.bottom <= panel.bottom + 0.5;
    }, null, { message: 'the reason is cut, or pushes the caption out of the panel' });
    assert.equal(await page.textContent('#status-text'), reason);
  });
});

test('the warning badges, the visible-to-others badge and the clickable parts', async () => {
  await withPage(PAGE, {}, async ({ page, emit, calls }) => {
    await whenReady(page);
    await emit('mt:pronto', false);
    assert.deepEqual((await snapshot(page)).badgeMt, ['SEM TRADUTOR', 'Nenhum tradutor configurado — clique para resolver']);
    await emit('mt:pronto', true);
    assert.equal((await snapshot(page)).badgeMt, null);
    await emit('mt:pronto', false);

    // Whatever the protection switch says, others can capture the window: the badge stays and
    // its tooltip says what the switch does and does not do.
    await emit('overlay:content-protected', true);
    let s = await snapshot(page);
    assert.equal(s.badgeVisible, true);
    assert.match(s.badgeVisibleTip, /qualquer programa pode capturar/);
    assert.match(s.badgeVisibleTip, /só a tira das capturas de região do próprio Tavro/);
    await emit('overlay:content-protected', false);
    s = await snapshot(page);
    assert.equal(s.badgeVisible, true);
    assert.doesNotMatch(s.badgeVisibleTip, /Esconder em chamadas/);
    // The eye is drawn: without an emoji font the character would show as a box.
    assert.deepEqual(await shownTexts(page, '#badge-visible'), ['👁 VISÍVEL']);
    assert.equal(await page.textContent('#badge-visible'), ' VISÍVEL');
    assert.equal(await page.locator('#badge-visible svg').count(), 1);
    assert.deepEqual(await undrawable(page), []);

    await emit('update:available', { versao: '1.0.0', atual: '0.5.1', notas: null, data: null });
    await page.click('#badge-mt');
    await page.click('#badge-upd');
    // The whole panel, caption lines included, moves the window; the badges are buttons.
    await page.dblclick('#translated', { force: true });
    await page.click('#meta', { force: true });
    const tail = (await calls()).filter((c) => c.kind !== 'listen').slice(-5);
    assert.deepEqual(tail, [
      { kind: 'invoke', cmd: 'abrir_ajustes', args: { aba: 'translator' } },
      { kind: 'invoke', cmd: 'update_abrir', args: {} },
      { kind: 'window', op: 'startDragging' },
      { kind: 'window', op: 'toggleMaximize' },
      { kind: 'window', op: 'startDragging' },
    ]);
  });
});

test('reduced motion stops the pulsing dot, the badge glow and the caption transition', async () => {
  await withPage(PAGE, { reducedMotion: 'reduce' }, async ({ page }) => {
    await whenReady(page);
    assert.equal((await styleOf(page, 'status', ['animation-name'], '::before'))['animation-name'], 'none');
    assert.equal((await styleOf(page, 'badge-visible', ['animation-name']))['animation-name'], 'none');
    assert.equal((await styleOf(page, 'translated', ['transition-property']))['transition-property'], 'none');
  });
});

test('the badge texts speak the interface language', async () => {
  const cases = [
    [{ storage: { 'tavro-ui-lang': 'en' } }, 'NO TRANSLATOR', 'New version available — click to view'],
    [{ storage: { 'tavro-ui-lang': 'es' }, locale: 'en-US' }, 'SIN TRADUCTOR', 'Nueva versión disponible — haz clic para verla'],
    [{ locale: 'es-MX' }, 'SIN TRADUCTOR', 'Nueva versión disponible — haz clic para verla'],
    [{ locale: 'fr-FR' }, 'NO TRANSLATOR', 'New version available — click to view'],
    [{ storage: { 'tavro-ui-lang': 'xx' }, locale: 'pt-PT' }, 'SEM TRADUTOR', 'Nova versão disponível — clique para ver'],
  ];
  const responses = { get_tradutor_pronto: { value: false }, update_pendente: { value: { versao: '2.0', atual: '0.5.1', notas: null, data: null } } };
  for (const [options, mt, upd] of cases) {
    await withPage(PAGE, { ...options, mock: { responses } }, async ({ page }) => {
      await whenReady(page);
      const s = await snapshot(page);
      assert.equal(s.badgeMt[0], mt, JSON.stringify(options));
      assert.equal(s.badgeUpd[1], upd, JSON.stringify(options));
    });
  }
});

test('captions, statuses and errors holding markup are shown as literal text', async () => {
  const markup = '<img src=x onerror="window.__owned=1"><b>negrito</b> & <i>itálico</i>';
  const mock = { responses: { ui_ready: { error: `<b>${markup}</b>` } } };
  await withPage(PAGE, { mock }, async ({ page, emit }) => {
    await whenReady(page);
    assert.equal((await snapshot(page)).original, `⚠️ invoke(ui_ready): <b>${markup}</b>`);
    await emit('caption:final', { original: markup, translated: `${markup}<script>window.__owned=2</script>`,
      asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    await emit('caption:final', { original: 'x', translated: 'y', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    let s = await snapshot(page);
    assert.equal(s.previous, `${markup}<script>window.__owned=2</script>`);
    await emit('caption:final', { original: markup, translated: markup, asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    await emit('overlay:langs', { from: '<b>en</b>', to: '<i>pt</i>' });
    s = await snapshot(page);
    assert.deepEqual([s.original, s.translated, s.from, s.to], [markup, markup, '<B>EN</B>', '<I>PT</I>']);
    await emit('overlay:status', { status: markup });
    assert.equal((await snapshot(page)).status, markup);
    await emit('vision:error', markup);
    assert.equal((await snapshot(page)).status, markup);
    await emit('update:available', { versao: markup, atual: '0.5.1', notas: null, data: null });
    const counts = await page.evaluate(() => ({
      elements: document.querySelectorAll('#overlay img, #overlay b, #overlay i, #overlay script').length,
      owned: window.__owned ?? null,
    }));
    assert.deepEqual(counts, { elements: 0, owned: null });
  });
});

test('a failed screen snip is shown in the status line for a few seconds', async () => {
  const failure = 'Captura falhou: sem monitor. Verifique se a sessão gráfica (X11) está acessível.';
  await withPage(PAGE, { clock: true }, async ({ page, emit }) => {
    await whenReady(page);
    await emit('overlay:status', { status: 'ao vivo' });
    await emit('vision:error', failure);
    let s = await snapshot(page);
    assert.deepEqual([s.status, s.statusWarn], [failure, true]);
    await page.clock.runFor(3000);
    await emit('vision:error', 'Captura falhou: outra.');
    await page.clock.runFor(5900);
    assert.equal((await snapshot(page)).status, 'Captura falhou: outra.', 'a second error restarts the time');
    await page.clock.runFor(200);
    s = await snapshot(page);
    assert.deepEqual([s.status, s.statusWarn], ['ao vivo', false], 'the status from before comes back');

    // A newer pipeline status replaces the snip error and is not overwritten when its time ends.
    await emit('vision:error', failure);
    await emit('overlay:status', { status: 'transcrevendo' });
    await page.clock.runFor(10000);
    s = await snapshot(page);
    assert.deepEqual([s.status, s.statusWarn], ['transcrevendo', false]);
  });
});

test('binding waits for a late bridge, then reports an absent or incomplete one', async () => {
  // Page time moves only as the test moves it, so the page has polled before the bridge comes
  // however slowly the machine runs it.
  await withPage(PAGE, { mock: { api: { afterMs: 180 } }, clock: true }, async ({ page }) => {
    await page.clock.runFor(100);
    await until(page, () => /aguardando window\.__TAVRO__ \(tentativa [1-9]\d*\)/.test(
      document.getElementById('meta').textContent));
    await page.clock.runFor(200);
    await page.clock.resume();
    await whenReady(page);
    assert.equal((await snapshot(page)).meta, 'ev=0 · ui_ready OK');
  });

  await withPage(PAGE, { mock: { api: 'absent' }, clock: true }, async ({ page }) => {
    await page.clock.runFor(1000);
    assert.match((await snapshot(page)).meta, /^ev=0 · aguardando window\.__TAVRO__ \(tentativa 20\)$/);
    await page.clock.runFor(2000);
    assert.equal((await snapshot(page)).status, 'conectando…', 'still waiting at 3 s');
    await page.clock.runFor(200);
    const s = await snapshot(page);
    assert.match(s.original, /^⚠️ window\.__TAVRO__ ainda ausente após 3s/);
    assert.deepEqual([s.status, s.statusWarn], ['erro', true]);
    await page.clock.runFor(1000);
    assert.match((await snapshot(page)).meta, /tentativa 60\)$/, 'no attempt after giving up');
  });

  for (const [api, expected] of [
    ['no-listen', '⚠️ __TAVRO__.event.listen ausente; chaves: core, event, window'],
    ['no-invoke', '⚠️ __TAVRO__.core.invoke ausente'],
  ]) {
    await withPage(PAGE, { mock: { api } }, async ({ page, calls }) => {
      await until(page, () => document.getElementById('status').textContent === 'erro');
      assert.equal((await snapshot(page)).original, expected);
      assert.deepEqual(await calls(), []);
    });
  }
});

test('a refused listener, a script error and a stray rejection are shown in the caption area', async () => {
  const mock = { failListen: { 'overlay:langs': 'Command plugin:event|listen not allowed by ACL' } };
  await withPage(PAGE, { mock, allowProblems: true }, async ({ page, emit }) => {
    await until(page, () => document.getElementById('original').textContent.startsWith('⚠️'));
    assert.equal((await snapshot(page)).original,
      '⚠️ listen(overlay:langs): Command plugin:event|listen not allowed by ACL');
    await emit('caption:final', { original: 'ok', translated: 'certo', asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    assert.equal((await snapshot(page)).translated, 'certo', 'the other listeners still work');

    const cases = [
      [() => setTimeout(() => { throw new Error('boom'); }), '⚠️ JS error: Uncaught Error: boom'],
      [() => { Promise.reject('recusado'); }, '⚠️ Promise: recusado'],
      [() => { Promise.reject(new TypeError('tipo')); }, '⚠️ Promise: tipo'],
    ];
    for (const [fn, expected] of cases) {
      await page.evaluate(fn);
      await until(page, (e) => document.getElementById('original').textContent === e, expected).catch(async () => {
        assert.equal((await snapshot(page)).original, expected);
      });
      const s = await snapshot(page);
      assert.deepEqual([s.translated, s.partial, s.status, s.statusWarn], ['—', true, 'erro', true]);
    }
  });
});

// Where the translation's lines are drawn: every line's glyph box, the translation's box, the
// panel and the window, and the rectangle of its last word.
function captionLayout(page) {
  return page.evaluate(() => {
    const box = document.getElementById('translated');
    const text = box.firstChild;
    const range = document.createRange();
    range.selectNodeContents(text);
    const lines = Array.from(range.getClientRects()).map((r) => ({ top: r.top, bottom: r.bottom }));
    const words = text.textContent.trimEnd();
    range.setStart(text, words.lastIndexOf(' ') + 1);
    range.setEnd(text, words.length);
    const last = range.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    const panel = document.getElementById('overlay').getBoundingClientRect();
    return {
      box: { top: b.top, bottom: b.bottom },
      last: { top: last.top, bottom: last.bottom, left: last.left, right: last.right },
      lines,
      panelBottom: panel.bottom - 1,
      panelRight: panel.right - 1,
      viewport: { width: innerWidth, height: innerHeight },
      original: getComputedStyle(document.getElementById('original')).opacity,
    };
  });
}

test('the newest words of a long translation are whole and visible at every size and window size', async () => {
  const long = 'Esta é uma frase muito comprida que o tradutor devolveu de uma vez só, com muitas '
    + 'palavras seguidas, para ver se as mais novas continuam à vista mesmo numa janela pequena, '
    + 'no tamanho maior de letra e com a linha anterior ainda visível por alguns segundos: FIMDALEGENDA';
  const windows = [[360, 110], [720, 180], [1000, 320]];
  await withPage(PAGE, { viewport: { width: 720, height: 180 } }, async ({ page, emit }) => {
    await whenReady(page);
    await emit('mt:pronto', false);  // a badge makes the bar taller
    for (const [width, height] of windows) {
      await page.setViewportSize({ width, height });
      for (const size of ['s', 'm', 'l', 'xl']) {
        await emit('caption:size', size);
        for (const previous of [false, true]) {
          const what = `${width}x${height} ${size}${previous ? ' with the previous line' : ''}`;
          await emit('caption:final', { original: 'A long sentence.', translated: previous ? 'Antes.' : long,
            asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
          if (previous) await emit('caption:final', { original: 'A long sentence.', translated: long, asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
          await page.waitForTimeout(260);  // the lines' transitions
          const l = await captionLayout(page);
          assert.ok(l.last.top >= l.box.top - 0.5 && l.last.bottom <= l.box.bottom + 0.5, `${what}: last word in its box`);
          assert.ok(l.box.bottom <= l.panelBottom + 0.5 && l.box.bottom <= l.viewport.height, `${what}: box inside the panel`);
          assert.ok(l.last.right <= l.panelRight, `${what}: last word not cut at the side`);
          const cut = l.lines.filter((r) => (r.top < l.box.top - 0.5 && r.bottom > l.box.top + 0.5)
            || (r.top < l.box.bottom - 0.5 && r.bottom > l.box.bottom + 0.5));
          assert.deepEqual(cut, [], `${what}: no line cut through its glyphs`);
          const shown = l.lines.filter((r) => r.top >= l.box.top - 0.5 && r.bottom <= l.box.bottom + 0.5);
          assert.ok(shown.length >= 1, what);
        }
      }
    }
    // Where there is room, nothing gives way: the original line stays at the default size.
    await page.setViewportSize({ width: 720, height: 180 });
    await emit('caption:size', 'm');
    await page.waitForTimeout(260);
    assert.equal((await captionLayout(page)).original, '1');
  });
});

test('the translation stays legible over a white picture at the lowest background opacities', async () => {
  // The share of dark pixels in the translation's box: light glyphs need a dark rim there.
  const darkShare = (page, png) => page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, img.width, img.height).data;
    let dark = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2] < 110) dark += 1;
    }
    return dark / (px.length / 4);
  }, png.toString('base64'));
  await withPage(PAGE, {}, async ({ page, emit }) => {
    await whenReady(page);
    await page.evaluate(() => { document.documentElement.style.background = '#ffffff'; });
    await emit('caption:final', { original: 'Welcome back', translated: 'Bem-vindos de volta, pessoal',
      asr_ms: 1, mt_ms: 1, e2e_ms: 2 });
    for (const alpha of [0, 0.1]) {
      await emit('overlay:bg-alpha', alpha);
      await page.waitForTimeout(250);
      const share = await darkShare(page, await page.locator('#translated').screenshot());
      assert.ok(share > 0.04, `background ${alpha}: ${(share * 100).toFixed(1)} % dark pixels around the text`);
    }
  });
});
