// The settings window's Home tab: setup warning, system card, live translation status and
// button, shortcuts, the tip of the opening and the checklist.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  settingsSuite, pipelineShown, CHECKLIST, MARKUP, PAGE, PROVIDERS, SYSTEM, baseResponses, invoked, running, texts, toasts, visible, whenInvoked, whenLoaded, whenToast,
} from './support/settings-fixtures.mjs';

const withSettings = settingsSuite();

const warning = (page) => page.evaluate(() => {
  const card = document.getElementById('setup-warning');
  if (card.hidden) return null;
  return {
    title: document.getElementById('setup-warning-title').textContent,
    msg: document.getElementById('setup-warning-msg').textContent,
    buttons: Array.from(document.querySelectorAll('#setup-warning-actions button')).map((b) => b.textContent),
  };
});

const shownTab = (page) => page.evaluate(() => Array.from(document.querySelectorAll('section.pane')).find((s) => !s.hidden).id);

const SIGNED_OUT = {
  id: 'translator', label: 'Tradutor', status: 'warn', action_label: 'Entrar', action: 'open-tab:account',
  sub: 'Tradução na nuvem Tavro escolhida, mas falta entrar na sua conta — sem login nenhuma tradução roda.',
};
// Gemini put in force by MT_PROVIDER, without its key: the checklist's row and the provider list.
const GEMINI_NO_KEY = {
  id: 'translator', label: 'Tradutor', status: 'warn', action_label: 'Adicionar chave', action: 'open-tab:translator',
  sub: 'Gemini escolhido por MT_PROVIDER, mas sem chave — adicione a chave em Tradução.',
};
const GEMINI_IN_FORCE = PROVIDERS.map((p) => ({ ...p, active: false }))
  .concat([{ id: 'gemini', name: 'Gemini', tagline: 'Escolhido por MT_PROVIDER.', requires_key: true, active: true, available: true }]);
const AUDIO_MSG = 'Você precisa de um modelo Whisper baixado pra transcrever áudio. Recomendamos o Base — equilíbrio entre qualidade e velocidade.';
const BOTH_MSG = 'Você ainda não baixou um modelo de áudio nem configurou um tradutor. Sem isso, o Tavro não tem como transcrever ou traduzir.';

test('the setup warning names what is missing, with one button per missing piece', async () => {
  const { whisperMissing, whisperOk, translatorMissing, translatorOk, audio } = CHECKLIST;
  const cases = [
    ['both missing', 'pt-BR', [whisperMissing, translatorMissing, audio],
      { title: 'Falta configurar pra começar', msg: BOTH_MSG, buttons: ['Baixar modelo de áudio', 'Configurar tradutor'] }],
    ['audio missing', 'pt-BR', [whisperMissing, translatorOk, audio],
      { title: 'Baixe um modelo de áudio', msg: AUDIO_MSG, buttons: ['Baixar modelo de áudio'] }],
    ['translator missing, fixed Portuguese title with the interface language message', 'en', [whisperOk, translatorMissing],
      { title: 'Configure um tradutor', msg: 'You need to turn on Tavro Cloud here to translate.', buttons: ['Configurar tradutor'] }],
    ['the cloud without a session asks for the sign-in', 'en', [whisperOk, SIGNED_OUT],
      { title: 'Entre na sua conta', msg: SIGNED_OUT.sub, buttons: ['Entrar na conta'] }],
    ['Gemini in force without its key gives the checklist\'s advice, not the cloud\'s', 'en', [whisperOk, GEMINI_NO_KEY],
      { title: 'Configure um tradutor', msg: GEMINI_NO_KEY.sub, buttons: ['Configurar tradutor'] }, { list_mt_providers: { value: GEMINI_IN_FORCE } }],
    ['an info status still counts as missing', 'pt-BR', [{ ...whisperOk, status: 'info' }, translatorOk],
      { title: 'Baixe um modelo de áudio', msg: AUDIO_MSG, buttons: ['Baixar modelo de áudio'] }],
    ['absent items are not missing', 'pt-BR', [audio], null],
    ['nothing missing', 'pt-BR', [whisperOk, translatorOk, audio], null],
  ];
  for (const [name, locale, items, expected, extra] of cases) {
    await withSettings({ locale, mock: { responses: baseResponses({ get_setup_status: { value: items }, ...extra }) } }, async (opened) => {
      await whenLoaded(opened);
      assert.deepEqual(await warning(opened.page), expected, name);
    });
  }
  for (const answer of [{ error: 'falhou' }, { value: { whisper: 'warn' } }, { value: null }]) {
    await withSettings({ mock: { responses: baseResponses({ get_setup_status: answer }) } }, async (opened) => {
      await whenLoaded(opened);
      assert.equal(await warning(opened.page), null, JSON.stringify(answer));
    });
  }
});

test('the warning buttons open the Audio, Translation and Account tabs', async () => {
  const items = [CHECKLIST.whisperMissing, CHECKLIST.translatorMissing];
  await withSettings({ mock: { responses: baseResponses({ get_setup_status: { value: items } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await page.click('#setup-warning-actions button:nth-child(1)');
    assert.equal(await shownTab(page), 'tab-audio');
    await page.click('.tab[data-tab="general"]');
    await page.click('#setup-warning-actions button:nth-child(2)');
    assert.equal(await shownTab(page), 'tab-translator');
  });
  await withSettings({ mock: { responses: baseResponses({ get_setup_status: { value: [SIGNED_OUT] } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.click('#setup-warning-actions button:nth-child(1)');
    assert.equal(await shownTab(opened.page), 'tab-account');
    assert.equal(await opened.page.evaluate(() => document.activeElement.id), 'login-email', 'the sign-in form opens');
  });
});

test('a first-use download shows the preparing card without buttons; its end or a translator download redraws it', async () => {
  const items = [CHECKLIST.whisperOk, CHECKLIST.translatorMissing];
  await withSettings({ locale: 'es', mock: { responses: baseResponses({ get_setup_status: { value: items }, mt_local_disponivel: { value: true } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    // The first draw comes before the native side said whether a local engine exists.
    assert.equal((await warning(page)).msg, 'Necesitás activar Tavro Cloud acá para traducir.');
    await emit('model:download', { id: 'ggml-base.bin', phase: 'start', message: '' });
    assert.deepEqual(await warning(page), { title: 'Preparando Tavro…',
      msg: 'Descargando el modelo de audio. Puedes cerrar esta ventana — la descarga sigue.', buttons: [] });
    const asked = (await invoked(opened, 'get_setup_status')).length;
    await emit('model:download', { id: 'ggml-base.bin', phase: 'progress', message: '40%' });
    assert.equal((await warning(page)).title, 'Preparando Tavro…');
    await emit('model:download', { id: 'ggml-base.bin', phase: 'done', message: '' });
    await whenInvoked(opened, 'get_setup_status', asked + 2); // the card and the full refresh
    await page.waitForFunction(() => document.getElementById('setup-warning-title').textContent === 'Configure um tradutor');
    assert.equal((await warning(page)).msg, 'Necesitás un traductor configurado.');

    await emit('gguf:download', { id: 'm.gguf', phase: 'progress', percent: 10, message: '' });
    const now = (await invoked(opened, 'get_setup_status')).length;
    await emit('gguf:download', { id: 'm.gguf', phase: 'done', percent: 100, message: '' });
    await whenInvoked(opened, 'get_setup_status', now + 1);
  });
  // When nothing else is missing the card goes once the download ends.
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    await opened.emit('model:download', { id: 'ggml-base.bin', phase: 'start', message: '' });
    assert.equal((await warning(opened.page)).title, 'Preparando o Tavro…');
    await opened.emit('model:download', { id: 'ggml-base.bin', phase: 'done', message: '' });
    await opened.page.waitForFunction(() => document.getElementById('setup-warning').hidden);
  });
  // A failed download redraws the card too: it no longer says the download goes on.
  const audioMissing = [CHECKLIST.whisperMissing, CHECKLIST.translatorOk];
  await withSettings({ mock: { responses: baseResponses({ get_setup_status: { value: audioMissing } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.emit('model:download', { id: 'ggml-base.bin', phase: 'start', message: '' });
    assert.equal((await warning(opened.page)).title, 'Preparando o Tavro…');
    await opened.emit('model:download', { id: 'ggml-base.bin', phase: 'error', message: 'HTTP 404' });
    await opened.page.waitForFunction(() => document.getElementById('setup-warning-title').textContent === 'Baixe um modelo de áudio');
    assert.deepEqual(await warning(opened.page), { title: 'Baixe um modelo de áudio', msg: AUDIO_MSG, buttons: ['Baixar modelo de áudio'] });
  });
});

test('the system card: icon and colour by level, title and specification fallbacks, hidden when the analysis fails', async () => {
  const rec = (level, title = 'Título', message = 'Mensagem') => ({ ...SYSTEM, recommendation: { level, title, message } });
  const cases = [
    [rec('excellent'), 'lv-excellent', 'Título', 'PC Linux · 32 GB RAM · Linux', 'Mensagem'],
    [rec('good'), 'lv-good', 'Título', 'PC Linux · 32 GB RAM · Linux', 'Mensagem'],
    [rec('warning'), 'lv-warning', 'Título', 'PC Linux · 32 GB RAM · Linux', 'Mensagem'],
    [rec('constrained', '', ''), 'lv-constrained', 'Seu PC', 'PC Linux · 32 GB RAM · Linux', ''],
    [{ info: { chip: 'Apple M2 Apple', ram_gb: 8, os_version: 'Linux' }, recommendation: { level: 'futuro', title: MARKUP, message: MARKUP } },
      'lv-other', MARKUP, 'M2 Apple · 8 GB RAM · Linux', MARKUP],
  ];
  const icons = new Set();
  for (const [answer, level, title, specs, msg] of cases) {
    await withSettings({ mock: { responses: baseResponses({ get_system_analysis: { value: answer } }) } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      const card = await page.$eval('#sys-card', (c) => ({ hidden: c.hidden, level: Array.from(c.classList).find((k) => k.startsWith('lv-')) }));
      assert.deepEqual(card, { hidden: false, level });
      assert.deepEqual(await texts(page, '#sys-title, #sys-specs, #sys-msg'), [title, specs, msg]);
      icons.add(await page.$eval('#sys-icon', (n) => n.innerHTML));
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
    });
  }
  assert.equal(icons.size, 5, 'one drawing per level');
  // A field the answer lacks is left out, never shown as "undefined".
  const partial = [
    [{ chip: 'PC Linux', os_version: 'Linux' }, 'PC Linux · Linux'],
    [{ ram_gb: 16 }, '16 GB RAM'],
    [{ chip: 'PC Linux', ram_gb: 0, os_version: null }, 'PC Linux · 0 GB RAM'],
  ];
  for (const [info, specs] of partial) {
    await withSettings({ mock: { responses: baseResponses({ get_system_analysis: { value: { info, recommendation: SYSTEM.recommendation } } }) } }, async (opened) => {
      await whenLoaded(opened);
      assert.equal(await opened.page.$eval('#sys-specs', (n) => n.textContent), specs);
    });
  }
  for (const answer of [{ error: 'sem sysinfo' }, { value: null }]) {
    await withSettings({ mock: { responses: baseResponses({ get_system_analysis: answer }) } }, async (opened) => {
      await whenLoaded(opened);
      assert.equal(await opened.page.$eval('#sys-card', (c) => c.hidden), true);
    });
  }
});

test('start and stop: the button follows the state, and a refusal is told with the right prefix', async () => {
  const cases = [
    [false, 'start_pipeline', 'Não foi possível iniciar: sem modelo'],
    [true, 'stop_pipeline', 'Não foi possível pausar: sem modelo'],
  ];
  for (const [on, cmd, message] of cases) {
    const responses = baseResponses({ get_status: { value: running(on) }, [cmd]: { error: 'sem modelo' } });
    await withSettings({ mock: { responses } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      assert.deepEqual(await pipelineShown(page), on ? ['Escutando', '⏸ Pausar'] : ['Pausado', '▶ Iniciar']);
      assert.equal(await page.$eval('#pipe-dot', (d) => d.classList.contains('on')), on);
      assert.equal(await page.$eval('#config-line', (d) => d.textContent), running(on).config_summary);
      await page.click('#pipe-btn');
      await whenToast(page, message);
      assert.deepEqual((await invoked(opened)).filter((c) => /_pipeline$/.test(c.cmd)).map((c) => c.cmd), [cmd]);
      assert.equal(await page.$eval('#pipe-btn', (b) => b.disabled), false);
    });
  }
  // A start the native side takes but whose run ends at once (no sign-in, no sound server):
  // the page says why, not only the overlay. A stop asked for says nothing.
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    await page.click('#pipe-btn');
    await whenInvoked(opened, 'start_pipeline');
    await emit('pipeline:status', { running: true });
    await emit('pipeline:status', { running: false, status: 'entre na sua conta em Conta' });
    await whenToast(page, 'entre na sua conta em Conta');
    assert.deepEqual(await pipelineShown(page), ['Pausado', '▶ Iniciar']);
    await emit('pipeline:status', { running: true });
    await emit('pipeline:status', { running: false });
    await page.waitForTimeout(50);
    assert.equal((await toasts(page)).length, 1);
  });
  // A start that works asks the status again; markup in the configuration line stays text.
  const responses = baseResponses({ get_status: { value: { running: false, config_summary: MARKUP } } });
  await withSettings({ mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const before = (await invoked(opened, 'get_status')).length;
    await opened.page.click('#pipe-btn');
    await whenInvoked(opened, 'get_status', before + 1);
    assert.equal(await opened.page.$eval('#config-line', (d) => d.textContent), MARKUP);
    assert.deepEqual(await toasts(opened.page), []);
  });
});

test('one tip per opening, in rotation, the next index stored at once; the link opens the usage page in the page language', async () => {
  const TIPS = {
    0: 'Travou uma região com Ctrl+Alt+T? O Ctrl+Alt+R repete nela.',
    2: 'Saiu da daily com a sensação de ter perdido um trecho?',
    4: 'Ctrl+Alt+L esconde a legenda sem parar a tradução.',
  };
  const cases = [[undefined, 0, '1'], ['4', 4, '0'], ['12', 2, '3'], ['-3', 2, '3'], ['lixo', 0, '1']];
  for (const [stored, shown, next] of cases) {
    const storage = stored === undefined ? undefined : { 'tavro-dica': stored };
    await withSettings({ storage, mock: { responses: baseResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      const tip = await page.$eval('#tip-text', (n) => n.textContent);
      assert.ok(tip.startsWith(TIPS[shown]), `stored ${stored}: ${tip}`);
      assert.equal(await page.evaluate(() => window.localStorage.getItem('tavro-dica')), next);
    });
  }
  await withSettings({ locale: 'es', mock: { responses: baseResponses({ open_casos_page: { error: 'sem navegador' } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.click('#tip-more');
    await whenInvoked(opened, 'open_casos_page');
    assert.deepEqual((await invoked(opened, 'open_casos_page')).map((c) => c.args), [{ lang: 'es' }]);
    assert.deepEqual(await toasts(opened.page), [], 'a refused link is ignored');
  });
});

test('the checklist: icon per status, a button only with both action and label, and each action kind', async () => {
  const items = [
    { id: 'a', label: 'Pronto', sub: 'ok', status: 'ok', action: 'open-url:settings:sound', action_label: 'Abrir Configurações' },
    { id: 'b', label: 'Falta', sub: 'warn', status: 'warn', action: 'open-tab:audio', action_label: 'Baixar' },
    { id: 'c', label: 'Aviso', sub: 'info', status: 'info', action: 'open-tab:translator', action_label: null },
    { id: 'd', label: MARKUP, sub: MARKUP, status: 'other', action: 'fazer-algo', action_label: MARKUP },
  ];
  const responses = baseResponses({ get_setup_status: { value: items }, open_external: { error: 'xdg-open ausente' } });
  await withSettings({ mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    const rows = await page.$$eval('#checklist .row', (rs) => rs.map((r) => ({
      icon: r.querySelector('.check-icon').className.replace('check-icon', '').trim(),
      mark: r.querySelector('.check-icon').textContent || r.querySelector('.check-icon [aria-label]').getAttribute('aria-label'),
      label: r.querySelector('.row-label').textContent,
      sub: r.querySelector('.row-sub').textContent,
      button: r.querySelector('button') ? [r.querySelector('button').textContent, r.querySelector('button').classList.contains('accent')] : null,
    })));
    assert.deepEqual(rows, [
      { icon: 'ok', mark: '✓', label: 'Pronto', sub: 'ok', button: ['Abrir Configurações', false] },
      { icon: 'warn', mark: '!', label: 'Falta', sub: 'warn', button: ['Baixar', true] },
      { icon: 'info', mark: 'ⓘ', label: 'Aviso', sub: 'info', button: null },
      { icon: '', mark: 'ⓘ', label: MARKUP, sub: MARKUP, button: [MARKUP, false] },
    ]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    await page.click('#checklist .row:nth-child(1) button');
    await whenToast(page, 'Não foi possível abrir: xdg-open ausente');
    assert.deepEqual((await invoked(opened, 'open_external')).map((c) => c.args), [{ url: 'settings:sound' }]);
    await page.click('#checklist .row:nth-child(2) button');
    assert.equal(await shownTab(page), 'tab-audio');
    await page.click('.tab[data-tab="general"]');
    const before = (await invoked(opened)).length;
    await page.click('#checklist .row:nth-child(4) button');
    assert.equal(await shownTab(page), 'tab-general');
    assert.equal((await invoked(opened)).length, before, 'an unknown action does nothing');
  });
});

test('pipeline:status sets the button even when the pipeline started before the page', async () => {
  await withSettings({ mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    assert.equal(await visible(page, '#pipe-btn'), true);
    await emit('pipeline:status', { running: true });
    assert.deepEqual(await pipelineShown(page), ['Escutando', '⏸ Pausar']);
    await emit('pipeline:status', { running: false });
    assert.deepEqual(await pipelineShown(page), ['Pausado', '▶ Iniciar']);
  });
});

test('Home follows a pause from anywhere and its end; while paused the button resumes', async () => {
  await withSettings({ locale: 'en', mock: { responses: baseResponses({ get_status: { value: { ...running(true), paused: true } } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    // Paused before the page opened: the status read says so.
    assert.deepEqual(await pipelineShown(page), ['Paused', '▶ Resume']);
    assert.equal(await page.$eval('#pipe-dot', (d) => d.classList.contains('on')), false);
    await page.click('#pipe-btn');
    await whenInvoked(opened, 'resume_pipeline');
    assert.deepEqual((await invoked(opened)).filter((c) => /_pipeline$/.test(c.cmd)).map((c) => c.cmd), ['resume_pipeline']);
    // The pause's end and a new pause arrive as events, whoever caused them.
    await emit('pipeline:status', { running: true, paused: false });
    assert.deepEqual(await pipelineShown(page), ['Listening', '⏸ Pause']);
    await emit('pipeline:status', { running: true, paused: true });
    assert.deepEqual(await pipelineShown(page), ['Paused', '▶ Resume']);
    // A pause with nothing running leaves the start as it is.
    await emit('pipeline:status', { running: false, paused: true });
    assert.deepEqual(await pipelineShown(page), ['Paused', '▶ Start']);
  });
});
