// The tutor page (ui/tutor.html): the learner's way from the first visit to a lesson's start,
// the level test, the downloads behind the catalogue, and the pictures, driven through the bridge.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { PATIENCE_MS, inlineScripts, pageSuite, shownTexts, uiDir, until } from './support/harness.mjs';
import { MOODS, THEMES, profileOf, tutorResponses } from './support/tutor-fixtures.mjs';

const withPage = pageSuite();
const PAGE = 'tutor.html';
const VIEWPORT = { width: 760, height: 860 };
const K_PROFILE = 'tavro-tutor-profile';
const K_BENCH = 'tavro-tutor-bench';
const ANA = { v: 3, name: 'Ana', l1: 'pt-BR', target: 'en', interests: 'travel', levels: { en: 'B1' } };

const html = readFileSync(path.join(uiDir, PAGE), 'utf8');

// Page options for a connected page: the lists, a present model and voice, a finished speed
// check, with `overrides` replacing single answers.
function connected(overrides = {}, extra = {}) {
  return { viewport: VIEWPORT, mock: { responses: tutorResponses(overrides) }, ...extra };
}
const returning = (overrides, extra = {}) => connected(overrides, { storage: { [K_PROFILE]: profileOf(ANA) }, ...extra });

const shownScreen = (page) => page.evaluate(() => {
  const active = document.querySelectorAll('[data-screen].active');
  return active.length === 1 && getComputedStyle(active[0]).display !== 'none'
    ? active[0].getAttribute('data-screen') : `${active.length} screens`;
});
const text = (page, sel) => page.locator(sel).first().innerText();
// A text as read, its drawn pictographs counted as their characters.
const shown = async (page, sel) => (await shownTexts(page, sel))[0];
const invoked = async (calls, cmd) => (await calls()).filter((c) => c.kind === 'invoke' && c.cmd === cmd);
const storedProfile = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), K_PROFILE);

// The start-up has run its checks once the model's readiness has been asked.
async function ready({ page, calls }) {
  const deadline = Date.now() + PATIENCE_MS;
  while (!(await calls()).some((c) => c.cmd === 'tutor_model_ready')) {
    if (Date.now() > deadline) throw new Error('the page never checked the teacher model');
    await page.waitForTimeout(25);
  }
  await page.waitForTimeout(30);
}

// From the language screen through onboarding to the level test's first question.
async function intoLevelTest(opened, name = 'Ana') {
  const { page } = opened;
  await ready(opened);
  await page.click('[data-lang="en"]');
  await page.fill('#ob-name', name);
  await page.click('#ob-dontknow');
  await page.click('#pl-begin');
}

test('the page is one document with one inline script, one style element and the same texts in three languages', () => {
  assert.equal(inlineScripts(html).length, 1);
  assert.equal((html.match(/<script\b/gi) || []).length, 1);
  assert.equal((html.match(/<style\b/gi) || []).length, 1);
  assert.doesNotMatch(html, /<[^>]+\son[a-z]+\s*=/i, 'no inline event-handler attributes');
  assert.doesNotMatch(html, /\s(src|href)\s*=\s*["'](https?:|\/\/)/i, 'nothing from outside');
  assert.match(html, /<title>Tavro — Professor<\/title>/);

  const literal = /const STRINGS = (\{[\s\S]*?\n {2}\});/.exec(html);
  assert.ok(literal, 'the text table is found');
  const strings = new Function(`return ${literal[1]};`)();
  assert.deepEqual(Object.keys(strings), ['pt-BR', 'en', 'es']);
  const keys = Object.keys(strings['pt-BR']).sort();
  for (const lang of ['en', 'es']) assert.deepEqual(Object.keys(strings[lang]).sort(), keys, `${lang} has the same keys`);
  for (const lang of Object.keys(strings)) {
    for (const [k, v] of Object.entries(strings[lang])) assert.ok(v.trim(), `${lang} ${k} is not empty`);
    for (const k of keys) {
      const braces = (s) => (s.match(/\{\w+\}/g) || []).sort().join();
      assert.equal(braces(strings[lang][k]), braces(strings['pt-BR'][k]), `${lang} ${k} keeps its placeholders`);
    }
  }
  // Every key the document names is in the table, and only one text is markup.
  const named = [...html.matchAll(/data-i18n(?:-placeholder)?="([^"]+)"/g)].map((m) => m[1]);
  for (const k of named) assert.ok(keys.includes(k), `the table holds ${k}`);
  assert.deepEqual([...html.matchAll(/data-i18n="([^"]+)"[^>]*data-i18n-html="1"/g)].map((m) => m[1]), ['onboard.interests']);
  assert.doesNotMatch(Object.values(strings).map((m) => Object.values(m).join('\n')).join('\n'), /Windows|macOS|\bMac\b/);
});

test('a first visit: language, onboarding with name, level and interests, then the catalogue', async () => {
  await withPage(PAGE, connected(), async (opened) => {
    const { page, calls } = opened;
    await ready(opened);
    assert.equal(await shownScreen(page), 'language');
    assert.equal(await page.getAttribute('html', 'lang'), 'pt-BR');
    assert.equal(await page.isVisible('#lang-back'), false);

    await page.click('[data-lang="es"]');
    assert.equal(await shownScreen(page), 'onboard');
    assert.equal(await text(page, '#ob-title'), 'Vamos nos conhecer');
    assert.equal(await text(page, '[data-i18n="onboard.level"]'), 'Seu nível de espanhol');
    assert.equal(await page.getAttribute('#ob-name', 'autocomplete'), 'off');
    assert.equal(await page.isDisabled('#ob-start'), true);

    // A level alone, or a name of blanks, is not enough.
    await page.click('[data-level="B2"]');
    assert.equal(await page.isDisabled('#ob-start'), true);
    await page.fill('#ob-name', '   ');
    assert.equal(await page.isDisabled('#ob-start'), true);
    await page.fill('#ob-name', '  Ana  ');
    assert.equal(await page.isDisabled('#ob-start'), false);
    // One level at a time; interests toggle on their own.
    await page.click('[data-level="A2"]');
    assert.deepEqual(await page.$$eval('#ob-levels .pill.on', (b) => b.map((x) => x.dataset.level)), ['A2']);
    for (const id of ['food', 'travel', 'work']) await page.click(`[data-interest="${id}"]`);
    await page.click('[data-interest="work"]');

    await page.click('#ob-start');
    assert.equal(await shownScreen(page), 'catalog');
    assert.equal(await text(page, '#greet'), 'Olá, Ana!');
    assert.deepEqual(await storedProfile(page),
      { v: 3, name: 'Ana', l1: 'pt-BR', target: 'es', interests: 'travel, food', levels: { es: 'A2' } });
    // The start-up asked for the lists first and bound each download listener before its check.
    const log = (await calls()).map((c) => c.cmd || `listen ${c.event}`);
    assert.deepEqual(log.slice(0, 2), ['tutor_list_moods', 'tutor_list_themes']);
    assert.ok(log.indexOf('listen tutor:voice-download') < log.indexOf('tutor_voice_ready'));
    assert.ok(log.indexOf('listen tutor:model-download') < log.indexOf('tutor_model_ready'));
    assert.deepEqual(await invoked(calls, 'tutor_download_voice'), []);
  });
});

test('stored profiles are migrated, applied and written back only when they change', async () => {
  const cases = [
    { name: 'an old single level becomes the level of English', stored: { name: 'Rui', level: 'B2' },
      want: { name: 'Rui', target: 'en', l1: 'pt-BR', levels: { en: 'B2' }, v: 3 }, screen: 'catalog', greet: 'Olá, Rui!' },
    { name: 'an l1 of "pt" becomes "pt-BR"', stored: { v: 3, name: '', l1: 'pt', target: 'es', interests: null, levels: { es: 'C1' } },
      want: { v: 3, name: '', l1: 'pt-BR', target: 'es', interests: null, levels: { es: 'C1' } }, screen: 'catalog', greet: 'Olá!' },
    { name: 'a current profile is left as stored', raw: profileOf(ANA), want: ANA, screen: 'catalog', greet: 'Olá, Ana!' },
    { name: 'text that is not JSON counts as a first visit', raw: '{not json', wantRaw: '{not json', screen: 'language' },
  ];
  for (const c of cases) {
    const raw = c.raw ?? JSON.stringify(c.stored);
    await withPage(PAGE, connected({}, { storage: { [K_PROFILE]: raw } }), async (opened) => {
      const { page } = opened;
      await ready(opened);
      assert.equal(await shownScreen(page), c.screen, c.name);
      const now = await page.evaluate((k) => localStorage.getItem(k), K_PROFILE);
      if (c.wantRaw) assert.equal(now, c.wantRaw, c.name);
      else assert.deepEqual(JSON.parse(now), c.want, c.name);
      if (c.greet) assert.equal(await text(page, '#greet'), c.greet, c.name);
    });
  }
});

test('each target language keeps its own level', async () => {
  await withPage(PAGE, returning(), async (opened) => {
    const { page } = opened;
    await ready(opened);
    // The language screen is reached from the catalogue only through progress; open it directly.
    await page.evaluate(() => document.querySelector('[data-lang="es"]').click());
    assert.equal(await shownScreen(page), 'onboard');
    assert.equal(await text(page, '#ob-title'), 'Qual seu nível de espanhol?');
    assert.deepEqual(await page.$$eval('#ob-sub, #ob-name, #ob-interests', (n) => n.map((x) => x.hidden)), [true, true, true]);
    assert.equal(await page.inputValue('#ob-name'), 'Ana');
    assert.equal(await page.isDisabled('#ob-start'), true);
    await page.click('[data-level="A2"]');
    await page.click('#ob-start');
    assert.equal(await shownScreen(page), 'catalog');
    assert.deepEqual(await storedProfile(page), { ...ANA, target: 'es', levels: { en: 'B1', es: 'A2' } });

    const levelShown = async () => {
      await page.click('#teacher-grid .teacher-card >> nth=0');
      const label = await text(page, '#theme-level');
      await page.click('#theme-back');
      return label;
    };
    assert.equal(await levelShown(), 'nível: A2');
    await page.evaluate(() => document.querySelector('[data-lang="en"]').click());
    assert.equal(await shownScreen(page), 'catalog', 'a language with a level goes straight back');
    assert.equal(await levelShown(), 'nível: B1');
    assert.equal((await storedProfile(page)).target, 'en');
  });
});

test('the interface language: a stored choice, else the device language', async () => {
  const cases = [
    { stored: 'es', locale: 'pt-BR', lang: 'es', title: 'Elige tu profesor' },
    { stored: 'fr', locale: 'pt-PT', lang: 'pt-BR', title: 'Escolha seu professor' },
    { locale: 'es-MX', lang: 'es', title: 'Elige tu profesor' },
    { locale: 'de-DE', lang: 'en', title: 'Choose your teacher' },
  ];
  for (const c of cases) {
    const storage = { [K_PROFILE]: profileOf(ANA), ...(c.stored ? { 'tavro-ui-lang': c.stored } : {}) };
    await withPage(PAGE, connected({}, { storage, locale: c.locale }), async (opened) => {
      const { page } = opened;
      await ready(opened);
      assert.equal(await page.getAttribute('html', 'lang'), c.lang, JSON.stringify(c));
      assert.equal(await text(page, '[data-screen="catalog"] .title'), c.title, JSON.stringify(c));
    });
  }
});

test('a level test: the first visit\'s name and interests, a question at a time, Enter to answer', async () => {
  const steps = {
    tutor_placement_start: { value: { done: false, question: 'Where do you live?', asked: 1, total: 6 } },
    tutor_placement_answer: { value: { done: false, question: 'What did you do <b>last</b> weekend?', asked: 3, total: 6 } },
  };
  await withPage(PAGE, connected(steps), async (opened) => {
    const { page, calls } = opened;
    await ready(opened);
    await page.click('[data-lang="en"]');
    // Without a name the link only asks for one.
    await page.click('#ob-dontknow');
    assert.equal(await shownScreen(page), 'onboard');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ob-name');
    await page.fill('#ob-name', 'Bia');
    await page.click('#ob-dontknow');
    assert.equal(await shownScreen(page), 'placement-intro');
    assert.equal(await text(page, '[data-i18n="placement.introTitle"]'), 'Vamos descobrir seu inglês');
    // Its back link returns to where the test was opened.
    await page.click('#pl-intro-back');
    assert.equal(await shownScreen(page), 'onboard');
    await page.click('#ob-dontknow');

    await page.click('#pl-begin');
    await until(page, () => document.getElementById('pl-question').textContent === 'Where do you live?');
    assert.equal(await shownScreen(page), 'placement');
    assert.deepEqual((await invoked(calls, 'tutor_placement_start')).map((x) => x.args), [{ target: 'en' }]);
    assert.equal(await text(page, '#pl-progress'), 'Pergunta 1 de 6');
    assert.equal(await page.getAttribute('#pl-input', 'placeholder'), 'responda em inglês…');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pl-input');

    // A blank answer sends nothing; Shift+Enter is a new line; Enter sends the trimmed text.
    await page.fill('#pl-input', '   ');
    await page.press('#pl-input', 'Enter');
    assert.deepEqual(await invoked(calls, 'tutor_placement_answer'), []);
    await page.fill('#pl-input', ' I live in Recife.');
    await page.press('#pl-input', 'Shift+Enter');
    await page.type('#pl-input', 'Near the sea. ');
    await page.press('#pl-input', 'Enter');
    await until(page, () => document.getElementById('pl-progress').textContent === 'Pergunta 3 de 6');
    assert.deepEqual((await invoked(calls, 'tutor_placement_answer')).map((c) => c.args),
      [{ answer: 'I live in Recife.\nNear the sea.' }]);
    // Model output is shown as text, markup and all.
    assert.equal(await text(page, '#pl-question'), 'What did you do <b>last</b> weekend?');
    assert.equal(await page.locator('#pl-question b').count(), 0);
    assert.equal(await page.evaluate(() => document.getElementById('pl-bar-fill').style.width), '50%');
    assert.equal(await page.inputValue('#pl-input'), '');
  });
});

test('a level test\'s result becomes the level of a first visit\'s new profile', async () => {
  const cases = [
    { name: 'a done step without level or confidence', done: { done: true }, level: 'B1', conf: 'confiança média' },
    { name: 'a done step with both', done: { done: true, level: 'A1', confidence: 'alta' }, level: 'A1', conf: 'confiança alta' },
  ];
  for (const c of cases) {
    const steps = {
      tutor_placement_start: { value: { done: false, question: 'Hi!', asked: 1, total: 6 } },
      tutor_placement_answer: { value: c.done },
    };
    await withPage(PAGE, connected(steps), async (opened) => {
      const { page } = opened;
      await ready(opened);
      await page.click('[data-lang="es"]');
      await page.fill('#ob-name', ' Bia ');
      await page.click('[data-interest="music"]');
      await page.click('[data-interest="travel"]');
      await page.click('#ob-dontknow');
      await page.click('#pl-begin');
      await until(page, () => document.getElementById('pl-question').textContent === 'Hi!');
      await page.fill('#pl-input', 'Hola, soy Bia.');
      await page.click('#pl-send');
      await until(page, () => document.querySelector('[data-screen="placement-result"]').classList.contains('active'));
      assert.equal(await text(page, '#pl-level'), c.level, c.name);
      assert.equal(await text(page, '#pl-conf'), c.conf, c.name);
      await page.click('#pl-use');
      assert.equal(await shownScreen(page), 'catalog');
      assert.equal(await text(page, '#greet'), 'Olá, Bia!');
      assert.deepEqual(await storedProfile(page),
        { v: 3, name: 'Bia', l1: 'pt-BR', target: 'es', interests: 'travel, music', levels: { es: c.level }, tested: { es: true } }, c.name);
      // A test was taken for this language: the progress now offers a retake.
      await page.click('#go-progress');
      await until(page, () => !!document.querySelector('#progress-body .p-foot'));
      assert.match(await text(page, '.p-foot'), /refazer teste de nível/);
    });
  }
});

test('signed out, every place a learner starts says what a lesson needs here and leads to the sign-in', async () => {
  const needs = 'As aulas usam o professor na nuvem'
    + 'O professor local ainda não roda no Linux. O professor na nuvem dá as aulas e o teste de nível — e pede que você entre na sua conta Tavro.'
    + 'Entrar na conta';
  await withPage(PAGE, connected({ has_session: { value: false } }), async (opened) => {
    const { page, calls, respond } = opened;
    await ready(opened);
    await until(page, () => !!document.querySelector('[data-screen="language"] .need-banner'));
    // Before the first step, on the level test's start and on the catalogue alike.
    for (const screen of ['language', 'placement-intro', 'catalog']) {
      assert.equal((await shown(page, `[data-screen="${screen}"] .need-banner`)).replace('🎓 ', ''), needs, screen);
    }
    assert.equal(await page.isVisible('[data-screen="language"] .need-banner'), true);
    await page.click('[data-screen="language"] .need-go');
    assert.deepEqual((await invoked(calls, 'abrir_ajustes')).map((c) => c.args), [{ aba: 'account' }]);
    // Signed in meanwhile, the learner comes back to the window: the notice goes.
    await respond('has_session', { value: true });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await until(page, () => document.querySelectorAll('.need-banner').length === 0);
  });
});

test('the level test shows a pending answer as thinking and keeps the answer when it fails', async () => {
  const steps = {
    tutor_placement_start: { value: { done: false, question: 'Hi! Who are you?', asked: 1, total: 6 } },
    tutor_placement_answer: { error: 'nenhum placement ativo' },
  };
  await withPage(PAGE, connected(steps), async (opened) => {
    const { page, calls } = opened;
    await intoLevelTest(opened);
    await until(page, () => document.getElementById('pl-question').textContent === 'Hi! Who are you?');

    // The bridge answers after the click's task, so right after it the test is thinking.
    await page.fill('#pl-input', 'I am Ana.');
    const during = await page.evaluate(() => {
      document.getElementById('pl-send').click();
      const s = (id) => document.getElementById(id);
      return { status: !s('pl-status').hidden, send: s('pl-send').disabled, input: s('pl-input').disabled,
        ring: s('pl-stage').classList.contains('thinking'), statusText: s('pl-status').textContent };
    });
    assert.deepEqual(during, { status: true, send: true, input: true, ring: true, statusText: 'pensando…' });
    await until(page, () => document.getElementById('pl-question').textContent.startsWith('('));
    assert.equal(await text(page, '#pl-question'), '(erro ao avaliar: nenhum placement ativo)');
    assert.equal(await page.inputValue('#pl-input'), 'I am Ana.');
    assert.equal(await page.isDisabled('#pl-send'), false);
    assert.equal(await page.isVisible('#pl-status'), false);
    // Enter sends it again, once.
    await page.press('#pl-input', 'Enter');
    await page.waitForTimeout(50);
    assert.equal((await invoked(calls, 'tutor_placement_answer')).length, 2);

    // Leaving and starting again asks for a new test from its first question.
    await page.click('#pl-exit');
    assert.equal(await shownScreen(page), 'placement-intro');
    await page.click('#pl-begin');
    await until(page, () => document.getElementById('pl-question').textContent === 'Hi! Who are you?');
    assert.equal(await page.inputValue('#pl-input'), '');
    assert.equal((await invoked(calls, 'tutor_placement_start')).length, 2);
  });
});

test('a level test the engine refuses shows its text, offers nothing to answer, and leads back', async () => {
  const REFUSAL = 'o professor local ainda não está disponível no Linux';
  for (const modelReady of [false, true]) {
    const overrides = { tutor_model_ready: { value: modelReady }, tutor_placement_start: { error: REFUSAL } };
    await withPage(PAGE, connected(overrides), async (opened) => {
      const { page, calls, respond } = opened;
      await intoLevelTest(opened);
      await until(page, () => document.getElementById('pl-question').textContent.startsWith('Não consegui'));
      assert.equal(await text(page, '#pl-question'), `Não consegui começar o teste: ${REFUSAL}`);
      // Nothing of the screen acts as if a test were running: no question count, no answer box.
      assert.deepEqual(await page.$$eval('#pl-progress, #pl-bar-fill, #pl-input, #pl-send',
        (n) => n.map((x) => x.checkVisibility())), [false, false, false, false]);
      await page.evaluate(() => {
        const input = document.getElementById('pl-input');
        input.value = 'I am Ana.';
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      });
      await page.waitForTimeout(50);
      assert.deepEqual(await invoked(calls, 'tutor_placement_answer'), []);
      // The way back is where the test was opened; a later start that works shows the test again.
      assert.equal(await page.isVisible('#pl-refused-back'), true);
      await page.click('#pl-refused-back');
      assert.equal(await shownScreen(page), 'onboard');
      await respond('tutor_placement_start', { value: { done: false, question: 'Hi!', asked: 1, total: 6 } });
      await page.click('#ob-dontknow');
      await page.click('#pl-begin');
      await until(page, () => document.getElementById('pl-question').textContent === 'Hi!');
      assert.deepEqual(await page.$$eval('#pl-progress, #pl-input, #pl-send, #pl-refused-back',
        (n) => n.map((x) => x.checkVisibility())), [true, true, true, false]);
      assert.equal(await page.inputValue('#pl-input'), '');
      assert.equal(await page.isDisabled('#pl-send'), false);
    });
  }
});

test('"Não sei meu nível" in the level-only onboarding of a profile without a name', async () => {
  const NAMELESS = { v: 3, name: '', l1: 'pt-BR', target: 'en', interests: 'music', levels: { en: 'B1' } };
  const steps = {
    tutor_placement_start: { value: { done: false, question: 'Hola', asked: 1, total: 6 } },
    tutor_placement_answer: { value: { done: true, level: 'A2', confidence: 'alta' } },
  };
  await withPage(PAGE, connected(steps, { storage: { [K_PROFILE]: profileOf(NAMELESS) } }), async (opened) => {
    const { page } = opened;
    await ready(opened);
    await page.evaluate(() => document.querySelector('[data-lang="es"]').click());
    assert.equal(await shownScreen(page), 'onboard');
    await page.click('#ob-dontknow');
    assert.equal(await shownScreen(page), 'placement-intro');
    await page.click('#pl-begin');
    await until(page, () => document.getElementById('pl-question').textContent === 'Hola');
    await page.fill('#pl-input', 'Hola, soy yo.');
    await page.click('#pl-send');
    await until(page, () => document.querySelector('[data-screen="placement-result"]').classList.contains('active'));
    await page.click('#pl-use');
    assert.equal(await shownScreen(page), 'catalog');
    // A known learner's name and interests stay as they were.
    assert.deepEqual(await storedProfile(page), { ...NAMELESS, target: 'es', levels: { en: 'B1', es: 'A2' }, tested: { es: true } });
  });
});

test('the teacher cards come from the native list and show its texts as text', async () => {
  const moods = [...MOODS, { id: 'sly', name: '<img src=x>Zé', photo: '', mood: 'a & b <i>c</i>', sample: '' }];
  moods[1] = { ...moods[1], sample: '<script>alert(1)</script> & <b>bold</b>' };
  await withPage(PAGE, returning({ tutor_list_moods: { value: moods } }), async (opened) => {
    const { page } = opened;
    await ready(opened);
    const cards = await page.$$eval('#teacher-grid .teacher-card', (list) => list.map((c) => ({
      portrait: c.querySelector('.portrait').className,
      initial: c.querySelector('.portrait').textContent,
      name: c.querySelector('.tc-name').textContent,
      mood: c.querySelector('.tc-mood').textContent,
      sample: c.querySelector('.tc-sample')?.textContent ?? null,
      elements: c.querySelectorAll('img, script, b, i').length,
    })));
    assert.equal(cards.length, 5);
    assert.deepEqual(cards.map((c) => c.portrait), ['portrait p-dozu', 'portrait p-hale', 'portrait p-leo', 'portrait p-sofia', 'portrait p-dozu']);
    assert.deepEqual(cards[0], { portrait: 'portrait p-dozu', initial: 'D', name: 'Dozu', mood: 'warm · encouraging · patient',
      sample: '“Oh, nice — sounds fun! What did you get up to there?”', elements: 0 });
    assert.equal(cards[1].sample, '“<script>alert(1)</script> & <b>bold</b>”');
    assert.deepEqual(cards[4], { portrait: 'portrait p-dozu', initial: '<', name: '<img src=x>Zé', mood: 'a & b <i>c</i>', sample: null, elements: 0 });

    await page.click('#teacher-grid .teacher-card >> nth=1');
    assert.equal(await shownScreen(page), 'theme');
    assert.equal(await text(page, '#theme-with'), 'COM MR. HALE');
    assert.equal(await page.textContent('#theme-with'), 'Com Mr. Hale');
    assert.equal(await text(page, '#theme-level'), 'nível: B1');
  });
});

test('themes fall into their bands with the names of the interface language', async () => {
  const bands = {
    'pt-BR': [['Iniciante', 'Apresentações', 'Pedir comida', 'Compras'],
      ['Intermediário', 'Direções', 'Aeroporto', 'Hotel', 'Filmes, séries e jogos', 'No médico'],
      ['Avançado', 'Entrevista', 'Contar uma história', 'Opiniões & debate']],
    en: [['Beginner', 'Introductions & Small Talk', 'Ordering Food — Restaurant & Café', 'Shopping & Paying'],
      ['Intermediate', 'Asking for & Giving Directions', 'At the Airport — Check-in & Security',
        'At the Hotel — Check-in & Requests', 'Movies, Series & Games', 'At the Doctor & Pharmacy'],
      ['Advanced', 'Job Interview', 'Telling a Story — Past Experiences', 'Opinions & Friendly Debate']],
  };
  for (const [locale, want] of Object.entries(bands)) {
    await withPage(PAGE, returning({}, { locale }), async (opened) => {
      const { page } = opened;
      await ready(opened);
      const grid = await page.$$eval('#theme-grid > *', (items) => items.map((n) => (n.classList.contains('band')
        ? { band: n.textContent } : { name: n.querySelector('.tt-name').textContent, level: n.querySelector('.tt-level').textContent,
          src: n.querySelector('img').getAttribute('src') })));
      const got = [];
      for (const item of grid) {
        if (item.band) got.push([item.band]);
        else got[got.length - 1].push(item.name);
      }
      assert.deepEqual(got, want, locale);
      const tiles = grid.filter((g) => !g.band);
      const byId = Object.fromEntries(THEMES.map((t) => [t.id, t]));
      for (const tile of tiles) {
        const id = /^assets\/themes\/(\w+)\.webp$/.exec(tile.src)[1];
        assert.equal(tile.level, byId[id].cefr_level);
      }
      // The setup screen names the theme as the native list does.
      await page.click('#teacher-grid .teacher-card >> nth=0');
      await page.click('#theme-grid .theme-tile:has(img[src$="job_interview.webp"])');
      assert.equal(await shownScreen(page), 'setup');
      assert.equal(await page.textContent('#setup-eyebrow'), 'Job Interview');
    });
  }
});

test('choosing a teacher and a theme with setup questions starts the lesson with the scenario', async () => {
  await withPage(PAGE, returning(), async (opened) => {
    const { page, calls } = opened;
    await ready(opened);
    await page.click('#teacher-grid .teacher-card >> nth=2');
    await page.click('#theme-grid .theme-tile:has(img[src$="job_interview.webp"])');
    const form = await page.$$eval('#setup-form > *', (items) => items.map((n) => ({ tag: n.tagName,
      text: n.tagName === 'DIV' ? [...n.querySelectorAll('.pill')].map((p) => `${p.textContent}${p.classList.contains('on') ? '*' : ''}`).join('|') : n.textContent,
      placeholder: n.placeholder, auto: n.getAttribute('autocomplete') })));
    assert.deepEqual(form, [
      { tag: 'LABEL', text: 'Pra qual vaga você está praticando?', placeholder: undefined, auto: null },
      { tag: 'INPUT', text: '', placeholder: 'ex.: desenvolvedor front-end', auto: 'off' },
      { tag: 'LABEL', text: 'Área ou empresa (opcional)', placeholder: undefined, auto: null },
      { tag: 'INPUT', text: '', placeholder: 'ex.: uma startup de tecnologia', auto: 'off' },
      { tag: 'LABEL', text: 'Nível da vaga', placeholder: undefined, auto: null },
      { tag: 'DIV', text: 'Júnior*|Pleno|Sênior', placeholder: undefined, auto: null },
    ]);
    await page.fill('#setup-form input >> nth=0', '  desenvolvedora back-end ');
    await page.fill('#setup-form input >> nth=1', '   ');
    await page.click('#setup-form .pill:has-text("Pleno")');
    assert.equal(await page.locator('#setup-form .pill.on').count(), 1);
    await page.click('#setup-go');
    const [start] = await invoked(calls, 'tutor_start_lesson');
    assert.deepEqual(start.args, { moodId: 'witty', themeId: 'job_interview', mode: 'text', level: 'B1', l1: 'pt-BR',
      targetLang: 'en', name: 'Ana', interests: 'travel', provider: 'cloud',
      scenario: 'target role: desenvolvedora back-end; seniority level: Pleno' });
    assert.equal(await shownScreen(page), 'text');
  });
});

test('scenarios: untouched options send their first choice, blank fields nothing, no setup starts at once', async () => {
  const cases = [
    { theme: 'storytelling', fill: [], scenario: 'kind of story: uma viagem' },
    { theme: 'shopping', fill: ['   '], scenario: null },
    { theme: 'doctor', scenario: null, direct: true },
    { theme: null, scenario: null, direct: true },
  ];
  for (const c of cases) {
    await withPage(PAGE, returning(), async (opened) => {
      const { page, calls } = opened;
      await ready(opened);
      await page.click('#teacher-grid .teacher-card >> nth=3');
      if (c.theme) await page.click(`#theme-grid .theme-tile:has(img[src$="${c.theme}.webp"])`);
      else await page.click('#open-card');
      if (!c.direct) {
        assert.equal(await shownScreen(page), 'setup', c.theme);
        for (const [i, v] of c.fill.entries()) await page.fill(`#setup-form input >> nth=${i}`, v);
        // Back and forth keeps nothing but the theme's own form.
        await page.click('#setup-back');
        assert.equal(await shownScreen(page), 'theme');
        await page.click(`#theme-grid .theme-tile:has(img[src$="${c.theme}.webp"])`);
        for (const [i, v] of c.fill.entries()) await page.fill(`#setup-form input >> nth=${i}`, v);
        await page.click('#setup-go');
      }
      const starts = await invoked(calls, 'tutor_start_lesson');
      assert.equal(starts.length, 1, String(c.theme));
      assert.equal(starts[0].args.themeId, c.theme, String(c.theme));
      assert.equal(starts[0].args.scenario, c.scenario, String(c.theme));
      assert.equal(starts[0].args.moodId, 'calm');
    });
  }
});

test('a lesson asked for while the teacher model is missing asks the engine and shows its refusal', async () => {
  const REFUSAL = 'o professor local ainda não está disponível no Linux';
  await withPage(PAGE, returning({ tutor_model_ready: { error: 'sem acesso' }, tutor_start_lesson: { error: REFUSAL } }), async (opened) => {
    const { page, calls } = opened;
    await ready(opened);
    assert.equal(await page.isVisible('#model-banner'), true, 'a failed check counts as a missing model');
    await page.click('#teacher-grid .teacher-card >> nth=0');
    await page.click('#open-card');
    await until(page, () => !document.getElementById('chat-panel').hidden);
    assert.equal(await shownScreen(page), 'text');
    assert.equal((await invoked(calls, 'tutor_start_lesson')).length, 1);
    assert.equal(await page.textContent('#transcript .bubble'), `Dozu: Não consegui iniciar a aula: ${REFUSAL}`);
  });
});

test('one lesson start at a time: a double click on a start asks for one lesson', async () => {
  const starts = [
    { name: 'the open conversation', open: [], button: '#open-card' },
    { name: 'a theme without setup', open: [], button: '#theme-grid .theme-tile:has(img[src$="hotel.webp"])' },
    { name: 'the setup start', open: ['#theme-grid .theme-tile:has(img[src$="storytelling.webp"])'], button: '#setup-go' },
  ];
  for (const c of starts) {
    await withPage(PAGE, returning({ tutor_start_lesson: { value: { lesson_id: 7, opening: 'Hi!' } } }), async (opened) => {
      const { page, calls } = opened;
      await ready(opened);
      await page.click('#teacher-grid .teacher-card >> nth=1');
      for (const sel of c.open) await page.click(sel);
      // Both clicks land before the bridge answers anything.
      await page.locator(c.button).evaluate((b) => { b.click(); b.click(); });
      await until(page, () => document.querySelector('#transcript .bubble')?.textContent.endsWith('Hi!'));
      await page.waitForTimeout(50);
      assert.equal((await invoked(calls, 'tutor_start_lesson')).length, 1, c.name);
      assert.equal((await invoked(calls, 'tutor_listen_cancel')).length, 1, c.name);
      assert.equal(await page.locator('#transcript .bubble').count(), 1, c.name);
    });
  }
});

test('the voice downloads by itself, its banner follows the events, and a failure ends it with the reason and a retry', async () => {
  const overrides = { tutor_voice_ready: { value: false }, tutor_download_voice: { error: 'já baixando' } };
  await withPage(PAGE, returning(overrides), async (opened) => {
    const { page, calls, emit } = opened;
    await ready(opened);
    await until(page, () => !document.getElementById('voice-banner').hidden);
    assert.equal((await invoked(calls, 'tutor_download_voice')).length, 1);
    const banner = async () => [await shown(page, '#voice-title'), await page.textContent('#voice-status'),
      await page.isVisible('#voice-pct') ? await page.textContent('#voice-pct') : null, await page.isVisible('#voice-retry')];
    const preparing = '🎙️ Preparando a voz natural';
    const failed = '🎙️ A voz natural não foi baixada';
    assert.deepEqual(await banner(), [preparing, 'baixando uma vez só — local e grátis…', '…', false]);
    const steps = [
      [{ phase: 'start', pct: 0, message: 'baixando modelo…' }, [preparing, 'baixando modelo…', '…', false]],
      [{ phase: 'progress', pct: 42, message: 'baixando vozes… 42%' }, [preparing, 'baixando vozes… 42%', '42%', false]],
      [{ phase: 'progress', pct: 43 }, [preparing, 'baixando…', '43%', false]],
      [{ phase: 'error', pct: 43, message: 'vozes: <b>HTTP 503</b>' }, [failed, 'erro: vozes: <b>HTTP 503</b>', null, true]],
    ];
    for (const [payload, want] of steps) {
      await emit('tutor:voice-download', payload);
      assert.deepEqual(await banner(), want, JSON.stringify(payload));
    }
    assert.equal(await page.locator('#voice-banner b').count(), 0);

    // A new target language repaints the table texts, never the preparing line over a failure.
    await page.evaluate(() => document.querySelector('[data-lang="es"]').click());
    await page.evaluate(() => document.querySelector('[data-level="B1"]').click());
    await page.evaluate(() => document.getElementById('ob-start').click());
    assert.equal(await shownScreen(page), 'catalog');
    assert.deepEqual(await banner(), [failed, 'erro: vozes: <b>HTTP 503</b>', null, true]);

    // The retry starts the download again, in the banner's own words until its events come.
    await page.click('#voice-retry');
    assert.equal((await invoked(calls, 'tutor_download_voice')).length, 2);
    assert.deepEqual(await banner(), [preparing, 'iniciando…', '…', false]);
    await emit('tutor:voice-download', { phase: 'done', pct: 100, message: 'voz natural pronta' });
    assert.equal(await page.isVisible('#voice-banner'), false);
  });
  // The other languages name the failure and the retry in their own words.
  for (const [locale, title, retry] of [['en', '🎙️ The natural voice did not download', 'Try again'],
    ['es', '🎙️ La voz natural no se descargó', 'Reintentar']]) {
    await withPage(PAGE, returning({ tutor_voice_ready: { value: false } }, { locale }), async (opened) => {
      const { page, emit } = opened;
      await ready(opened);
      await emit('tutor:voice-download', { phase: 'error', pct: 0, message: 'config: HTTP: x' });
      assert.deepEqual([await shown(page, '#voice-title'), await page.textContent('#voice-status'), await shown(page, '#voice-retry')],
        [title, 'error: config: HTTP: x', retry], locale);
    });
  }
  // A present voice, or a check that fails, shows nothing and downloads nothing.
  for (const answer of [{ value: true }, { error: 'x' }, { value: null }]) {
    await withPage(PAGE, returning({ tutor_voice_ready: answer }), async (opened) => {
      const { page, calls } = opened;
      await ready(opened);
      assert.equal(await page.isVisible('#voice-banner'), false);
      assert.deepEqual(await invoked(calls, 'tutor_download_voice'), []);
    });
  }
});

test('the missing teacher model is explained without offering a download that cannot start a lesson here', async () => {
  const cases = [
    ['pt-BR', '🎓 Professor local indisponível', /^O professor local ainda não roda no Linux/],
    ['en', '🎓 Local teacher unavailable', /^The local teacher does not run on Linux yet/],
    ['es', '🎓 Profesor local no disponible', /^El profesor local todavía no funciona en Linux/],
  ];
  for (const [locale, title, status] of cases) {
    await withPage(PAGE, returning({ tutor_model_ready: { value: false } }, { locale }), async (opened) => {
      const { page, calls } = opened;
      await ready(opened);
      assert.equal(await page.isVisible('#model-banner'), true, locale);
      assert.equal(await shown(page, '#model-banner .b-title'), title, locale);
      assert.match(await page.textContent('#model-status'), status, locale);
      assert.equal(await page.locator('#model-banner button').count(), 0, `${locale}: no download offered`);
      assert.deepEqual(await invoked(calls, 'tutor_download_model'), [], locale);
    });
  }
});

test('the speed check runs only until a result is stored', async () => {
  const cloud = { ram_gb: 16, model_present: true, tok_per_s: 0, load_s: 0, verdict: 'cloud', headline: 'h' };
  const cases = [
    { name: 'stored result', stored: JSON.stringify(cloud), runs: 0, after: JSON.stringify(cloud) },
    { name: 'stored text that is not JSON', stored: 'nope', answer: { value: cloud }, runs: 1, after: JSON.stringify(cloud) },
    { name: 'no_model is measured again next time', answer: { value: { ...cloud, verdict: 'no_model' } }, runs: 1, after: null },
    { name: 'a failed check stores nothing', answer: { error: 'x' }, runs: 1, after: null },
  ];
  for (const c of cases) {
    const storage = { [K_PROFILE]: profileOf(ANA), ...(c.stored ? { [K_BENCH]: c.stored } : {}) };
    const overrides = c.answer ? { tutor_benchmark: c.answer } : {};
    await withPage(PAGE, connected(overrides, { storage }), async (opened) => {
      const { page, calls } = opened;
      await ready(opened);
      assert.equal((await invoked(calls, 'tutor_benchmark')).length, c.runs, c.name);
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), K_BENCH), c.after, c.name);
      // Lessons ask for the cloud teacher whatever the check said: no local one runs here.
      await page.click('#teacher-grid .teacher-card >> nth=0');
      await page.click('#open-card');
      const [start] = await invoked(calls, 'tutor_start_lesson');
      assert.equal(start.args.provider, 'cloud', c.name);
    });
  }
});

test('lists that fail at start leave the sample cards inert and say so in the console', async () => {
  for (const failing of ['tutor_list_moods', 'tutor_list_themes']) {
    const options = returning({ [failing]: { error: 'sem conteúdo' } }, { allowProblems: true });
    await withPage(PAGE, options, async (opened) => {
      const { page, calls, problems } = opened;
      await ready(opened);
      assert.ok(problems.some((p) => /init/.test(p) && /sem conteúdo/.test(p)), problems.join('\n'));
      if (failing === 'tutor_list_moods') {
        assert.deepEqual((await calls()).filter((c) => c.cmd === 'tutor_list_themes'), []);
        await page.click('#teacher-grid .teacher-card >> nth=0');
        assert.equal(await shownScreen(page), 'catalog');
      } else {
        await page.click('#teacher-grid .teacher-card >> nth=0');
        assert.equal(await shownScreen(page), 'theme');
        await page.click('#open-card');
        await page.click('#theme-grid .theme-tile >> nth=0');
        assert.equal(await shownScreen(page), 'theme');
        assert.deepEqual(await invoked(calls, 'tutor_start_lesson'), []);
      }
      // The rest of the start-up still runs.
      assert.equal((await invoked(calls, 'tutor_voice_ready')).length, 1);
    });
  }
});

test('without the bridge the page is a static preview that never calls out', async () => {
  // On the page's own clock, so a bridge that comes late comes after the page looked for it
  // however slowly the page loads.
  for (const api of ['absent', { afterMs: 50 }]) {
    await withPage(PAGE, { viewport: VIEWPORT, mock: { api }, clock: true }, async ({ page, calls }) => {
      await page.clock.runFor(200);
      assert.equal(await shownScreen(page), 'catalog');
      assert.equal(await page.isVisible('#preview-nav'), true);
      assert.deepEqual(await page.$$eval('#preview-nav button', (b) => b.map((x) => [x.textContent, x.classList.contains('on')])),
        [['Professores', true], ['Tema', false], ['Aula', false], ['Recap', false]]);
      await page.click('#teacher-grid .teacher-card >> nth=1');
      assert.equal(await shownScreen(page), 'theme');
      assert.equal(await page.getAttribute('#preview-nav button.on', 'data-go'), 'theme');
      await page.click('#theme-grid .theme-tile >> nth=0');
      assert.equal(await shownScreen(page), 'text');
      await page.click('#preview-nav [data-go="recap"]');
      assert.equal(await shownScreen(page), 'recap');
      await page.clock.runFor(200);
      assert.deepEqual(await calls(), [], String(api));
    });
  }
});

test('every picture loads at its own size', async () => {
  await withPage(PAGE, connected(), async (opened) => {
    const { page } = opened;
    await ready(opened);
    const urls = await page.evaluate(() => {
      const fromCss = (cls) => {
        const probe = document.createElement('div');
        probe.className = `portrait ${cls}`;
        document.body.appendChild(probe);
        const bg = getComputedStyle(probe).backgroundImage;
        probe.remove();
        return /url\("?([^")]+)"?\)/.exec(bg)?.[1];
      };
      return [
        ...[...document.querySelectorAll('[data-screen="language"] img, #theme-grid img')].map((i) => i.src),
        ...['p-dozu', 'p-hale', 'p-leo', 'p-sofia'].map(fromCss),
      ];
    });
    assert.equal(urls.length, 17);
    const sizes = await page.evaluate((list) => Promise.all(list.map((src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([src.replace(/^.*\/assets\//, ''), img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve([src, 0, 0]);
      img.src = src;
    }))), urls);
    const want = (name) => (name.startsWith('languages/') ? [480, 360] : name.startsWith('teachers/') ? [320, 320] : [256, 256]);
    for (const [name, w, h] of sizes) assert.deepEqual([w, h], want(name), `${name} (build the tavro_pictures target first)`);
    assert.deepEqual(new Set(sizes.map((s) => s[0])).size, 17);
    // The pictures the page itself shows have loaded, none broken.
    const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !(i.complete && i.naturalWidth > 0)).map((i) => i.src));
    assert.deepEqual(broken, []);
  });
});
