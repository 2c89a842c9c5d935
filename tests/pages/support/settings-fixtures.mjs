// Answers shaped like the native side's, and the helpers every settings-page test shares.
import { PATIENCE_MS, pageSuite, until } from './harness.mjs';

export const PAGE = 'settings.html';

// The settings window's default inner size.
export const WINDOW = { width: 720, height: 640 };

// The harness's page hooks for the settings page, opened at the window's size unless a test
// asks for another.
export function settingsSuite() {
  const withPage = pageSuite();
  return (options, body) => withPage(PAGE, { viewport: WINDOW, ...options }, body);
}

export const CHECKLIST = {
  whisperMissing: { id: 'whisper', label: 'Modelo de transcrição', sub: 'Nenhum modelo Whisper baixado.', status: 'warn', action: 'open-tab:audio', action_label: 'Baixar' },
  whisperOk: { id: 'whisper', label: 'Modelo de transcrição', sub: 'Modelo Whisper instalado (ggml-base.bin).', status: 'ok', action: null, action_label: null },
  translatorMissing: { id: 'translator', label: 'Tradutor', sub: 'Baixe o tradutor offline.', status: 'warn', action: 'open-tab:translator', action_label: 'Baixar tradutor' },
  translatorOk: { id: 'translator', label: 'Tradutor', sub: 'Tradução na nuvem Tavro ativa.', status: 'ok', action: null, action_label: null },
  audio: { id: 'audio-perm', label: 'Permissão de áudio do sistema', sub: 'O Linux não pede nada.', status: 'ok', action: 'open-url:settings:sound', action_label: 'Abrir Configurações' },
};

export const SYSTEM = {
  info: { chip: 'PC Linux', is_apple_silicon: false, ram_gb: 32, os_version: 'Linux' },
  recommendation: { level: 'good', title: 'Linux pronto — a transcrição roda no seu PC', message: '32 GB de RAM. A transcrição roda aqui no seu PC. A tradução vai pro provedor ativo na aba Tradução.' },
};

export const LANGUAGES = [
  { code: 'auto', name: 'Auto-detectar', native: 'Auto', auto: true, active: false },
  { code: 'en', name: 'Inglês', native: 'English', auto: false, active: true },
  { code: 'es', name: 'Espanhol', native: 'Español', auto: false, active: false },
  { code: 'ja', name: 'Japonês', native: '日本語', auto: false, active: false },
];

const whisper = (id, name, size_mb, ram, quality, speed, speed_level, downloaded, active) => ({
  id, name, size_mb, ram_recommended: ram, languages: '99+ idiomas', quality, speed, speed_level,
  description: `${name}: descrição.`, url: `https://hub.invalid/${id}`, downloaded, active,
});

export const WHISPER_MODELS = [
  whisper('ggml-tiny.bin', 'Whisper Tiny', 75, '8 GB', 'Baixa', 'Muito rápido', 'rapido', true, false),
  whisper('ggml-base.bin', 'Whisper Base', 148, '8 GB', 'Boa', 'Rápido', 'rapido', true, true),
  whisper('ggml-small.bin', 'Whisper Small', 466, '8 GB', 'Muito boa', 'Médio', 'medio', false, false),
  whisper('ggml-large-v3-turbo.bin', 'Whisper Large-v3 Turbo', 1620, '16 GB', 'Excelente', 'Rápido para o tamanho', 'rapido', false, false),
];

export const PROVIDERS = [
  { id: 'tavro-cloud', name: 'Tavro Cloud', tagline: 'Tradução premium na nossa nuvem.', requires_key: false, active: true, available: true },
  { id: 'local', name: 'Local · no seu Mac', tagline: 'Roda 100% no seu Mac.', requires_key: false, active: false, available: false },
];

export const running = (on) => ({ running: on, config_summary: `src=system lang=en model=ggml-base.bin mt=tavro-cloud to=pt${on ? ' ●' : ''}` });

// Answers for a page that loads cleanly: nothing missing, pipeline stopped.
export function baseResponses(extra = {}) {
  return {
    get_status: { value: running(false) },
    get_setup_status: { value: [CHECKLIST.whisperOk, CHECKLIST.translatorOk, CHECKLIST.audio] },
    get_system_analysis: { value: SYSTEM },
    list_languages: { value: LANGUAGES },
    list_whisper_models: { value: WHISPER_MODELS },
    get_target_lang: { value: 'pt' },
    list_mt_providers: { value: PROVIDERS },
    list_mt_models: { error: 'ainda não disponível nesta versão: list_mt_models' },
    has_gemini_key: { value: false },
    mt_local_disponivel: { value: false },
    get_global_shortcut_label: { value: 'Ctrl+Alt+L' },
    get_contact_info: { value: { site: 'https://tavro.invalid', email: 'suporte@tavro.invalid' } },
    ...extra,
  };
}

export const invoked = async (opened, cmd) => (await opened.calls()).filter((c) => c.kind === 'invoke' && (!cmd || c.cmd === cmd));

// Polls the bridge's call log (through the harness) until `test` holds for it.
export async function untilCalls(opened, test, message, timeout = PATIENCE_MS) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const log = await opened.calls();
    if (test(log)) return log;
    if (Date.now() > deadline) throw new Error(message);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The page is ready once its full refresh has reached its last step after ui_ready.
export async function whenLoaded(opened) {
  await untilCalls(opened, (log) => {
    const ready = log.findIndex((c) => c.cmd === 'ui_ready');
    return ready >= 0 && log.slice(ready).some((c) => c.cmd === 'get_setup_status');
  }, 'the page did not finish loading');
  // Let the last step draw.
  await opened.page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
}

// Waits until the command has been invoked at least `count` times in all.
export function whenInvoked(opened, cmd, count = 1) {
  return untilCalls(opened, (log) => log.filter((c) => c.cmd === cmd).length >= count,
    `${cmd} not invoked ${count} time(s)`);
}

export const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
export const visible = (page, selector) => page.$eval(selector, (n) => !n.closest('[hidden]'));

// The status word and the start/stop button as the user reads them (its sign is drawn).
export const pipelineShown = (page) => page.evaluate(() => {
  const b = document.getElementById('pipe-btn');
  const sign = b.querySelector('[data-sign] svg') ? b.querySelector('[data-sign]').dataset.sign : '';
  return [document.getElementById('pipe-word').textContent, `${sign} ${b.textContent}`.trim()];
});

// The toasts on screen, newest first, as [kind, text].
export const toasts = (page) => page.$$eval('#toasts .toast', (nodes) => nodes.map((n) => [
  ['success', 'info'].find((k) => n.classList.contains(k)) || 'error', n.textContent]));

export async function whenToast(page, text) {
  await until(page, (t) => Array.from(document.querySelectorAll('#toasts .toast')).some((n) => n.textContent === t), text,
    { message: `no toast "${text}"` });
}

// Markup that must stay literal text wherever the page shows it.
export const MARKUP = '<img src=x onerror="window.__pwned=1"><b>negrito</b>';
