// Renders a page of ui/ with the shell's bridge over a fake transport and a few events, and saves a PNG to look at.
//   node screenshot.mjs OUT.png [scenario] [option=value ...]
//     scenarios: caption (default), long, badges, error, stopped, failed, fetching
//     options:   size=WxH (window, default 720x180), caption=s|m|l|xl, bg=0..1 (panel opacity),
//                text=0.3..1 (text opacity), backdrop=grey|white|photo (what lies behind the window)
import { until } from './support/harness.mjs';
import { viewportOf, withScreenshots } from './support/screenshots.mjs';

const CAPTIONS = [
  ['caption:final', { original: 'We will be right back after a short break.', translated: 'Voltamos já depois de um breve intervalo.', asr_ms: 412, mt_ms: 238, e2e_ms: 1130 }],
  ['caption:final', { original: 'Welcome back, everyone, and thanks for staying with us.', translated: 'Bem-vindos de volta, pessoal, e obrigado por ficarem conosco.', asr_ms: 388, mt_ms: 251, e2e_ms: 1094 }],
];
const SCENARIOS = {
  caption: [['overlay:langs', { from: 'en', to: 'pt' }], ['overlay:status', { status: 'ao vivo' }], ...CAPTIONS],
  long: [
    ['overlay:langs', { from: 'en', to: 'pt' }],
    ...CAPTIONS,
    ['caption:final', { original: 'And now the long story of how the small village by the river learned to live with the floods.', translated: 'E agora a longa história de como a pequena aldeia à beira do rio aprendeu a conviver com as cheias que chegavam todos os anos, sem aviso, no fim do inverno.', asr_ms: 420, mt_ms: 260, e2e_ms: 1200 }],
  ],
  badges: [
    ['overlay:langs', { from: 'auto', to: 'pt' }],
    ['mt:pronto', false],
    ['update:available', { versao: '0.6.0', atual: '0.5.1', notas: null, data: null }],
    ['overlay:status', { status: 'pausado' }],
  ],
  error: [
    ['overlay:langs', { from: 'en', to: 'pt' }],
    ['vision:error', 'Captura falhou: sem monitor. Verifique se a sessão gráfica (X11) está acessível.'],
  ],
  stopped: [
    ['overlay:langs', { from: 'en', to: 'pt' }],
    ['overlay:status', { status: 'modelo `ggml-tiny.bin` não baixado — baixe em Settings' }],
    ['pipeline:status', { running: false }],
  ],
  // The first-use download failed: the longest reason the status line carries.
  failed: [
    ['overlay:langs', { from: 'en', to: 'pt' }],
    ['mt:pronto', false],
    ['overlay:status', { status: 'modelo `ggml-base.bin` não baixado (HTTP: Could not resolve host: huggingface.co) — tente de novo em Settings' }],
    ['pipeline:status', { running: false }],
  ],
  fetching: [
    ['overlay:langs', { from: 'en', to: 'pt' }],
    ['overlay:status', { status: 'baixando o modelo `ggml-base.bin`…' }],
  ],
};
const BACKDROPS = {
  grey: '#6b7280',
  white: '#ffffff',
  // A bright, busy picture: light sky, a sunlit field, white clouds.
  photo: 'radial-gradient(ellipse at 30% 40%, #ffffff 0 18%, transparent 19%), radial-gradient(ellipse at 70% 60%, #fdfdf5 0 14%, transparent 15%), linear-gradient(180deg, #bfe3ff 0%, #e9f6ff 55%, #f4e7a1 56%, #d9c76a 100%)',
};

const [out = 'overlay.png', scenario = 'caption', ...rest] = process.argv.slice(2);
const opts = Object.fromEntries(rest.map((kv) => kv.split('=')));
const events = SCENARIOS[scenario];
if (!events) throw new Error(`unknown scenario ${scenario}`);
await withScreenshots((shoot) => shoot('index.html', {
  out,
  viewport: viewportOf(opts.size || '720x180'),
  prepare: async ({ page, emit }) => {
    await until(page, () => document.getElementById('meta').textContent.endsWith('ui_ready OK'));
    await page.evaluate((bg) => { document.documentElement.style.background = bg; },
      BACKDROPS[opts.backdrop || 'grey'] || opts.backdrop);
    if (opts.caption) await emit('caption:size', opts.caption);
    if (opts.bg) await emit('overlay:bg-alpha', Number(opts.bg));
    if (opts.text) await emit('overlay:text-alpha', Number(opts.text));
    for (const [name, payload] of events) await emit(name, payload);
  },
}));
