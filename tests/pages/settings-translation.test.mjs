// The settings window's Translation tab: target language, providers, the model list with local
// downloads, the Gemini key and its dialog, and the restart offers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  settingsSuite, MARKUP, PAGE, PROVIDERS, baseResponses, invoked, running, texts, toasts, untilCalls, whenInvoked, whenLoaded, whenToast,
} from './support/settings-fixtures.mjs';
import { until } from './support/harness.mjs';

const withSettings = settingsSuite();
const onTab = { 'tavro-active-tab': 'translator' };

const GEMINI = { id: 'gemini', name: 'Gemini', tagline: 'Google Gemini com a sua chave.', requires_key: true, active: false, available: true };
const withGemini = (active) => PROVIDERS.map((p) => ({ ...p, active: p.id === active })).concat([{ ...GEMINI, active: active === 'gemini' }]);
const LOCAL_OK = [{ ...PROVIDERS[0], active: false }, { ...PROVIDERS[1], active: true, available: true }];
const GGUF = [
  { id: 'translategemma-4b-it.Q4_K_M.gguf', name: 'TranslateGemma 4B', description: 'Tradução dedicada.', size_label: '2,5 GB',
    downloaded: false, active: false, in_catalog: true, recommended: true, translation_focused: true },
  { id: 'qwen.gguf', name: 'Qwen', description: 'Geral.', size_label: '1,1 GB', downloaded: true, active: false, in_catalog: false, recommended: false, translation_focused: false },
  { id: 'm.gguf', name: 'Ativo', description: '', size_label: null, downloaded: true, active: true, in_catalog: true, recommended: false, translation_focused: false },
];

const providers = (page) => page.$$eval('#mt-providers .radio-row', (rs) => rs.map((r) => ({
  id: r.dataset.provider,
  text: r.querySelector('.row-main').textContent,
  active: r.classList.contains('active'),
  role: [r.getAttribute('role'), r.getAttribute('aria-checked'), r.getAttribute('aria-disabled'), r.tabIndex],
})));
const calls = async (opened, cmd) => (await invoked(opened, cmd)).map((c) => c.args);
const pipelineCalls = async (opened) => (await invoked(opened)).filter((c) => /_pipeline$/.test(c.cmd)).map((c) => c.cmd);
const keyDialogOpen = (page) => page.$eval('#keymodal', (d) => !d.hidden);

test('target language: the stored code, "pt" when empty, no visible choice when unknown; a change is sent and its refusal told', async () => {
  const cases = [['es', 'es', 2], ['', 'pt', 0], [null, 'pt', 0], ['xx', '', -1]];
  for (const [answer, value, index] of cases) {
    await withSettings({ storage: onTab, mock: { responses: baseResponses({ get_target_lang: { value: answer } }) } }, async (opened) => {
      await whenLoaded(opened);
      assert.deepEqual(await opened.page.$eval('#target-select', (s) => [s.value, s.selectedIndex]), [value, index], `answer ${answer}`);
    });
  }
  await withSettings({ storage: onTab, mock: { responses: baseResponses({ set_target_lang: { error: 'salvar: disco cheio' } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    assert.equal(await page.$$eval('#target-select option', (o) => o.length), 24);
    await page.selectOption('#target-select', 'ja');
    await whenToast(page, 'Falha ao salvar idioma: salvar: disco cheio');
    assert.deepEqual(await calls(opened, 'set_target_lang'), [{ code: 'ja' }]);
    assert.deepEqual(await pipelineCalls(opened), [], 'the native side restarts by itself');
    await emit('pipeline:restarting', 'es');
    await whenToast(page, 'Reiniciando com idioma alvo: ES…');
  });
});

test('providers: names from the page texts, a not-yet-available row that cannot be chosen, outside rows as plain rewritten text', async () => {
  const rows = [...PROVIDERS, { id: 'ollama', name: `Ollama no Mac ${MARKUP}`, tagline: `macOS ${MARKUP}`, active: false, available: true }];
  await withSettings({ locale: 'en', storage: onTab, mock: { responses: baseResponses({ list_mt_providers: { value: rows } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    assert.deepEqual(await providers(page), [
      { id: 'tavro-cloud', text: 'Tavro CloudPremium translation on our cloud.ⓘ The first translation may take a bit longer; then it is fast.'.replace('ⓘ', ''),
        active: true, role: ['radio', 'true', null, 0] },
      { id: 'local', text: 'Local · on your PC SoonWill run 100% on your PC. No network, no account — for translating offline.'
        + 'For now translation goes through Tavro Cloud: nothing to download, and your processor stays free for the game or the call. '
        + 'The local engine arrives in an update, for when you need to work offline.', active: false, role: ['radio', 'false', 'true', -1] },
      { id: 'ollama', text: `Ollama no PC ${MARKUP}Linux ${MARKUP}`, active: false, role: ['radio', 'false', null, 0] },
    ]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$eval('#mt-providers .radio-row:first-child .info-mark', (n) => n.getAttribute('aria-label')), 'ⓘ');

    // Neither the mouse nor the keyboard chooses the unavailable row; the active one sends nothing again.
    await page.click('#mt-providers [data-provider="local"]', { force: true });
    await page.focus('#mt-providers [data-provider="local"]');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    await page.click('#mt-providers [data-provider="tavro-cloud"]');
    await page.focus('#mt-providers [data-provider="tavro-cloud"]');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(100);
    assert.deepEqual(await calls(opened, 'set_active_mt'), []);
  });
});

test('choosing a provider: stored with its default model, lists redrawn, restart offered only while running', async () => {
  const cases = [
    ['stopped', false, null, []],
    ['running, cancelled', true, '#confirm-cancel', []],
    ['running, accepted', true, '#confirm-ok', ['stop_pipeline', 'start_pipeline']],
  ];
  for (const [name, on, answer, restarts] of cases) {
    const responses = baseResponses({ get_status: { value: running(on) }, list_mt_providers: { value: withGemini(null) },
      has_gemini_key: { value: true } });
    await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      const lists = (await invoked(opened, 'list_mt_models')).length;
      await page.click('#mt-providers [data-provider="gemini"]');
      await whenInvoked(opened, 'list_mt_models', lists + 1);
      assert.deepEqual(await calls(opened, 'set_active_mt'), [{ provider: 'gemini', model: 'translategemma:4b' }], name);
      assert.deepEqual((await calls(opened, 'list_mt_models')).at(-1), { provider: 'gemini' });
      if (answer) {
        await page.waitForSelector('#confirm:not([hidden])');
        assert.equal(await page.$eval('#confirm-body', (n) => n.textContent),
          'A troca de tradutor só é aplicada quando a pipeline é reiniciada. Quer reiniciar agora?');
        // The lists, the key section and the status were redrawn before the question.
        const log = (await invoked(opened)).map((c) => c.cmd);
        assert.deepEqual(log.slice(log.lastIndexOf('set_active_mt') + 1),
          ['list_mt_models', 'list_mt_providers', 'has_gemini_key', 'get_status', 'has_gemini_key']);
        assert.equal(await page.$eval('#mt-key-section', (n) => n.hidden), false);
        await page.click(answer);
      }
      await page.waitForTimeout(150);
      assert.deepEqual(await pipelineCalls(opened), restarts, name);
      assert.equal(await keyDialogOpen(page), false);
    });
  }
  const cases2 = [
    ['refused', { set_active_mt: { error: 'provider desconhecido: gemini' } }, 'Não foi possível mudar: provider desconhecido: gemini', []],
    ['restart start fails', { get_status: { value: running(true) }, start_pipeline: { error: 'sem tradutor' } }, 'sem tradutor', ['stop_pipeline', 'start_pipeline']],
    ['restart stop fails', { get_status: { value: running(true) }, stop_pipeline: { error: 'ocupado' } }, 'Provider: ocupado', ['stop_pipeline']],
  ];
  for (const [name, extra, message, restarts] of cases2) {
    const responses = baseResponses({ list_mt_providers: { value: withGemini('tavro-cloud') }, has_gemini_key: { value: true }, ...extra });
    await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      await page.click('#mt-providers [data-provider="gemini"]');
      if (restarts.length) {
        await page.waitForSelector('#confirm:not([hidden])');
        await page.click('#confirm-ok');
      }
      await whenToast(page, message);
      assert.deepEqual(await pipelineCalls(opened), restarts, name);
      if (name === 'refused') {
        assert.equal(await page.$eval('#mt-key-section', (n) => n.hidden), true);
        assert.equal(await page.evaluate(() => mtCurrentProvider), 'tavro-cloud');
      }
    });
  }
});

test('Gemini without a key opens the key dialog instead of the restart offer; saving the key then offers the restart', async () => {
  const responses = baseResponses({ get_status: { value: running(true) }, list_mt_providers: { value: withGemini(null) } });
  await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await page.click('#mt-providers [data-provider="gemini"]');
    await page.waitForSelector('#keymodal:not([hidden])');
    assert.equal(await page.$eval('#confirm', (d) => d.hidden), true);
    assert.deepEqual(await page.$$eval('#mt-key-actions > *', (n) => n.map((x) => x.textContent)), ['! Sem chave', 'Adicionar chave']);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'key-input');
    assert.deepEqual(await page.$eval('#key-input', (i) => [i.type, i.autocomplete, i.spellcheck, i.placeholder]),
      ['password', 'off', false, 'AIza…']);

    await page.fill('#key-input', '  AIzaSegredo  ');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#confirm:not([hidden])');
    assert.deepEqual(await calls(opened, 'set_gemini_key'), [{ key: 'AIzaSegredo' }]);
    assert.equal(await keyDialogOpen(page), false);
    await whenToast(page, 'Chave salva no chaveiro do sistema.');
    await page.click('#confirm-ok');
    await whenInvoked(opened, 'start_pipeline');
    assert.deepEqual(await pipelineCalls(opened), ['stop_pipeline', 'start_pipeline']);
  });
});

test('under MT_PROVIDER the list tells no untruth: the local row does not claim the cloud, and a refused choice changes nothing', async () => {
  const inForce = [{ ...PROVIDERS[0], active: false }, { ...PROVIDERS[1] }, { ...GEMINI, active: true }];
  const reason = 'MT_PROVIDER=gemini escolhe o tradutor nesta execução — nada foi trocado. Pra escolher aqui, abra o Tavro sem MT_PROVIDER.';
  const responses = baseResponses({ list_mt_providers: { value: inForce }, has_gemini_key: { value: true },
    list_mt_models: { value: [] }, set_active_mt: { error: reason } });
  await withSettings({ locale: 'en', storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    const local = (await providers(page)).find((p) => p.id === 'local');
    assert.doesNotMatch(local.text, /goes through Tavro Cloud/);
    assert.match(local.text, /The local engine has not reached this system yet/);
    const before = { rows: await providers(page), title: await page.$eval('#mt-models-title', (n) => n.textContent) };
    await page.click('#mt-providers [data-provider="tavro-cloud"]');
    await whenToast(page, `Não foi possível mudar: ${reason}`);
    assert.deepEqual({ rows: await providers(page), title: await page.$eval('#mt-models-title', (n) => n.textContent) }, before);
    assert.equal(await page.evaluate(() => mtCurrentProvider), 'gemini');
  });
});

test('the key dialog refuses an empty key without a call, keeps a refused key, and closes on Cancel or Escape', async () => {
  const responses = baseResponses({ list_mt_providers: { value: withGemini('gemini') },
    set_gemini_key: { error: 'Chave inválida ou sem acesso ao modelo selecionado.' } });
  await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await page.click('#mt-key-actions .btn');
    for (const blank of ['', '   \t ']) {
      await page.fill('#key-input', blank);
      await page.click('#key-save');
      await whenToast(page, 'Cole a chave antes de salvar.');
      assert.equal(await keyDialogOpen(page), true);
    }
    assert.deepEqual(await calls(opened, 'set_gemini_key'), []);

    await page.fill('#key-input', `AIza${MARKUP}`);
    await page.click('#key-save');
    await whenToast(page, 'Chave inválida ou sem acesso ao modelo selecionado.');
    assert.deepEqual([await keyDialogOpen(page), await page.$eval('#key-input', (i) => i.value)], [true, `AIza${MARKUP}`]);
    assert.deepEqual(await page.$eval('#keymodal', (m) => [m.querySelector('#key-save').disabled, m.querySelector('#key-cancel').disabled,
      m.querySelector('#key-validating').hidden]), [false, false, true]);

    await page.click('#key-cancel');
    assert.equal(await keyDialogOpen(page), false);
    await page.click('#mt-key-actions .btn');
    assert.equal(await page.$eval('#key-input', (i) => i.value), '', 'opening empties the field');
    await page.focus('#key-input');
    await page.keyboard.press('Escape');
    assert.equal(await keyDialogOpen(page), false);
  });
  // Escape while the key is being checked leaves the dialog, so a refused key stays to correct.
  await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await page.click('#mt-key-actions .btn');
    await page.fill('#key-input', 'AIzaErrada');
    // Held until released, as a slow check would be.
    await page.evaluate(() => {
      const invoke = window.__TAVRO__.core.invoke;
      window.__TAVRO__.core.invoke = (cmd, args) => (cmd === 'set_gemini_key'
        ? new Promise((resolve) => { window.__releaseKey = resolve; }).then(() => invoke(cmd, args))
        : invoke(cmd, args));
    });
    await page.click('#key-save');
    await until(page, () => typeof window.__releaseKey === 'function');
    await page.focus('#key-input');
    await page.keyboard.press('Escape');
    assert.equal(await keyDialogOpen(page), true);
    await page.evaluate(() => window.__releaseKey());
    await whenToast(page, 'Chave inválida ou sem acesso ao modelo selecionado.');
    assert.deepEqual([await keyDialogOpen(page), await page.$eval('#key-input', (i) => i.value)], [true, 'AIzaErrada']);
  });
});

test('the key section: shown only for Gemini, saved-key actions, removal asked first', async () => {
  const responses = baseResponses({ list_mt_providers: { value: withGemini('gemini') }, has_gemini_key: { value: true } });
  await withSettings({ locale: 'es', storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    assert.equal(await page.$eval('#mt-key-section', (n) => n.hidden), false);
    assert.match(await page.$eval('#mt-key-section .row-sub', (n) => n.textContent), /llavero del sistema de tu PC/);
    assert.deepEqual(await page.$$eval('#mt-key-actions > *', (n) => n.map((x) => x.textContent)), ['✓ Clave guardada', 'Cambiar', 'Quitar']);
    for (const [answer, removed] of [['#confirm-cancel', 0], ['#confirm-ok', 1]]) {
      await page.click('#mt-key-actions .btn:nth-of-type(2)');
      await page.waitForSelector('#confirm:not([hidden])');
      assert.deepEqual(await texts(page, '#confirm-title, #confirm-body, #confirm-cancel, #confirm-ok'), ['¿Quitar la clave de Gemini?',
        'La clave guardada en llavero del sistema se eliminará. Tendrás que agregarla de nuevo para usar la nube.', 'Cancelar', 'Quitar']);
      await page.click(answer);
      await page.waitForTimeout(100);
      assert.equal((await invoked(opened, 'delete_gemini_key')).length, removed);
    }
    await whenToast(page, 'Clave quitada.');
  });
  await withSettings({ storage: onTab, mock: { responses: baseResponses() } }, async (opened) => {
    await whenLoaded(opened);
    assert.equal(await opened.page.$eval('#mt-key-section', (n) => n.hidden), true);
    assert.deepEqual(await invoked(opened, 'has_gemini_key'), []);
  });
});

test('the model list: title and footnote by provider, error and empty rows, badges, foot and activation', async () => {
  const cases = [
    ['cloud, refused', PROVIDERS, { error: `ainda não disponível ${MARKUP}` }, 'Tavro Cloud', true,
      [['Não foi possível listar modelos', `ainda não disponível ${MARKUP}`]]],
    ['gemini, empty', withGemini('gemini'), { value: [] }, 'Modelos do Gemini', false, [['Nenhum modelo disponível']]],
    ['other, empty', withGemini('ollama').concat([{ ...GEMINI, id: 'ollama', active: true }]), { value: null }, 'Ollama (roda no seu PC)', false,
      [['Tradutor local indisponível', 'Não consegui listar os modelos. Verifique a conexão e tente de novo.']]],
  ];
  for (const [name, rows, answer, title, footHidden, shown] of cases) {
    await withSettings({ storage: onTab, mock: { responses: baseResponses({ list_mt_providers: { value: rows }, list_mt_models: answer }) } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      assert.deepEqual([await page.$eval('#mt-models-title', (n) => n.textContent), await page.$eval('#mt-models-foot', (n) => n.hidden)],
        [title, footHidden], name);
      assert.deepEqual(await page.$$eval('#mt-models .empty-row', (rs) => rs.map((r) => Array.from(r.children).map((c) => c.textContent))), shown, name);
    });
  }
  const models = GGUF.concat([{ ...GGUF[1], id: 'evil', name: MARKUP, description: MARKUP, size_label: MARKUP }]);
  const responses = baseResponses({ list_mt_providers: { value: LOCAL_OK }, list_mt_models: { value: models },
    get_status: { value: running(true) }, set_active_mt: { error: 'salvar modelo: disco cheio' } });
  await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    const rows = await page.$$eval('#mt-models .model', (rs) => rs.map((r) => ({
      cls: ['active', 'recommended'].filter((c) => r.classList.contains(c)),
      head: Array.from(r.querySelectorAll('.model-head > *')).map((n) => [n.textContent, n.title]),
      foot: r.querySelector('.model-foot').textContent,
    })));
    assert.deepEqual(rows, [
      { cls: ['recommended'], head: [['TranslateGemma 4B', ''], ['★ Recomendado', ''], ['Tradução dedicada', 'Modelo treinado especificamente para tradução'], ['2,5 GB', '']], foot: '⬇ Baixar' },
      { cls: [], head: [['Qwen', ''], ['1,1 GB', ''], ['✓ baixado', ''], ['manual', 'instalado externamente']], foot: 'Ativar' },
      { cls: ['active'], head: [['Ativo', ''], ['ativo', '']], foot: '— em uso —' },
      { cls: [], head: [[MARKUP, ''], [MARKUP, ''], ['✓ baixado', ''], ['manual', 'instalado externamente']], foot: 'Ativar' },
    ]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.click('#mt-models .model:nth-child(2) .model-foot button');
    await whenToast(page, 'Activate: salvar modelo: disco cheio');
    assert.deepEqual(await calls(opened, 'set_active_mt'), [{ provider: 'local', model: 'qwen.gguf' }]);
    assert.deepEqual(await pipelineCalls(opened), []);
  });
  // Activation that works redraws everything and, while running, offers the restart.
  const ok = baseResponses({ list_mt_providers: { value: LOCAL_OK }, list_mt_models: { value: GGUF }, get_status: { value: running(true) } });
  await withSettings({ storage: onTab, mock: { responses: ok } }, async (opened) => {
    await whenLoaded(opened);
    const setups = (await invoked(opened, 'get_setup_status')).length;
    await opened.page.click('#mt-models .model:nth-child(2) .model-foot button');
    await opened.page.waitForSelector('#confirm:not([hidden])');
    assert.equal((await invoked(opened, 'get_setup_status')).length, setups + 1, 'full refresh before the question');
    await opened.page.click('#confirm-ok');
    await whenInvoked(opened, 'start_pipeline');
  });
});

test('each provider\'s rows say what they are: the model in force, badges and footnote true for the row, no choice MT_PROVIDER holds', async () => {
  // The rows as the native side answers them.
  const geminiRows = [
    { id: 'gemini-2.5-flash', name: 'Gemini 2.5 Flash', description: 'Rápido e barato.', size_label: '', downloaded: true, active: false,
      in_catalog: true, recommended: true, translation_focused: false },
    { id: 'gemini-3.0-flash', name: 'Gemini 3.0 Flash', description: 'Qualidade superior.', size_label: '', downloaded: true, active: true,
      in_catalog: true, recommended: false, translation_focused: false },
  ];
  const ollamaRow = { id: 'qwen2.5:7b', name: 'qwen2.5:7b', description: 'Roda no servidor Ollama deste computador.', size_label: '',
    downloaded: true, active: true, in_catalog: false, recommended: false, translation_focused: false };
  const cloudRow = { id: 'tavro-cloud', name: 'Tavro Cloud', description: 'Tradução na nuvem da Tavro.', size_label: '', downloaded: true,
    active: true, in_catalog: true, recommended: true, translation_focused: true };
  const OLLAMA = { ...GEMINI, id: 'ollama', name: 'Ollama', requires_key: false };
  const inForce = (row) => PROVIDERS.map((p) => ({ ...p, active: false })).concat([{ ...row, active: true }]);
  const cases = [
    ['gemini', inForce(GEMINI), geminiRows, null, 'Gemini models',
      'MT_PROVIDER chose Gemini: the transcribed text (never the audio) goes to Google Gemini with your key. The model comes from MT_MODEL; without it, Gemini 2.5 Flash.',
      [{ head: ['Gemini 2.5 Flash', '★ Recommended'], foot: 'To use this one, open Tavro with MT_MODEL=gemini-2.5-flash.' },
        { head: ['Gemini 3.0 Flash', 'active'], foot: '— in use —' }]],
    // Without its key Gemini translates nothing: the model in force is not "in use".
    ['gemini, no key', inForce(GEMINI), geminiRows, false, 'Gemini models',
      'MT_PROVIDER chose Gemini: the transcribed text (never the audio) goes to Google Gemini with your key. The model comes from MT_MODEL; without it, Gemini 2.5 Flash.',
      [{ head: ['Gemini 2.5 Flash', '★ Recommended'], foot: 'To use this one, open Tavro with MT_MODEL=gemini-2.5-flash.' },
        { head: ['Gemini 3.0 Flash', 'active'], foot: 'Without a key nothing is translated: add your Gemini key.Add key' }]],
    ['ollama', inForce(OLLAMA), [ollamaRow], null, 'Ollama (runs on your PC)',
      'MT_PROVIDER chose Ollama, which runs on this PC at 127.0.0.1:11434: no audio or text leaves your device. The model comes from MT_MODEL (without it, translategemma:4b) and is downloaded by Ollama itself (ollama pull).',
      [{ head: ['qwen2.5:7b', 'active', 'manual'], foot: '— in use —' }]],
    ['cloud, signed in', PROVIDERS, [cloudRow], true, 'Tavro Cloud', null,
      [{ head: ['Tavro Cloud', '★ Recommended', 'Translation-focused', 'active'], foot: '— in use —' }]],
    ['cloud, signed out', PROVIDERS, [cloudRow], false, 'Tavro Cloud', null,
      [{ head: ['Tavro Cloud', '★ Recommended', 'Translation-focused', 'active'], foot: 'Sign in to translate through the cloud.Sign in' }]],
  ];
  for (const [name, providerRows, models, ready, title, foot, rows] of cases) {
    const responses = baseResponses({ list_mt_providers: { value: providerRows }, list_mt_models: { value: models },
      get_tradutor_pronto: { value: ready }, has_gemini_key: { value: ready !== false } });
    await withSettings({ locale: 'en', storage: onTab, mock: { responses } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      await until(page, () => document.querySelector('#mt-models .model'));
      assert.deepEqual(await page.evaluate(() => {
        const note = document.getElementById('mt-models-foot');
        return [document.getElementById('mt-models-title').textContent, note.hidden ? null : note.textContent];
      }), [title, foot], name);
      assert.deepEqual(await page.$$eval('#mt-models .model', (rs) => rs.map((r) => ({
        head: Array.from(r.querySelectorAll('.model-head > *')).map((n) => n.textContent),
        foot: r.querySelector('.model-foot').textContent,
      }))), rows, name);
      if (name === 'gemini, no key') {
        await page.click('#mt-models .model-foot button');
        assert.equal(await keyDialogOpen(page), true);
      }
      if (name === 'cloud, signed out') {
        await page.click('#mt-models .model-foot button');
        await until(page, () => !document.getElementById('tab-account').hidden && !document.getElementById('login-form').hidden);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'login-email');
      }
    });
  }
});

test('a local model download: busy button and bar, progress by phase for its own id, refused start and failure undo it', async () => {
  const responses = baseResponses({ list_mt_providers: { value: LOCAL_OK }, list_mt_models: { value: GGUF } });
  const bar = (page) => page.$eval('#mt-models .model:nth-child(1)', (r) => ({
    button: [r.querySelector('.model-foot button').textContent, r.querySelector('.model-foot button').disabled],
    width: r.querySelector('.progress > div') ? r.querySelector('.progress > div').style.width : null,
    label: r.querySelector('.progress-label') ? r.querySelector('.progress-label').textContent : null,
  }));
  await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    await page.click('#mt-models .model:nth-child(1) .model-foot button');
    assert.deepEqual(await bar(page), { button: ['iniciando…', true], width: '2%', label: 'preparando…' });
    await page.click('#mt-models .model:nth-child(1) .model-foot button', { force: true });
    assert.deepEqual(await calls(opened, 'download_gguf_model'), [{ id: 'translategemma-4b-it.Q4_K_M.gguf' }]);

    const id = 'translategemma-4b-it.Q4_K_M.gguf';
    for (const [payload, expected] of [
      [{ id, phase: 'start', percent: 0, message: '' }, ['2%', 'baixando · 0%']],
      [{ id, phase: 'progress', percent: 37, message: '' }, ['37%', 'baixando · 37%']],
      [{ id: 'outro.gguf', phase: 'progress', percent: 90, message: '' }, ['37%', 'baixando · 37%']],
      [{ id, phase: 'verifying', percent: 100, message: `conferindo ${MARKUP}` }, ['100%', `conferindo ${MARKUP}`]],
    ]) {
      await emit('gguf:download', payload);
      const b = await bar(page);
      assert.deepEqual([b.width, b.label], expected, JSON.stringify(payload));
    }
    // A full refresh in the middle keeps the row busy with its bar.
    await emit('model:download', { id: 'ggml-base.bin', phase: 'done', message: '' });
    await whenInvoked(opened, 'list_mt_models', 2);
    await page.waitForTimeout(50);
    assert.deepEqual(await bar(page), { button: ['iniciando…', true], width: '100%', label: `conferindo ${MARKUP}` });

    await emit('gguf:download', { id, phase: 'done', percent: 100, message: '' });
    assert.equal((await bar(page)).label, 'pronto ✓');
    await whenToast(page, 'Tradutor offline pronto.');
    await whenInvoked(opened, 'set_active_mt');
    assert.deepEqual(await calls(opened, 'set_active_mt'), [{ provider: 'local', model: id }]);
    await page.waitForFunction(() => !document.querySelector('#mt-models .progress'));
  });
  await withSettings({ storage: onTab, mock: { responses: { ...responses, download_gguf_model: { error: 'o motor local ainda nao esta disponivel neste sistema' } } } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await page.click('#mt-models .model:nth-child(1) .model-foot button');
    await whenToast(page, 'Download: o motor local ainda nao esta disponivel neste sistema');
    assert.deepEqual(await bar(page), { button: ['⬇ Baixar', false], width: null, label: null });
  });
  await withSettings({ storage: onTab, mock: { responses } }, async (opened) => {
    await whenLoaded(opened);
    const { page, emit } = opened;
    await page.click('#mt-models .model:nth-child(1) .model-foot button');
    await emit('gguf:download', { id: 'translategemma-4b-it.Q4_K_M.gguf', phase: 'error', percent: 0, message: 'hash diferente' });
    await whenToast(page, 'Download falhou: hash diferente');
    await untilCalls(opened, (log) => log.filter((c) => c.cmd === 'list_mt_models').length >= 2, 'redrawn after the error');
    await page.waitForFunction(() => !document.querySelector('#mt-models .progress'));
  });
});

test('the help link opens the key page, or says where it is when the browser cannot be opened', async () => {
  await withSettings({ locale: 'en', storage: onTab, mock: { responses: baseResponses({ list_mt_providers: { value: withGemini('gemini') } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.click('#mt-key-actions .btn');
    assert.equal(await opened.page.$eval('#key-help-link', (n) => n.textContent), 'aistudio.google.com/app/apikey');
    await opened.page.click('#key-help-link');
    await whenInvoked(opened, 'open_external');
    assert.deepEqual(await calls(opened, 'open_external'), [{ url: 'https://aistudio.google.com/app/apikey' }]);
    assert.deepEqual(await toasts(opened.page), []);
  });
  const refused = baseResponses({ list_mt_providers: { value: withGemini('gemini') }, open_external: { error: 'sem navegador' } });
  await withSettings({ locale: 'en', storage: onTab, mock: { responses: refused } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.click('#mt-key-actions .btn');
    await opened.page.click('#key-help-link');
    await opened.page.waitForSelector('#toasts .toast.info');
    const [[, text]] = await toasts(opened.page);
    assert.ok(['Link copied: aistudio.google.com/app/apikey', 'Open: aistudio.google.com/app/apikey'].includes(text), text);
  });
});
