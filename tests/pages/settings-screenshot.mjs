// Renders the settings page on one tab and saves a PNG to look at.
//   node settings-screenshot.mjs OUT.png [tab] [locale] [light|dark] [WIDTHxHEIGHT] [scenario]
// scenarios: ready (nothing missing), fresh (nothing downloaded, first-use download running),
// running (pipeline on, restart dialog open), key (Gemini chosen, key dialog open),
// keyrow (Gemini chosen with a saved key), toast (a restart announced), history (sessions,
// a stored look, a locked region and an update on offer)
import { CHECKLIST, PROVIDERS, WHISPER_MODELS, baseResponses, running, whenLoaded } from './support/settings-fixtures.mjs';
import { viewportOf, withScreenshots } from './support/screenshots.mjs';

const [out = 'settings.png', tab = 'general', locale = 'pt-BR', scheme = 'light', size = '720x640', scenario = 'ready']
  = process.argv.slice(2);

const SCENARIOS = {
  ready: baseResponses(),
  toast: baseResponses(),
  fresh: baseResponses({
    get_setup_status: { value: [CHECKLIST.whisperMissing, CHECKLIST.translatorMissing, CHECKLIST.audio] },
    list_whisper_models: { value: WHISPER_MODELS.map((m) => ({ ...m, downloaded: false, active: false })) },
  }),
  running: baseResponses({ get_status: { value: running(true) } }),
  key: baseResponses({
    list_mt_providers: { value: [...PROVIDERS.map((p) => ({ ...p, active: false })),
      { id: 'gemini', name: 'Gemini', tagline: 'Google Gemini com a sua chave.', requires_key: true, active: true, available: true }] },
    list_mt_models: { value: [{ id: 'gemini-2.5-flash', name: 'Gemini 2.5 Flash', description: 'Rápido e barato.', size_label: 'nuvem', downloaded: true, active: true, in_catalog: true, recommended: true, translation_focused: false }] },
  }),
};

SCENARIOS.keyrow = { ...SCENARIOS.key, has_gemini_key: { value: true } };

// A day of history with an opened session, a stored look and an update on offer.
const now = Date.now();
SCENARIOS.history = baseResponses({
  history_get_enabled: { value: true },
  history_list_sessions: { value: [
    { id: 3, started_at: now - 3600000, ended_at: now - 1200000, caption_count: 2, assunto: 'Weekly planning call with the design team about the new onboarding' },
    { id: 2, started_at: now - 7200000, ended_at: now - 7141000, caption_count: 1, assunto: '' },
    { id: 1, started_at: now - 86400000, ended_at: 0, caption_count: 5, assunto: 'Aula de física' },
  ] },
  history_list_captures: { value: [
    { id: 11, kind: 'audio', original: 'Let us start with the roadmap for next quarter.', translated: 'Vamos começar pelo roteiro do próximo trimestre.', starred: true },
    { id: 12, kind: 'vision', original: 'Settings › Privacy', translated: 'Configurações › Privacidade', starred: false },
  ] },
  get_caption_size: { value: 'l' },
  get_app_version: { value: '0.5.1' },
  update_check: { value: { versao: '0.6.0', atual: '0.5.1', notas: 'pt-BR: Correções e um histórico mais rápido.\nen: Fixes and a faster history.', data: '2026-12-01' } },
  get_vision_locked_region: { value: { monitor_x: 0, monitor_y: 0, x: 120, y: 48, w: 640, h: 90 } },
  get_vision_dismiss_secs: { value: 12 },
});

await withScreenshots((shoot) => shoot('settings.html', {
  out,
  locale,
  scheme,
  viewport: viewportOf(size),
  storage: { 'tavro-active-tab': tab },
  mock: { responses: SCENARIOS[scenario] },
  settle: 500,
  prepare: async (opened) => {
    await whenLoaded(opened);
    if (scenario === 'fresh') await opened.emit('model:download', { id: 'ggml-base.bin', phase: 'start', message: '' });
    if (scenario === 'running' && tab === 'audio') await opened.page.selectOption('#lang-select', 'es');
    if (scenario === 'key') await opened.page.click('#mt-key-actions .btn');
    if (scenario === 'toast') await opened.emit('pipeline:restarting', 'es');
  },
}));
