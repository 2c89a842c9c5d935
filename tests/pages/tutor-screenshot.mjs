// Renders the tutor page's screens with the tutor's lists answered through the bridge mock and
// saves one PNG per screen to look at.
//   node tutor-screenshot.mjs OUTDIR [WIDTHxHEIGHT] [locale] [light|dark]
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, startServer, until } from './support/harness.mjs';
import { profileOf, tutorResponses } from './support/tutor-fixtures.mjs';

const [outDir = 'shots', size = '760x860', locale = 'pt-BR', scheme = 'light'] = process.argv.slice(2);
const [width, height] = size.split('x').map(Number);
mkdirSync(outDir, { recursive: true });
const env = { server: await startServer(), browser: await launchBrowser() };
const profile = profileOf({ v: 3, name: 'Ana', l1: locale, target: 'en', interests: 'travel', levels: { en: 'B1' } });

async function shoot(name, options, steps) {
  const context = { ...options, locale, viewport: { width, height } };
  const opened = await openPage(env, 'tutor.html', context);
  await opened.page.emulateMedia({ colorScheme: scheme });
  await until(opened.page, () => document.querySelectorAll('#theme-grid img').length > 0
    || !window.__TAVRO__ || document.querySelector('[data-screen="language"].active'));
  if (steps) await steps(opened);
  await opened.page.waitForTimeout(350);
  const file = path.join(outDir, `${name}-${width}x${height}-${locale}-${scheme}.png`);
  await opened.page.screenshot({ path: file });
  await opened.close();
  console.log(file);
}

const connected = (overrides) => ({ mock: { responses: tutorResponses(overrides) } });
try {
  await shoot('language', connected());
  await shoot('onboard', connected(), async ({ page }) => {
    await page.click('[data-lang="en"]');
    await page.fill('#ob-name', 'Ana');
    await page.click('[data-level="B1"]');
    await page.click('[data-interest="travel"]');
  });
  await shoot('catalog', { ...connected({ tutor_voice_ready: { value: false }, tutor_model_ready: { value: false } }),
    storage: { 'tavro-tutor-profile': profile } }, async ({ emit }) => {
    await emit('tutor:voice-download', { phase: 'progress', pct: 42, message: 'baixando vozes… 42%' });
  });
  await shoot('theme', { ...connected(), storage: { 'tavro-tutor-profile': profile } }, async ({ page }) => {
    await page.click('#teacher-grid .teacher-card >> nth=1');
  });
  await shoot('setup', { ...connected(), storage: { 'tavro-tutor-profile': profile } }, async ({ page }) => {
    await page.click('#teacher-grid .teacher-card >> nth=0');
    await page.click('#theme-grid .theme-tile:has(img[src$="job_interview.webp"])');
    await page.fill('#setup-form input >> nth=0', 'desenvolvedora back-end');
  });
  await shoot('placement', { ...connected({ tutor_placement_start: { value: { done: false, question: 'Tell me a little about yourself. Where do you live, and what do you do?', asked: 2, total: 6 } } }) },
    async ({ page }) => {
      await page.click('[data-lang="en"]');
      await page.fill('#ob-name', 'Ana');
      await page.click('#ob-dontknow');
      await page.click('#pl-begin');
    });
  await shoot('result', { ...connected({ tutor_placement_start: { value: { done: false, question: 'q', asked: 1, total: 6 } },
    tutor_placement_answer: { value: { done: true, level: 'B2', confidence: 'alta', question: '', asked: 6, total: 6 } } }) },
  async ({ page }) => {
    await page.click('[data-lang="en"]');
    await page.fill('#ob-name', 'Ana');
    await page.click('#ob-dontknow');
    await page.click('#pl-begin');
    await page.fill('#pl-input', 'I live in Lisbon.');
    await page.click('#pl-send');
  });
  await shoot('preview', { mock: { api: 'absent' } });
} finally {
  await env.browser.close();
  await env.server.close();
}
