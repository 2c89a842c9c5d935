// Renders the tutor page's screens with the tutor's lists answered through the bridge mock and
// saves one PNG per screen to look at.
//   node tutor-screenshot.mjs OUTDIR [WIDTHxHEIGHT] [locale] [light|dark]
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { until } from './support/harness.mjs';
import { viewportOf, withScreenshots } from './support/screenshots.mjs';
import { DETAIL, LESSON_ROWS, PROGRESS, RECAP, profileOf, tutorResponses } from './support/tutor-fixtures.mjs';

const [outDir = 'shots', size = '760x860', locale = 'pt-BR', scheme = 'light'] = process.argv.slice(2);
mkdirSync(outDir, { recursive: true });
const profile = profileOf({ v: 3, name: 'Ana', l1: locale, target: 'en', interests: 'travel', levels: { en: 'B1' } });

// What the local engine answers on this platform to a lesson or a level test.
const REFUSAL = 'o professor local ainda não está disponível no Linux';
const connected = (overrides) => ({ mock: { responses: tutorResponses(overrides) } });
await withScreenshots(async (shootPage) => {
  // One screen: the page once its first screen is up, after `steps`.
  const shoot = (name, options, steps) => shootPage('tutor.html', {
    ...options,
    locale,
    scheme,
    viewport: viewportOf(size),
    settle: 350,
    out: path.join(outDir, `${name}-${size}-${locale}-${scheme}.png`),
    prepare: async (opened) => {
      await until(opened.page, () => document.querySelectorAll('#theme-grid img').length > 0
        || !window.__TAVRO__ || document.querySelector('[data-screen="language"].active'));
      if (steps) await steps(opened);
    },
  });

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
  await shoot('catalog-voice-failed', { ...connected({ tutor_voice_ready: { value: false }, tutor_model_ready: { value: false } }),
    storage: { 'tavro-tutor-profile': profile } }, async ({ emit }) => {
    await emit('tutor:voice-download', { phase: 'error', pct: 0, message: 'config: HTTP: Could not resolve host: huggingface.co' });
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
  await shoot('placement-refused', { ...connected({ tutor_placement_start: { error: REFUSAL } }) }, async ({ page }) => {
    await page.click('[data-lang="en"]');
    await page.fill('#ob-name', 'Ana');
    await page.click('#ob-dontknow');
    await page.click('#pl-begin');
    await page.waitForSelector('#pl-refused:not([hidden])');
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
  const now = Date.now();
  const lesson = { ...connected({
    tutor_start_lesson: { value: { lesson_id: 12, opening: 'Hi Ana! Welcome to the café. What can I get you today?' } },
    tutor_send_text: { value: 'Great choice! Would you like it to go, or will you have it here?' },
    tutor_end_lesson: { value: RECAP },
    tutor_save_reflection: { value: null },
    tutor_ask: { value: 'Você foi bem! Pediu com clareza e manteve a conversa.\nPra praticar: o passado — "I went", não "I go".' },
    tutor_list_lessons: { value: LESSON_ROWS(now) },
    tutor_lesson_detail: { value: DETAIL },
    tutor_progress: { value: PROGRESS(now) },
  }), storage: { 'tavro-tutor-profile': profile } };
  const intoCall = async ({ page }) => {
    await page.click('#teacher-grid .teacher-card >> nth=0');
    await page.click('#open-card');
    await page.waitForSelector('#call.speaking');
  };
  await shoot('call', lesson, intoCall);
  await shoot('call-chat', lesson, async (opened) => {
    await intoCall(opened);
    await opened.page.click('#btn-chat');
    await opened.page.fill('#composer', 'A coffee and a cake, please.');
    await opened.page.press('#composer', 'Enter');
  });
  await shoot('call-failed', { ...lesson, mock: { responses: { ...lesson.mock.responses,
    tutor_start_lesson: { error: REFUSAL } } } }, async ({ page }) => {
    await page.click('#teacher-grid .teacher-card >> nth=2');
    await page.click('#open-card');
    await page.waitForSelector('#chat-panel:not([hidden])');
  });
  await shoot('recap', lesson, async (opened) => {
    await intoCall(opened);
    await opened.page.click('#btn-end');
    await opened.page.waitForSelector('#reflection');
    await opened.page.fill('#reflection', 'Pedir a conta.');
    await opened.page.press('#reflection', 'Enter');
  });
  await shoot('recap-ask', lesson, async (opened) => {
    await intoCall(opened);
    await opened.page.click('#btn-end');
    await opened.page.click('#recap-ask');
    await opened.page.fill('#qa-input', 'Como eu fui?');
    await opened.page.press('#qa-input', 'Enter');
  });
  await shoot('history', lesson, async ({ page }) => {
    await page.click('#go-history');
    await page.waitForSelector('.h-row');
  });
  await shoot('detail', lesson, async ({ page }) => {
    await page.click('#go-history');
    await page.click('.h-row >> nth=0');
    await page.waitForSelector('#detail-body .recap-card');
  });
  await shoot('progress', lesson, async ({ page }) => {
    await page.click('#go-progress');
    await page.waitForSelector('.stats');
  });
  await shoot('progress-empty', { ...lesson, mock: { responses: { ...lesson.mock.responses,
    tutor_progress: { value: { lessons_done: 0, recent_corrections: [], recent_vocab: [], lesson_dates: [] } } } } }, async ({ page }) => {
    await page.click('#go-progress');
    await page.waitForSelector('.p-foot');
  });
  await shoot('preview', { mock: { api: 'absent' } });
});
