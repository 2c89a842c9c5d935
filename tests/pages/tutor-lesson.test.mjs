// The tutor page from a lesson's start to its recap, and the look back at past lessons: the call
// with its turns, speaking and clock, the end with the reflection and questions, the history, one
// lesson's detail and the progress, all driven through the bridge with scripted engine replies.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { PATIENCE_MS, pageSuite, shownTexts, undrawable, until } from './support/harness.mjs';
import { DETAIL, LESSON_ROWS, PROGRESS, RECAP, profileOf, tutorResponses } from './support/tutor-fixtures.mjs';

const withPage = pageSuite();
const PAGE = 'tutor.html';
const VIEWPORT = { width: 760, height: 860 };
const ANA = { v: 3, name: 'Ana', l1: 'pt-BR', target: 'en', interests: 'travel', levels: { en: 'B1', es: 'A2' } };

// Engine text that would become elements, and run, if it ever reached the page as markup.
const MARKUP = '<img src="x" onerror="window.__ran=1"><b>bold</b>';

function lessonPage(overrides = {}, extra = {}) {
  return {
    viewport: VIEWPORT,
    mock: { responses: tutorResponses(overrides) },
    storage: { 'tavro-tutor-profile': profileOf(ANA) },
    ...extra,
  };
}

const shownScreen = (page) => page.evaluate(() => {
  const active = document.querySelectorAll('[data-screen].active');
  return active.length === 1 ? active[0].getAttribute('data-screen') : `${active.length} screens`;
});
const text = (page, sel) => page.evaluate((s) => document.querySelector(s).textContent, sel);
const texts = shownTexts;
const invoked = async (calls, cmd) => (await calls()).filter((c) => c.kind === 'invoke' && c.cmd === cmd);
const cmdLog = async (calls) => (await calls()).filter((c) => c.kind === 'invoke').map((c) => c.cmd);
const callState = (page) => page.evaluate(() => ({
  classes: [...document.getElementById('call').classList].filter((c) => c !== 'call').join(' '),
  status: document.getElementById('call-status').textContent,
}));
// The transcript as "role: text" lines, the hidden speaker label included.
const transcript = (page) => page.$$eval('#transcript .bubble', (bubbles) => bubbles.map((b) =>
  `${b.classList.contains('you') ? 'you' : 'tutor'}|${b.textContent}`));

// No engine text became markup anywhere in the page.
async function assertNoMarkup(page) {
  assert.deepEqual(await page.evaluate(() => ({
    imgs: [...document.querySelectorAll('img')].filter((i) => /\/x$/.test(i.src)).length,
    bold: document.querySelectorAll('[data-screen] b').length,
    ran: window.__ran === 1,
  })), { imgs: 0, bold: 0, ran: false });
}

// The start-up has bound every control once the model's readiness has been asked.
async function ready({ page, calls }) {
  const deadline = Date.now() + PATIENCE_MS;
  while (!(await cmdLog(calls)).includes('tutor_model_ready')) {
    if (Date.now() > deadline) throw new Error('the page never checked the teacher model');
    await page.waitForTimeout(25);
  }
  await page.waitForTimeout(30);
}

async function startOpenConversation(opened, teacher = 0) {
  const { page } = opened;
  await ready(opened);
  await page.click(`#teacher-grid .teacher-card >> nth=${teacher}`);
  await page.click('#open-card');
  await until(page, () => !!document.querySelector('#transcript .bubble')
    && !document.querySelector('#transcript .bubble').textContent.endsWith('…'));
}

async function send(page, words) {
  await page.fill('#composer', words);
  await page.press('#composer', 'Enter');
}

// An opening of exactly n UTF-16 code units that carries markup.
const textOf = (n) => (MARKUP + 'x'.repeat(n)).slice(0, n);

test('a lesson call: connecting, the opening spoken, turns on the clock, the voice toggle and a failed turn', async () => {
  const opening = `Hi Ana! ${MARKUP}`.padEnd(100, '.');
  await withPage(PAGE, lessonPage({
    tutor_start_lesson: { value: { lesson_id: 12, opening } },
    tutor_send_text: { value: 'Nice! What would you like to order?' },
  }, { clock: true, storage: { 'tavro-tutor-profile': profileOf(ANA), 'tavro-tutor-speak': '0' } }), async (opened) => {
    const { page, calls, respond } = opened;
    await ready(opened);
    // Before any call the button shows the stored choice; every start turns the voice on.
    assert.equal(await page.getAttribute('#btn-voice', 'aria-pressed'), 'false');
    await startOpenConversation(opened);
    assert.equal(await shownScreen(page), 'text');
    assert.equal(await page.getAttribute('#btn-voice', 'aria-pressed'), 'true');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavro-tutor-speak')), '0', 'a start stores nothing');

    const log = await cmdLog(calls);
    assert.ok(log.indexOf('tutor_listen_cancel') < log.indexOf('tutor_start_lesson'), 'listening is cancelled first');
    const [start] = await invoked(calls, 'tutor_start_lesson');
    assert.deepEqual(start.args, { moodId: 'warm', themeId: null, mode: 'text', level: 'B1', l1: 'pt-BR', targetLang: 'en',
      name: 'Ana', interests: 'travel', provider: 'cloud', scenario: null });
    assert.deepEqual((await invoked(calls, 'tutor_speak')).map((c) => c.args), [{ text: opening, moodId: 'warm', targetLang: 'en' }]);

    assert.equal(await text(page, '#call-name'), 'Dozu');
    assert.equal(await page.getAttribute('#call-ring', 'class'), 'portrait p-dozu');
    assert.equal(await text(page, '#call-sub'), 'Conversa aberta · B1');
    assert.equal(await text(page, '#call-clock'), '00:00');
    assert.deepEqual(await transcript(page), [`tutor|Dozu: ${opening}`]);
    assert.equal(await page.isVisible('#chat-dot'), true, 'a teacher line while the panel is closed shows the dot');
    assert.equal(await page.isVisible('#chat-panel'), false);

    // 100 characters keep the teacher speaking for 6,900 ms.
    assert.deepEqual(await callState(page), { classes: 'speaking', status: 'falando…' });
    await page.clock.runFor(6899);
    assert.equal((await callState(page)).classes, 'speaking');
    await page.clock.runFor(1);
    assert.deepEqual(await callState(page), { classes: '', status: 'na chamada' });
    assert.equal(await text(page, '#call-clock'), '00:06');

    // The panel: the dot goes, the field gets the focus; blank text sends nothing.
    await page.click('#btn-chat');
    assert.equal(await page.isVisible('#chat-dot'), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'composer');
    await send(page, '   ');
    assert.deepEqual(await invoked(calls, 'tutor_send_text'), []);

    // A turn in the first stage of the lesson, then one past the two-minute mark.
    await page.clock.runFor(116000 - 6900);
    assert.equal(await text(page, '#call-clock'), '01:56');
    await send(page, '  A coffee, please.  ');
    await until(page, () => document.querySelectorAll('#transcript .bubble').length === 3);
    await page.clock.runFor(2000);
    assert.equal(await text(page, '#call-clock'), '01:58');
    await respond('tutor_send_text', { value: `Sure. ${MARKUP}` });
    await send(page, 'And a cake.');
    await until(page, () => document.querySelectorAll('#transcript .bubble').length === 5);
    assert.deepEqual((await invoked(calls, 'tutor_send_text')).map((c) => c.args.text), ['A coffee, please.', 'And a cake.']);
    assert.deepEqual((await transcript(page)).slice(1), ['you|Você: A coffee, please.', 'tutor|Dozu: Nice! What would you like to order?',
      'you|Você: And a cake.', `tutor|Dozu: Sure. ${MARKUP}`]);
    assert.equal(await page.inputValue('#composer'), '');

    // The voice off: stored, nothing handed to the voice, the orb still speaks for as long.
    await page.click('#chat-close');
    assert.equal(await page.isVisible('#chat-panel'), false);
    await page.click('#btn-voice');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavro-tutor-speak')), '0');
    await page.click('#btn-voice');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavro-tutor-speak')), '1');
    await page.click('#btn-voice');
    await page.click('#btn-chat');
    const spoken = (await invoked(calls, 'tutor_speak')).length;
    const long = textOf(200);
    await respond('tutor_send_text', { value: long });
    await send(page, 'How much is it?');
    await until(page, (n) => document.querySelectorAll('#transcript .bubble').length === n, 7);
    assert.equal((await invoked(calls, 'tutor_speak')).length, spoken);
    await page.clock.runFor(8999);
    assert.deepEqual(await callState(page), { classes: 'speaking', status: 'falando…' });
    await page.clock.runFor(1);
    assert.deepEqual(await callState(page), { classes: '', status: 'na chamada' });

    // A failed turn is a teacher line in parentheses, not spoken; the call stays at rest.
    await respond('tutor_send_text', { error: 'tutor backend error: timeout' });
    await send(page, 'Hello?');
    await until(page, (n) => document.querySelectorAll('#transcript .bubble').length === n, 9);
    assert.equal((await transcript(page)).at(-1), 'tutor|Dozu: (erro: tutor backend error: timeout)');
    assert.deepEqual(await callState(page), { classes: '', status: 'na chamada' });

    // Minutes run past the hour and past 99.
    await page.clock.runFor(6000 * 1000 - (await page.evaluate(() => Date.now())) + 1000 + 10);
    assert.equal(await text(page, '#call-clock'), '100:00');

    // Closing the panel by its scrim; a later teacher line shows the dot again.
    await page.click('#chat-scrim', { position: { x: 40, y: 400 } });
    assert.equal(await page.isVisible('#chat-panel'), false);
    await respond('tutor_send_text', { value: 'Still there?' });
    await page.evaluate(() => { document.getElementById('composer').value = 'yes'; document.getElementById('send').click(); });
    await until(page, () => !document.getElementById('chat-dot').hidden);
    await assertNoMarkup(page);
  });
});

test('a refused start shows the engine\'s text, offers no turn and no recap, and leads back to the teachers', async () => {
  const REFUSAL = 'o professor local ainda não está disponível no Linux';
  for (const leave of ['#call-back', '#btn-end']) {
    await withPage(PAGE, lessonPage({
      tutor_start_lesson: { error: REFUSAL },
      tutor_listen_cancel: { error: 'no listening here' },
    }, { clock: true }), async (opened) => {
      const { page, calls, respond } = opened;
      await ready(opened);
      await page.click('#teacher-grid .teacher-card >> nth=2');
      await page.click('#theme-grid .theme-tile:has(img[src$="storytelling.webp"])');
      await page.click('#setup-go');
      await until(page, () => !document.getElementById('chat-panel').hidden);
      assert.deepEqual(await transcript(page), [`tutor|Leo: Não consegui iniciar a aula: ${REFUSAL}`]);
      assert.deepEqual(await callState(page), { classes: '', status: 'não consegui iniciar — toque em “conversa”' });
      assert.deepEqual(await invoked(calls, 'tutor_speak'), []);
      // No call runs: the clock stands, and there is nothing to say or send to a lesson.
      await page.clock.runFor(5000);
      assert.equal(await text(page, '#call-clock'), '00:00');
      assert.deepEqual(await page.$$eval('#composer, #send, #btn-talk', (n) => n.map((x) => x.disabled)), [true, true, true]);
      await page.evaluate(() => {
        const input = document.getElementById('composer');
        input.value = 'hello';
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      });
      assert.deepEqual(await invoked(calls, 'tutor_send_text'), []);

      // The way back (the panel's button, or the end button) leads to the teachers, not to a recap.
      assert.equal(await text(page, '#call-back'), 'Voltar aos professores');
      if (leave === '#btn-end') await page.click('#chat-close');
      await page.click(leave);
      assert.equal(await shownScreen(page), 'catalog', leave);
      assert.deepEqual(await invoked(calls, 'tutor_end_lesson'), [], leave);

      // The next start that works is a lesson like any other.
      await respond('tutor_start_lesson', { value: { lesson_id: 3, opening: 'Hi there!' } });
      await page.click('#teacher-grid .teacher-card >> nth=2');
      await page.click('#theme-grid .theme-tile:has(img[src$="storytelling.webp"])');
      await page.click('#setup-go');
      await until(page, () => document.querySelector('#transcript .bubble')?.textContent === 'Leo: Hi there!');
      assert.deepEqual(await page.$$eval('#composer, #send, #btn-talk', (n) => n.map((x) => x.disabled)), [false, false, false]);
      assert.equal(await page.isVisible('#call-back'), false);
      await page.click('#btn-chat');
      await send(page, 'hello');
      await until(page, () => document.querySelectorAll('#transcript .bubble').length === 3);
      assert.equal((await invoked(calls, 'tutor_send_text')).length, 1);
    });
  }
});

test('a new call starts afresh: voice on, clock at zero, only its own lines; an unknown teacher is drawn with "?"', async () => {
  await withPage(PAGE, lessonPage({
    tutor_list_moods: { value: [{ id: 'ghost', name: '', mood: '', sample: '' }] },
    tutor_start_lesson: { value: { lesson_id: 0, opening: '' } },
    tutor_end_lesson: { value: RECAP },
  }, { clock: true }), async (opened) => {
    const { page, calls } = opened;
    await ready(opened);
    await page.click('#teacher-grid .teacher-card >> nth=0');
    await page.click('#theme-grid .theme-tile:has(img[src$="hotel.webp"])');
    await until(page, () => document.querySelectorAll('#transcript .bubble').length === 1
      && document.querySelector('#transcript .bubble').textContent === 'Professor: ');
    assert.equal(await text(page, '#call-name'), 'Professor');
    assert.deepEqual(await page.$eval('#call-ring', (r) => [r.className, r.textContent]), ['portrait p-dozu', '?']);
    assert.equal(await text(page, '#call-sub'), 'Hotel · B1');
    // An empty opening speaks for 1,400 ms.
    await page.clock.runFor(1399);
    assert.equal((await callState(page)).classes, 'speaking');
    await page.clock.runFor(1);
    assert.equal((await callState(page)).classes, '');
    await page.click('#btn-voice');
    await page.clock.runFor(3000);
    assert.equal(await text(page, '#call-clock'), '00:04');

    await page.click('#btn-end');
    await until(page, () => document.querySelector('#recap-card h1')?.textContent === 'Boa aula!');
    await page.click('#recap-card .btn:not(.soft)');
    assert.equal(await shownScreen(page), 'catalog');
    await page.click('#teacher-grid .teacher-card >> nth=0');
    await page.click('#open-card');
    await until(page, (n) => document.querySelector('#call-sub').textContent === n, 'Conversa aberta · B1');
    assert.equal(await page.getAttribute('#btn-voice', 'aria-pressed'), 'true');
    assert.equal(await text(page, '#call-clock'), '00:00');
    assert.equal((await transcript(page)).length, 1);
    assert.equal((await invoked(calls, 'tutor_start_lesson')).length, 2);
  });
});

test('ending a lesson: one end for two presses, the recap as text, the reflection saved, questions asked', async () => {
  const recap = {
    ...RECAP,
    vocab_new: ['sunscreen', MARKUP],
    key_phrases_used: [`What about you? ${MARKUP}`],
    corrections: [
      { original: `I go ${MARKUP}`, improved: 'I went', note: '' },
      { original: 'very crowd', improved: `very crowded ${MARKUP}`, note: '' },
    ],
    takeaway_tip: `Use the past. ${MARKUP}`,
    metacog_question: `What was easy? ${MARKUP}`,
  };
  await withPage(PAGE, lessonPage({
    tutor_start_lesson: { value: { lesson_id: 12, opening: 'Hi!' } },
    tutor_send_text: { value: 'See you!' },
    tutor_end_lesson: { value: recap },
    tutor_save_reflection: { value: null },
    tutor_ask: { value: `You did well.\nPractise the past. ${MARKUP}` },
  }, { clock: true }), async (opened) => {
    const { page, calls, respond } = opened;
    await startOpenConversation(opened);
    await page.clock.runFor(3000);
    // A turn sent just before the end: its reply is kept but not voiced once the call has ended.
    await page.evaluate(() => {
      document.getElementById('composer').value = 'Bye!';
      document.getElementById('send').click();
      const b = document.getElementById('btn-end');
      b.click();
      b.click();
    });
    await until(page, () => !!document.getElementById('reflection'));
    assert.equal(await shownScreen(page), 'recap');
    assert.equal((await invoked(calls, 'tutor_end_lesson')).length, 1);
    assert.deepEqual((await transcript(page)).at(-1), 'tutor|Dozu: See you!');
    assert.deepEqual((await invoked(calls, 'tutor_speak')).map((c) => c.args.text), ['Hi!']);
    const log = await cmdLog(calls);
    assert.ok(log.lastIndexOf('tutor_listen_cancel') < log.indexOf('tutor_end_lesson'));
    // The clock and the speaking stop with the end.
    await page.clock.runFor(10000);
    assert.equal(await text(page, '#call-clock'), '00:03');
    assert.equal((await callState(page)).classes, '');

    assert.deepEqual(await texts(page, '#recap-card h1, #recap-card .obj-met, #recap-card .r-label, #recap-card .chip, #recap-card .fix, #recap-card .tip, #recap-card .metacog, #recap-card .btn'), [
      'Boa aula!', 'Objetivo cumprido',
      'Vocabulário novo', 'sunscreen', MARKUP,
      'Você usou bem', `What about you? ${MARKUP}`,
      'Pra ajustar · 2', `I go ${MARKUP}→I went`, `very crowd→very crowded ${MARKUP}`,
      `💡 Use the past. ${MARKUP}`,
      `What was easy? ${MARKUP}`,
      'Perguntar sobre a aula', 'Voltar aos professores', 'Perguntar',
    ]);
    assert.equal(await page.getAttribute('#reflection', 'placeholder'), 'opcional — em uma frase');
    assert.equal(await page.isVisible('#qa'), false);

    // The reflection: saved on leaving the field or on Enter, trimmed; blank saves nothing;
    // the mark appears once; a failure shows nothing.
    await page.fill('#reflection', '   ');
    await page.press('#reflection', 'Enter');
    await page.fill('#reflection', '  Ordering was easy.  ');
    await page.press('#reflection', 'Tab');
    await until(page, () => !!document.querySelector('#recap-card .saved'));
    await page.fill('#reflection', 'Ordering and paying.');
    await page.press('#reflection', 'Enter');
    await respond('tutor_save_reflection', { error: 'aula sem recap' });
    await page.fill('#reflection', 'Paying.');
    await page.press('#reflection', 'Enter');
    await until(page, () => document.querySelectorAll('#recap-card .saved').length === 1);
    await page.waitForTimeout(50);
    assert.deepEqual((await invoked(calls, 'tutor_save_reflection')).map((c) => c.args), [
      { lessonId: 12, text: 'Ordering was easy.' }, { lessonId: 12, text: 'Ordering and paying.' }, { lessonId: 12, text: 'Paying.' }]);
    assert.deepEqual(await texts(page, '#recap-card .metacog'), [`What was easy? ${MARKUP} · guardado ✓`]);

    // Questions: the panel opens with its field focused; blank asks nothing; answers are text.
    await page.click('#recap-ask');
    assert.equal(await page.isVisible('#qa'), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'qa-input');
    assert.equal(await page.getAttribute('#qa-input', 'placeholder'), 'pergunte algo sobre a aula…');
    assert.equal(await page.isVisible('#qa-answer'), false);
    await page.press('#qa-input', 'Enter');
    assert.deepEqual(await invoked(calls, 'tutor_ask'), []);
    await page.fill('#qa-input', '  How did I do?  ');
    await page.press('#qa-input', 'Enter');
    await until(page, () => document.getElementById('qa-answer').textContent.startsWith('You did'));
    assert.equal(await text(page, '#qa-answer'), `You did well.\nPractise the past. ${MARKUP}`);
    assert.equal(await page.$eval('#qa-answer', (a) => getComputedStyle(a).whiteSpace), 'pre-wrap');
    await respond('tutor_ask', { error: 'nenhuma aula recente pra perguntar' });
    await page.click('#qa-send');
    await until(page, () => document.getElementById('qa-answer').textContent.startsWith('erro'));
    assert.equal(await text(page, '#qa-answer'), 'erro: nenhuma aula recente pra perguntar');
    assert.equal(await page.inputValue('#qa-input'), '  How did I do?  ', 'the question stays');
    assert.deepEqual((await invoked(calls, 'tutor_ask')).map((c) => c.args), [{ question: 'How did I do?' }, { question: 'How did I do?' }]);
    await assertNoMarkup(page);

    await page.click('#recap-card >> text=Voltar aos professores');
    assert.equal(await shownScreen(page), 'catalog');
  });
});

test('recaps that say little, a failed end and a lesson that was not stored', async () => {
  const empty = { vocab_new: [], key_phrases_used: [], corrections: [], takeaway_tip: '', success_met: false, metacog_question: '', reflection: '' };
  const both = ['Perguntar sobre a aula', 'Voltar aos professores'];
  const cases = [
    { name: 'the empty recap', end: { value: empty }, want: ['Boa aula!', ...both], reflection: false },
    { name: 'a failed end', end: { error: 'nenhuma aula ativa' },
      want: ['Aula encerrada', 'Não consegui gerar o resumo: nenhuma aula ativa', 'Voltar aos professores'], reflection: false },
    { name: 'no stored lesson', start: { value: { lesson_id: 0, opening: 'Hi!' } }, end: { value: { ...empty, metacog_question: 'Why?' } },
      want: ['Boa aula!', 'Why?', ...both], reflection: true },
  ];
  for (const c of cases) {
    await withPage(PAGE, lessonPage({
      tutor_start_lesson: c.start || { value: { lesson_id: 7, opening: 'Hi!' } }, tutor_end_lesson: c.end,
    }), async (opened) => {
      const { page, calls } = opened;
      await startOpenConversation(opened);
      await page.click('#btn-end');
      await until(page, () => !!document.querySelector('#recap-card .btn'));
      assert.deepEqual(await texts(page, '#recap-card h1, #recap-card p, #recap-card .btn:not(#qa-send)'), c.want, c.name);
      assert.equal(await page.isVisible('#reflection'), c.reflection, c.name);
      assert.equal(await page.$$eval('#recap-card .obj-met, #recap-card .r-label, #recap-card .tip', (n) => n.length), 0, c.name);
      if (c.reflection) {
        await page.fill('#reflection', 'Because.');
        await page.press('#reflection', 'Enter');
        await page.waitForTimeout(50);
        assert.deepEqual(await invoked(calls, 'tutor_save_reflection'), [], c.name);
      }
      await page.click('#recap-card >> text=Voltar aos professores');
      assert.equal(await shownScreen(page), 'catalog', c.name);
    });
  }
});

test('the call and the recap show their waiting states until the native side answers', async () => {
  await withPage(PAGE, lessonPage({ tutor_start_lesson: { value: { lesson_id: 3, opening: 'Hi!' } } }), async (opened) => {
    const { page } = opened;
    await ready(opened);
    await page.click('#teacher-grid .teacher-card >> nth=0');
    // Every status line and transcript the start passes through, caught as they are drawn.
    const seen = await page.evaluate(() => new Promise((resolve) => {
      const states = [];
      const note = () => {
        const line = `${document.getElementById('call-status').textContent}|${document.getElementById('transcript').textContent}`;
        if (states.at(-1) !== line) states.push(line);
        if (line.startsWith('falando')) resolve(states);
      };
      new MutationObserver(note).observe(document.querySelector('[data-screen="text"]'), { childList: true, subtree: true, characterData: true });
      document.getElementById('open-card').click();
    }));
    assert.deepEqual(seen.filter((s) => !s.endsWith('|')), ['conectando…|Dozu: …', 'falando…|Dozu: Hi!']);

    const waiting = await page.evaluate(() => {
      const card = document.getElementById('recap-card');
      const caught = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          if (card.querySelector('.recap-title-only')) {
            watch.disconnect();
            resolve([[...card.children].map((n) => n.textContent), document.querySelector('[data-screen].active').dataset.screen]);
          }
        });
        watch.observe(card, { childList: true });
      });
      document.getElementById('btn-end').click();
      return caught;
    });
    assert.deepEqual(waiting, [['Gerando seu resumo…', 'Analisando a conversa…'], 'recap']);
  });
});

test('the static preview shows a sample call and recap whose controls call nothing', async () => {
  await withPage(PAGE, { viewport: VIEWPORT, mock: { api: 'absent' } }, async ({ page, calls }) => {
    await page.click('#preview-nav [data-go="text"]');
    assert.equal(await text(page, '#call-name'), 'Dozu');
    assert.equal(await text(page, '#call-sub'), 'Aula · B1');
    await page.click('#preview-nav [data-go="recap"]');
    assert.equal(await text(page, '#recap-card h1'), 'Boa aula!');
    assert.ok((await page.$$eval('#recap-card .chip', (c) => c.length)) > 0);
    await page.click('#recap-ask');
    await page.fill('#qa-input', 'Como eu fui?');
    await page.click('#qa-send');
    await page.fill('#reflection', 'Tudo.');
    await page.press('#reflection', 'Enter');
    await page.waitForTimeout(50);
    assert.deepEqual(await calls(), []);
  });
});

test('the history lists the target language\'s lessons, opens one, and comes back without asking again', async () => {
  const hours = 3600000;
  await withPage(PAGE, lessonPage({
    tutor_lesson_detail: { value: { ...DETAIL, turns: [...DETAIL.turns, { role: 'learner', text: MARKUP }] } },
  }), async (opened) => {
    const { page, calls, respond } = opened;
    await ready(opened);
    // Noon of 10 March in the page's own time zone.
    const now = await page.evaluate(() => new Date(2026, 2, 10, 12, 0).getTime());
    await respond('tutor_list_lessons', { value: [
      ...LESSON_ROWS(now),
      { id: 8, target_lang: 'en', mood_id: 'robot', theme_id: 'unknown_theme', started_at: now - 200 * hours, cefr_level: 'C1', success_met: false },
      { id: 6, target_lang: 'en', mood_id: 'calm', theme_id: MARKUP, started_at: 'not a time', cefr_level: '', success_met: true },
    ] });
    await page.click('#go-history');
    assert.equal(await shownScreen(page), 'history');
    await until(page, () => !!document.querySelector('.h-row'));
    const shown = await page.$$eval('.h-row', (r) => r.map((row) => [
      row.querySelector('.portrait').className.replace('portrait ', ''), row.querySelector('.portrait').textContent,
      row.querySelector('.h-theme').textContent, row.querySelector('.h-meta').textContent, !!row.querySelector('.h-ok')]));
    assert.deepEqual(shown, [
      ['p-dozu', 'D', 'Pedir comida', 'Dozu · 10 de mar., 10:00 · B1', true],
      ['p-leo', 'L', 'Conversa aberta', 'Leo · 09 de mar., 06:00 · B1', false],
      ['p-hale', 'M', 'Entrevista', 'Mr. Hale · 07 de mar., 04:00', true],
      ['p-dozu', '?', 'unknown_theme', 'robot · 02 de mar., 04:00 · C1', false],
      ['p-sofia', 'S', MARKUP, 'Sofia · ', true],
    ]);
    assert.equal(await page.$eval('.h-theme', (n) => getComputedStyle(n).textOverflow), 'ellipsis');

    // A lesson's detail: its head at once, then its conversation and what its recap kept.
    await page.click('.h-row >> nth=0');
    assert.equal(await shownScreen(page), 'lesson-detail');
    assert.equal(await text(page, '#detail-back'), 'histórico');
    await until(page, () => !!document.querySelector('#detail-body .recap-card'));
    assert.deepEqual((await invoked(calls, 'tutor_lesson_detail')).map((c) => c.args), [{ id: 12 }]);
    assert.deepEqual(await page.$eval('#detail-ring', (r) => [r.className, r.textContent]), ['portrait p-dozu', 'D']);
    assert.deepEqual([await text(page, '#detail-name'), await text(page, '#detail-sub')], ['Dozu', 'Pedir comida · 10 de mar., 10:00']);
    assert.deepEqual(await page.$$eval('#detail-body .d-turns .bubble', (b) => b.map((x) => `${x.className}|${x.textContent}`)), [
      'bubble tutor|Hi! Welcome to the café. What can I get you?', 'bubble you|I want a coffee and a cake, please.',
      'bubble tutor|Sure! Would you like it to go, or for here?', 'bubble you|For here. How much is it?', `bubble you|${MARKUP}`]);
    assert.deepEqual(await texts(page, '#detail-body .r-label, #detail-body .chip, #detail-body .fix, #detail-body .tip, #detail-body .reflection'), [
      'Conversa', 'Vocabulário novo', 'sunscreen', 'to get a tan', 'crowded',
      'Pra ajustar', 'I go to the beach yesterday→I went to the beach yesterday', 'It was very crowd→It was very crowded',
      '💡 Para falar do passado, use o verbo no passado: go → went.', 'Sua reflexão', '“Pedir a conta foi fácil.”']);
    await assertNoMarkup(page);

    // Back shows the list as it was, without a new request.
    await page.click('#detail-back');
    assert.equal(await shownScreen(page), 'history');
    assert.equal(await page.$$eval('.h-row', (r) => r.length), 5);
    assert.equal((await invoked(calls, 'tutor_list_lessons')).length, 1);

    // The unknown teacher's detail head shows the id's first letter; nothing saved says so.
    await respond('tutor_lesson_detail', { value: { recap: null, turns: [] } });
    await page.click('.h-row >> nth=3');
    await until(page, () => document.querySelector('#detail-body .state-line')?.textContent === 'Sem detalhes salvos.');
    assert.deepEqual(await page.$eval('#detail-ring', (r) => [r.className, r.textContent]), ['portrait p-dozu', 'r']);
    assert.equal(await text(page, '#detail-name'), 'robot');

    // A failed detail is shown behind the error prefix; the back link still works.
    await page.click('#detail-back');
    await respond('tutor_lesson_detail', { error: 'sem store' });
    await page.click('.h-row >> nth=1');
    await until(page, () => document.querySelector('#detail-body .state-line')?.textContent === 'erro: sem store');
    await page.click('#detail-back');
    await page.click('#history-back');
    assert.equal(await shownScreen(page), 'catalog');
  });
});

test('history: loading, empty for the target language, a failure, and a row without a language counting as English', async () => {
  const cases = [
    { name: 'none in Spanish', target: 'es', answer: { value: [{ id: 1, target_lang: 'en', mood_id: 'warm', started_at: 1 }] },
      want: ['Nenhuma aula ainda. Comece uma conversa! 🎧'] },
    { name: 'no language means English', target: 'en', answer: { value: [{ id: 1, mood_id: 'warm', theme_id: null, started_at: 1, success_met: false },
      { id: 2, target_lang: 'es', mood_id: 'warm', started_at: 1 }] }, rows: 1 },
    { name: 'a failure', target: 'en', answer: { error: 'list_lessons: database is locked' }, want: ['erro: list_lessons: database is locked'] },
    { name: 'an answer that is not a list', target: 'en', answer: { value: null }, want: ['Nenhuma aula ainda. Comece uma conversa! 🎧'] },
  ];
  for (const c of cases) {
    await withPage(PAGE, lessonPage({ tutor_list_lessons: c.answer },
      { storage: { 'tavro-tutor-profile': profileOf({ ...ANA, target: c.target }) } }), async (opened) => {
      const { page } = opened;
      await ready(opened);
      await page.click('#go-history');
      await until(page, () => !document.querySelector('#history-body').textContent.includes('carregando'));
      if (c.want) assert.deepEqual(await texts(page, '#history-body .state-line'), c.want, c.name);
      else assert.equal(await page.$$eval('.h-row', (r) => r.length), c.rows, c.name);
      assert.deepEqual(await undrawable(page), [], c.name);
    });
  }
});

test('the progress: counts, active days, corrections and words, and the level line with its two links', async () => {
  const now = new Date(2026, 2, 10, 12, 0).getTime();
  const day = 86400000;
  const today = (h) => new Date(2026, 2, 10, h, 0).getTime();
  await withPage(PAGE, lessonPage({
    tutor_progress: { value: {
      lessons_done: 1,
      recent_corrections: [`I go → I went ${MARKUP}`, `no arrow here ${MARKUP}`, 'a → b → c'],
      recent_vocab: ['crowded', MARKUP],
      lesson_dates: [today(9), today(18), now - 3 * day, now - 8 * day],
    } },
  }, { clock: true }), async (opened) => {
    const { page, calls } = opened;
    await page.clock.setSystemTime(now);
    await ready(opened);
    await page.click('#go-progress');
    assert.equal(await shownScreen(page), 'progress');
    await until(page, () => !!document.querySelector('#progress-body .stats'));
    assert.deepEqual((await invoked(calls, 'tutor_progress')).map((c) => c.args), [{ target: 'en' }]);
    assert.equal(await text(page, '[data-screen="progress"] .eyebrow'), 'Seu inglês');
    assert.deepEqual(await page.$$eval('.stat', (s) => s.map((x) => [x.querySelector('.stat-n').textContent, x.querySelector('.stat-l').textContent])),
      [['1', 'aula'], ['2', 'palavras novas'], ['2', 'dias (últimos 7)']]);
    assert.deepEqual(await page.$$eval('#progress-body .fix', (f) => f.map((x) => [x.querySelector('del').textContent, x.querySelector('strong').textContent])),
      [['I go', `I went ${MARKUP}`], [`no arrow here ${MARKUP}`, ''], ['a', 'b → c']]);
    assert.deepEqual(await texts(page, '#progress-body .r-label, #progress-body .chip'),
      ['Continue praticando', 'Palavras que você aprendeu', 'crowded', MARKUP]);
    // No level test was taken yet: the link offers the first one, not a retake.
    assert.equal(await text(page, '.p-foot'), 'Seu nível agora: B1 · fazer o teste de nível · trocar idioma');
    await assertNoMarkup(page);

    // The test link leads to the level test and back; the language link to the language screen.
    await page.click('.p-foot >> text=fazer o teste de nível');
    assert.equal(await shownScreen(page), 'placement-intro');
    await page.click('#pl-intro-back');
    assert.equal(await shownScreen(page), 'progress');
    await page.click('.p-foot >> text=trocar idioma');
    assert.equal(await shownScreen(page), 'language');
    assert.equal(await page.isVisible('#lang-back'), true);
    // Spanish has its own level, so the progress opens afresh for it.
    await page.click('[data-lang="es"]');
    assert.equal(await shownScreen(page), 'progress');
    await until(page, () => !!document.querySelector('#progress-body .p-foot'));
    assert.deepEqual((await invoked(calls, 'tutor_progress')).map((c) => c.args.target), ['en', 'es']);
    assert.equal(await text(page, '[data-screen="progress"] .eyebrow'), 'Seu espanhol');
    assert.equal(await text(page, '.p-foot strong'), 'A2');
  });
});

test('progress without lessons, with plural counts, and a failure', async () => {
  const cases = [
    { name: 'no lessons', answer: { value: { lessons_done: 0, recent_corrections: [], recent_vocab: [], lesson_dates: [] } },
      lines: ['Faça sua primeira aula pra começar a ver seu progresso aqui. 🌱'], stats: [], footer: true },
    { name: 'a missing count', answer: { value: {} }, lines: ['Faça sua primeira aula pra começar a ver seu progresso aqui. 🌱'], stats: [], footer: true },
    { name: 'plural counts and no card', answer: { value: { lessons_done: 4, recent_corrections: [], recent_vocab: [], lesson_dates: [Date.now() - 1000] } },
      lines: [], stats: [['4', 'aulas'], ['0', 'palavras novas'], ['1', 'dia (últimos 7)']], footer: true, card: false },
    { name: 'a failure', answer: { error: 'store indisponível' }, lines: ['erro: store indisponível'], stats: [], footer: false },
  ];
  for (const c of cases) {
    await withPage(PAGE, lessonPage({ tutor_progress: c.answer }), async (opened) => {
      const { page } = opened;
      await ready(opened);
      await page.click('#go-progress');
      await until(page, () => !document.querySelector('#progress-body').textContent.includes('carregando'));
      assert.deepEqual(await texts(page, '#progress-body .state-line'), c.lines, c.name);
      assert.deepEqual(await undrawable(page), [], c.name);
      assert.deepEqual(await page.$$eval('.stat', (s) => s.map((x) => [x.querySelector('.stat-n').textContent, x.querySelector('.stat-l').textContent])), c.stats, c.name);
      assert.equal(await page.isVisible('.p-foot'), c.footer, c.name);
      assert.equal(await page.$$eval('#progress-body .recap-card', (n) => n.length), 0, c.name);
      await page.click('#progress-back');
      assert.equal(await shownScreen(page), 'catalog', c.name);
    });
  }
});

test('the call, recap, history and progress speak the interface language', async () => {
  const cases = [
    { locale: 'en', want: ['on the call', 'talk|conversation|voice|end', 'Open conversation · B1', 'Great lesson!', 'Your English', 'Your progress', '1|lesson', 'Your lessons', 'History'] },
    { locale: 'es', want: ['en la llamada', 'hablar|conversación|voz|terminar', 'Conversación abierta · B1', '¡Buena clase!', 'Tu inglés', 'Tu progreso', '1|clase', 'Tus clases', 'Historial'] },
  ];
  for (const c of cases) {
    await withPage(PAGE, lessonPage({
      tutor_start_lesson: { value: { lesson_id: 1, opening: 'Hi' } },
      tutor_end_lesson: { value: RECAP },
      tutor_progress: { value: { ...PROGRESS(0), lessons_done: 1 } },
      tutor_list_lessons: { value: [] },
    }, { locale: c.locale, clock: true }), async (opened) => {
      const { page } = opened;
      await startOpenConversation(opened);
      await page.clock.runFor(9000);
      const got = [await text(page, '#call-status'), (await texts(page, '.dock-cap')).join('|'), await text(page, '#call-sub')];
      // The tooltips are the same in every language.
      assert.deepEqual(await page.$$eval('.dock-btn', (b) => b.map((x) => x.title)), ['falar', 'conversa', 'voz do professor', 'encerrar']);
      await page.click('#btn-end');
      await until(page, () => !!document.getElementById('reflection'));
      got.push(await text(page, '#recap-card h1'));
      await page.click('#recap-card .btn:not(.soft)');
      await page.click('#go-progress');
      await until(page, () => !!document.querySelector('.stat'));
      got.push(await text(page, '[data-screen="progress"] .eyebrow'), await text(page, '[data-screen="progress"] .title'),
        await page.$eval('.stat', (s) => `${s.querySelector('.stat-n').textContent}|${s.querySelector('.stat-l').textContent}`));
      await page.click('#progress-back');
      await page.click('#go-history');
      got.push(await text(page, '[data-screen="history"] .eyebrow'), await text(page, '[data-screen="history"] .title'));
      assert.deepEqual(got, c.want, c.locale);
      // The texts' pictographs (the banners', the tip's, the empty history's) are drawn.
      assert.deepEqual(await undrawable(page), [], c.locale);
    });
  }
});

test('with reduced motion the speaking wave stands still at 30 px and the recap appears at once', async () => {
  await withPage(PAGE, lessonPage({
    tutor_start_lesson: { value: { lesson_id: 2, opening: 'Hello there, how are you today?' } },
    tutor_end_lesson: { value: RECAP },
  }, { reducedMotion: 'reduce' }), async (opened) => {
    const { page } = opened;
    await startOpenConversation(opened);
    const bars = await page.$$eval('.wave i', (is) => is.map((i) => [getComputedStyle(i).height, getComputedStyle(i).animationName]));
    assert.equal(await page.$eval('.wave', (w) => getComputedStyle(w).visibility), 'visible');
    assert.deepEqual(bars, Array(7).fill(['30px', 'none']));
    await page.click('#btn-end');
    await until(page, () => !!document.querySelector('#recap-card .chip'));
    assert.deepEqual(await page.$$eval('#recap-card .chip, #recap-card .fix, #recap-card .tick path',
      (n) => [...new Set(n.map((x) => `${getComputedStyle(x).animationName}|${getComputedStyle(x).opacity}`))]), ['none|1']);
  });
});
