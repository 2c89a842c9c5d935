// The settings window's Audio tab: the spoken language, the Whisper model list, downloads,
// activation and the restart offers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { until } from './support/harness.mjs';
import {
  settingsSuite, LANGUAGES, MARKUP, PAGE, WHISPER_MODELS, baseResponses, invoked, running, texts, toasts, untilCalls, whenInvoked, whenLoaded, whenToast,
} from './support/settings-fixtures.mjs';

const withSettings = settingsSuite();
const onAudio = { 'tavro-active-tab': 'audio' };

const select = (page) => page.$eval('#lang-select', (s) => ({
  options: Array.from(s.options).map((o) => [o.value, o.textContent]),
  value: s.value,
  sub: document.getElementById('lang-sub').textContent,
}));

const rows = (page) => page.$$eval('#whisper-list .model', (rs) => rs.map((r) => ({
  active: r.classList.contains('active'),
  head: Array.from(r.querySelectorAll('.model-head > *')).map((n) => n.textContent),
  meta: r.querySelector('.model-meta').textContent,
  icon: r.querySelector('.model-meta svg') ? 'icon' : null,
  desc: r.querySelector('.model-desc').textContent,
  foot: Array.from(r.querySelectorAll('.model-foot > *')).map((n) => [n.textContent, n.tagName === 'BUTTON' ? n.disabled : null]),
})));

const pipelineCalls = async (opened) => (await invoked(opened)).filter((c) => /_pipeline$/.test(c.cmd)).map((c) => c.cmd);
const dialogOpen = (page) => page.$eval('#confirm', (d) => !d.hidden);

test('the spoken-language select lists what the native side sends, and its subtitle follows the automatic row', async () => {
  const cases = [
    ['pt-BR', LANGUAGES, 'en', 'Qual idioma o Tavro deve escutar.'],
    ['en', LANGUAGES.map((l) => ({ ...l, active: l.auto })), 'auto', 'Auto-detect costs ~30s and may fail on short speech.'],
    ['es', null, '', 'Elige qué idioma debe escuchar Whisper.'],
  ];
  for (const [locale, answer, value, sub] of cases) {
    await withSettings({ locale, storage: onAudio, mock: { responses: baseResponses({ list_languages: { value: answer } }) } }, async (opened) => {
      await whenLoaded(opened);
      const s = await select(opened.page);
      assert.deepEqual([s.value, s.sub], [value, sub], locale);
      assert.deepEqual(s.options, (answer || []).map((l) => [l.code, l.auto ? l.name : `${l.name} · ${l.native}`]));
      // A null list breaks nothing after it.
      assert.equal(await opened.page.$$eval('#whisper-list .model', (r) => r.length), WHISPER_MODELS.length);
    });
  }
  const markup = [{ code: 'xx', name: MARKUP, native: MARKUP, auto: false, active: true }];
  await withSettings({ storage: onAudio, mock: { responses: baseResponses({ list_languages: { value: markup } }) } }, async (opened) => {
    await whenLoaded(opened);
    assert.deepEqual((await select(opened.page)).options, [['xx', `${MARKUP} · ${MARKUP}`]]);
  });
});

test('changing the spoken language: stored, then a restart offer only while running; cancel keeps the pipeline running', async () => {
  const cases = [
    ['stopped', false, null, []],
    ['running, cancelled', true, '#confirm-cancel', []],
    ['running, accepted', true, '#confirm-ok', ['stop_pipeline', 'start_pipeline']],
  ];
  for (const [name, on, answer, restarts] of cases) {
    await withSettings({ storage: onAudio, mock: { responses: baseResponses({ get_status: { value: running(on) } }) } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      const langsBefore = (await invoked(opened, 'list_languages')).length;
      const statusBefore = (await invoked(opened, 'get_status')).length;
      await page.selectOption('#lang-select', 'es');
      await whenInvoked(opened, 'list_languages', langsBefore + 1);
      assert.deepEqual((await invoked(opened, 'set_active_lang')).map((c) => c.args), [{ code: 'es' }], name);
      if (answer) {
        await page.waitForSelector('#confirm:not([hidden])');
        assert.deepEqual(await texts(page, '#confirm-title, #confirm-body, #confirm-cancel, #confirm-ok'), ['Reiniciar a pipeline?',
          'O idioma escutado só é aplicado quando a pipeline é reiniciada. Quer reiniciar agora?', 'Cancelar', 'Reiniciar']);
        await page.click(answer);
      }
      if (restarts.length) await whenInvoked(opened, 'get_status', statusBefore + 2);
      else await page.waitForTimeout(100);
      assert.deepEqual(await pipelineCalls(opened), restarts, name);
      assert.equal(await dialogOpen(page), false);
      assert.deepEqual(await toasts(page), []);
    });
  }
});

test('a refused language or a failed restart shows the bare error and redraws the select from what is stored', async () => {
  const cases = [
    ['refused code', { set_active_lang: { error: 'idioma desconhecido' } }, 'idioma desconhecido', []],
    ['restart fails', { get_status: { value: running(true) }, start_pipeline: { error: 'sem modelo Whisper' } },
      'sem modelo Whisper', ['stop_pipeline', 'start_pipeline']],
  ];
  for (const [name, extra, message, restarts] of cases) {
    await withSettings({ storage: onAudio, mock: { responses: baseResponses(extra) } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      await page.selectOption('#lang-select', 'ja');
      if (restarts.length) {
        await page.waitForSelector('#confirm:not([hidden])');
        await page.click('#confirm-ok');
      }
      await whenToast(page, message);
      await untilCalls(opened, (log) => {
        const toastAt = log.findIndex((c) => c.cmd === (restarts.length ? 'start_pipeline' : 'set_active_lang'));
        return log.slice(toastAt).some((c) => c.cmd === 'list_languages');
      }, `${name}: the select was not redrawn`);
      await page.waitForFunction(() => document.getElementById('lang-select').value === 'en');
      assert.deepEqual(await pipelineCalls(opened), restarts, name);
    });
  }
});

test('model rows: size, RAM and state badges, meta line with the speed drawing, and the foot by state', async () => {
  const odd = [
    { ...WHISPER_MODELS[0], id: 'exact', name: 'Exato', size_mb: 1024, speed_level: 'lento', speed: 'Lento', downloaded: false },
    { ...WHISPER_MODELS[0], id: 'x', name: MARKUP, description: MARKUP, quality: MARKUP, speed: MARKUP, languages: MARKUP, ram_recommended: MARKUP, size_mb: 1023 },
  ];
  await withSettings({ storage: onAudio, mock: { responses: baseResponses({ list_whisper_models: { value: [...WHISPER_MODELS, ...odd] } }) } }, async (opened) => {
    await whenLoaded(opened);
    const r = await rows(opened.page);
    assert.deepEqual(r.map((x) => x.head), [
      ['Whisper Tiny', '75 MB', 'RAM 8 GB', '✓ baixado'],
      ['Whisper Base', '148 MB', 'RAM 8 GB', '✓ baixado', 'ativo'],
      ['Whisper Small', '466 MB', 'RAM 8 GB'],
      ['Whisper Large-v3 Turbo', '1.6 GB', 'RAM 16 GB'],
      ['Exato', '1.0 GB', 'RAM 8 GB'],
      [MARKUP, '1023 MB', `RAM ${MARKUP}`, '✓ baixado'],
    ]);
    assert.deepEqual(r.map((x) => x.active), [false, true, false, false, false, false]);
    assert.deepEqual(r.map((x) => x.icon), ['icon', 'icon', 'icon', 'icon', null, 'icon']);
    assert.equal(r[2].meta, '99+ idiomas·qualidade: Muito boa· Médio');
    assert.equal(r[5].meta, `${MARKUP}·qualidade: ${MARKUP}· ${MARKUP}`);
    assert.equal(r[5].desc, MARKUP);
    assert.deepEqual(r.map((x) => x.foot), [
      [['Ativar', false]], [['— em uso —', null]], [['⬇ Baixar', false]], [['⬇ Baixar', false]], [['⬇ Baixar', false]], [['Ativar', false]],
    ]);
    assert.equal(await opened.page.evaluate(() => window.__pwned), undefined);
    assert.equal(await opened.page.$eval('#whisper-list .model [title="RAM"]', (n) => n.textContent), 'RAM 8 GB');
  });
  // Fields the answer lacks are left out, never shown as "undefined".
  const { size_mb, ram_recommended, quality, ...bare } = WHISPER_MODELS[2];
  const sparse = [{ ...bare, id: 'bare' }, { id: 'empty', name: 'Vazio' }];
  await withSettings({ storage: onAudio, mock: { responses: baseResponses({ list_whisper_models: { value: sparse } }) } }, async (opened) => {
    await whenLoaded(opened);
    const r = await rows(opened.page);
    assert.deepEqual(r.map((x) => [x.head, x.meta]), [
      [['Whisper Small'], '99+ idiomas· Médio'],
      [['Vazio'], ''],
    ]);
    assert.doesNotMatch(await opened.page.$eval('#whisper-list', (n) => n.textContent), /undefined|null|NaN/);
  });
});

test('a download keeps its button busy across redraws until its own end; a refused start frees it', async () => {
  await withSettings({ storage: onAudio, mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    const small = '#whisper-list .model:nth-child(3) .model-foot button';
    const large = '#whisper-list .model:nth-child(4) .model-foot button';
    await page.click(small);
    assert.deepEqual(await page.$eval(small, (b) => [b.textContent, b.disabled]), ['baixando…', true]);
    await page.click(small, { force: true });
    await page.click(large);
    const downloads = async () => (await invoked(opened, 'download_whisper_model')).map((c) => c.args.id);
    assert.deepEqual(await downloads(), ['ggml-small.bin', 'ggml-large-v3-turbo.bin'], 'one request per model');

    // The large model ends first: the whole list is redrawn, the small one stays busy.
    const listed = (await invoked(opened, 'list_whisper_models')).length;
    await emit('model:download', { id: 'ggml-large-v3-turbo.bin', phase: 'done', message: '' });
    await whenInvoked(opened, 'list_whisper_models', listed + 1);
    await whenToast(page, 'Modelo baixado.');
    assert.deepEqual(await page.$eval(small, (b) => [b.textContent, b.disabled]), ['baixando…', true]);
    assert.deepEqual(await page.$eval(large, (b) => [b.textContent, b.disabled]), ['⬇ Baixar', false]);
    await page.click(small, { force: true });
    assert.deepEqual(await downloads(), ['ggml-small.bin', 'ggml-large-v3-turbo.bin']);

    await emit('model:download', { id: 'ggml-small.bin', phase: 'error', message: 'HTTP 404 <b>x</b>' });
    await whenInvoked(opened, 'list_whisper_models', listed + 2);
    await whenToast(page, 'Download: HTTP 404 <b>x</b>');
    await page.waitForFunction((sel) => !document.querySelector(sel).disabled, small);

    // A download the program started by itself also holds its row.
    await emit('model:download', { id: 'ggml-small.bin', phase: 'start', message: '' });
    await emit('model:download', { id: 'other.bin', phase: 'done', message: '' });
    await whenInvoked(opened, 'list_whisper_models', listed + 3);
    assert.deepEqual(await page.$eval(small, (b) => [b.textContent, b.disabled]), ['baixando…', true]);
  });
  await withSettings({ storage: onAudio, mock: { responses: baseResponses({ download_whisper_model: { error: 'disco cheio' } }) } }, async (opened) => {
    await whenLoaded(opened);
    const small = '#whisper-list .model:nth-child(3) .model-foot button';
    await opened.page.click(small);
    await whenToast(opened.page, 'Download: disco cheio');
    assert.deepEqual(await opened.page.$eval(small, (b) => [b.textContent, b.disabled]), ['⬇ Baixar', false]);
    await opened.emit('model:download', { id: 'other.bin', phase: 'done', message: '' });
    await whenInvoked(opened, 'list_whisper_models', 2);
    assert.deepEqual(await opened.page.$eval(small, (b) => [b.textContent, b.disabled]), ['⬇ Baixar', false]);
  });
});

test('a failed download stays on its row with its reason and a retry until the next try', async () => {
  const reason = 'HTTP: Could not resolve host: <b>huggingface.co</b>';
  const failed = WHISPER_MODELS.map((m) => ({ ...m, download_error: m.id === 'ggml-small.bin' ? reason : null }));
  const small = '#whisper-list .model:nth-child(3)';
  const failure = (page) => page.$$eval('#whisper-list .model', (rs) => rs.map((r) => {
    const line = r.querySelector('.model-error');
    return line && !line.hidden ? line.textContent : null;
  }));
  const foot = (page) => page.$eval(`${small} .model-foot button`, (b) => [b.textContent, b.disabled]);
  const cases = [
    ['pt-BR', 'O último download falhou: ', 'Tentar de novo', 'baixando…'],
    ['en', 'The last download failed: ', 'Try again', 'downloading…'],
    ['es', 'La última descarga falló: ', 'Reintentar', 'descargando…'],
  ];
  for (const [locale, said, retry, busy] of cases) {
    await withSettings({ locale, storage: onAudio, mock: { responses: baseResponses({ list_whisper_models: { value: failed } }) } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      assert.deepEqual(await failure(page), [null, null, said + reason, null], locale);
      assert.deepEqual(await foot(page), [retry, false], locale);
      await page.click(`${small} .model-foot button`);
      assert.deepEqual((await invoked(opened, 'download_whisper_model')).map((c) => c.args), [{ id: 'ggml-small.bin' }]);
      assert.deepEqual(await failure(page), [null, null, null, null], `${locale}: the new try is under way`);
      assert.deepEqual(await foot(page), [busy, true], locale);
      // Its start redraws the checklist, whose model item stops telling the old failure.
      const checks = (await invoked(opened, 'get_setup_status')).length;
      await opened.emit('model:download', { id: 'ggml-small.bin', phase: 'start', message: 'baixando 466 MB…' });
      await whenInvoked(opened, 'get_setup_status', checks + 1);
    });
  }
  // A try that cannot start brings the reason and the retry back.
  await withSettings({ storage: onAudio, mock: { responses: baseResponses({ list_whisper_models: { value: failed }, download_whisper_model: { error: 'disco cheio' } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await page.click(`${small} .model-foot button`);
    await whenToast(page, 'Download: disco cheio');
    assert.deepEqual(await failure(page), [null, null, 'O último download falhou: ' + reason, null]);
    assert.deepEqual(await foot(page), ['Tentar de novo', false]);
  });
});

test('activating a model: stored, everything redrawn, then a restart offer only while running', async () => {
  const cases = [
    ['stopped', {}, null, [], null],
    ['running, cancelled', { get_status: { value: running(true) } }, '#confirm-cancel', [], null],
    ['running, accepted', { get_status: { value: running(true) } }, '#confirm-ok', ['stop_pipeline', 'start_pipeline'], null],
    ['refused', { set_active_whisper: { error: 'modelo `ggml-tiny.bin` ainda não baixado' } }, null, [],
      'Não foi possível ativar: modelo `ggml-tiny.bin` ainda não baixado'],
    ['restart fails', { get_status: { value: running(true) }, start_pipeline: { error: 'sem áudio' } }, '#confirm-ok',
      ['stop_pipeline', 'start_pipeline'], 'Não foi possível ativar: sem áudio'],
  ];
  for (const [name, extra, answer, restarts, error] of cases) {
    await withSettings({ storage: onAudio, mock: { responses: baseResponses(extra) } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      const setups = (await invoked(opened, 'get_setup_status')).length;
      await page.click('#whisper-list .model:nth-child(1) .model-foot button');
      if (!error || answer) await whenInvoked(opened, 'get_setup_status', setups + 1);
      if (answer) {
        await page.waitForSelector('#confirm:not([hidden])');
        assert.equal(await page.$eval('#confirm-body', (n) => n.textContent),
          'O modelo só é trocado quando a pipeline é reiniciada. Quer reiniciar agora?');
        await page.click(answer);
      }
      if (error) await whenToast(page, error);
      else await page.waitForTimeout(100);
      assert.deepEqual((await invoked(opened, 'set_active_whisper')).map((c) => c.args), [{ id: 'ggml-tiny.bin' }], name);
      assert.deepEqual(await pipelineCalls(opened), restarts, name);
      if (!error) assert.deepEqual(await toasts(page), [], name);
    });
  }
});

test('a model copied into the folder by hand shows when the Audio tab is shown and when the window comes back', async () => {
  const none = WHISPER_MODELS.map((m) => ({ ...m, downloaded: false, active: false }));
  const copied = none.map((m) => (m.id === 'ggml-tiny.bin' ? { ...m, downloaded: true } : m));
  const tinyFoot = async (page) => (await rows(page))[0].foot.map(([text]) => text).join(' ');
  await withSettings({ mock: { responses: baseResponses({ list_whisper_models: { value: none } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page, respond } = opened;
    await page.click('.tab[data-tab="audio"]');
    assert.match(await tinyFoot(page), /Baixar/);
    // Copied while another tab was shown: showing the Audio tab reads the folder again.
    await page.click('.tab[data-tab="general"]');
    await respond('list_whisper_models', { value: copied });
    await page.click('.tab[data-tab="audio"]');
    await until(page, () => /Ativar/.test(document.querySelector('#whisper-list .model .model-foot').textContent));
    // Removed while the user was in another window: the focus coming back reads it again, and
    // the checklist with it.
    await respond('list_whisper_models', { value: none });
    const setups = (await invoked(opened, 'get_setup_status')).length;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await until(page, () => /Baixar/.test(document.querySelector('#whisper-list .model .model-foot').textContent));
    await whenInvoked(opened, 'get_setup_status', setups + 1);
  });
});
