// Renders a page of ui/ with the shell's bridge over a fake transport and a few events, and saves a PNG to look at.
//   node screenshot.mjs OUT.png [scenario]     scenarios: caption (default), badges, error
// The page sits on a mid-grey backdrop so its transparent panel can be judged.
import { launchBrowser, openPage, startServer, until } from './support/harness.mjs';

const SCENARIOS = {
  caption: [
    ['overlay:langs', { from: 'en', to: 'pt' }],
    ['caption:final', { original: 'We will be right back after a short break.', translated: 'Voltamos já depois de um breve intervalo.', asr_ms: 412, mt_ms: 238, e2e_ms: 1130 }],
    ['caption:final', { original: 'Welcome back, everyone, and thanks for staying with us.', translated: 'Bem-vindos de volta, pessoal, e obrigado por ficarem conosco.', asr_ms: 388, mt_ms: 251, e2e_ms: 1094 }],
  ],
  badges: [
    ['overlay:langs', { from: 'auto', to: 'pt' }],
    ['overlay:content-protected', false],
    ['mt:pronto', false],
    ['update:available', { versao: '0.6.0', atual: '0.5.1', notas: null, data: null }],
    ['overlay:status', { status: 'pausado' }],
  ],
  error: [
    ['overlay:langs', { from: 'en', to: 'pt' }],
    ['vision:error', 'Captura falhou: sem monitor. Verifique permissão de Gravação de Tela em Privacidade.'],
  ],
};

const [out = 'overlay.png', scenario = 'caption'] = process.argv.slice(2);
const events = SCENARIOS[scenario];
if (!events) throw new Error(`unknown scenario ${scenario}`);
const env = { server: await startServer(), browser: await launchBrowser() };
try {
  const opened = await openPage(env, 'index.html', { viewport: { width: 720, height: 180 } });
  await until(opened.page, () => window.__TAVRO_MOCK__.calls.some((c) => c.cmd === 'ui_ready'));
  await opened.page.evaluate(() => { document.documentElement.style.background = '#6b7280'; });
  for (const [name, payload] of events) await opened.emit(name, payload);
  await opened.page.waitForTimeout(400);
  await opened.page.screenshot({ path: out });
  await opened.close();
} finally {
  await env.browser.close();
  await env.server.close();
}
console.log(out);
