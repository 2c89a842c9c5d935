// The tutor's lists as the native side answers them, built from the embedded lesson content
// (content/*.toml): four persona cards and eleven lesson cards with their setup questions.
const field = (key, label, { placeholder = '', options = [] } = {}) => ({ key, label, placeholder, options });

export const MOODS = [
  { id: 'warm', name: 'Dozu', photo: 'moods/dozu.png', mood: 'warm · encouraging · patient',
    sample: 'Oh, nice — sounds fun! What did you get up to there?' },
  { id: 'strict', name: 'Mr. Hale', photo: 'moods/hale.png', mood: 'formal · precise · demanding',
    sample: "In English we say 'I am 28', not 'I have'. Say it correctly, please." },
  { id: 'witty', name: 'Leo', photo: 'moods/leo.png', mood: 'witty · playful · relaxed',
    sample: "Ha — careful, 'boring' means YOU put people to sleep! You were bored. So, what did you do?" },
  { id: 'calm', name: 'Sofia', photo: 'moods/sofia.png', mood: 'calm · gentle · patient',
    sample: "That's okay, take your time. You can say 'I don't understand this word.' Want to try?" },
];

const card = (id, title, category, cefr_level, setup = []) => ({
  id, title, category, cefr_level, objective: `By the end, you can handle ${title.toLowerCase()}.`, setup,
});

export const THEMES = [
  card('introductions', 'Introductions & Small Talk', 'everyday', 'A1-A2'),
  card('ordering_food', 'Ordering Food — Restaurant & Café', 'everyday', 'A1-B1',
    [field('type of place', 'Que tipo de lugar?', { options: ['café', 'restaurante', 'fast food', 'padaria'] })]),
  card('shopping', 'Shopping & Paying', 'everyday', 'A1-A2',
    [field('what they are shopping for', 'O que você está procurando?', { placeholder: 'ex.: uma jaqueta, um presente' })]),
  card('directions', 'Asking for & Giving Directions', 'everyday', 'A2',
    [field('where they want to go', 'Aonde você quer ir?', { placeholder: 'ex.: a estação de trem' })]),
  card('airport_checkin', 'At the Airport — Check-in & Security', 'travel', 'A2-B1'),
  card('hotel', 'At the Hotel — Check-in & Requests', 'travel', 'A2-B1'),
  card('job_interview', 'Job Interview', 'work', 'B1-B2', [
    field('target role', 'Pra qual vaga você está praticando?', { placeholder: 'ex.: desenvolvedor front-end' }),
    field('company or industry', 'Área ou empresa (opcional)', { placeholder: 'ex.: uma startup de tecnologia' }),
    field('seniority level', 'Nível da vaga', { options: ['Júnior', 'Pleno', 'Sênior'] }),
  ]),
  card('storytelling', 'Telling a Story — Past Experiences', 'conversation', 'B1-B2',
    [field('kind of story', 'Que tipo de história?', { options: ['uma viagem', 'algo engraçado', 'um desafio que superei', 'um dia inesquecível'] })]),
  card('opinions_debate', 'Opinions & Friendly Debate', 'conversation', 'B2-C1',
    [field('discussion topic', 'Sobre o que vamos discutir?', { options: ['trabalho remoto', 'redes sociais', 'morar fora do país', 'tecnologia na educação'] })]),
  card('movies_media', 'Movies, Series & Games', 'conversation', 'A2-B1',
    [field('what to talk about', 'Sobre o que você quer falar?', { options: ['um filme', 'uma série', 'um jogo', 'tanto faz'] })]),
  card('doctor', 'At the Doctor & Pharmacy', 'everyday', 'A2-B1'),
];

// Answers for a connected page whose model and voice are present and whose speed check is done.
export function tutorResponses(overrides = {}) {
  return {
    tutor_list_moods: { value: MOODS },
    tutor_list_themes: { value: THEMES },
    tutor_voice_ready: { value: true },
    tutor_model_ready: { value: true },
    has_session: { value: true },
    tutor_benchmark: { value: { ram_gb: 16, model_present: true, tok_per_s: 0, load_s: 0, verdict: 'cloud', headline: 'ok' } },
    ...overrides,
  };
}

export const profileOf = (p) => JSON.stringify(p);

// A finished lesson as the native side answers it: the assessment, the stored rows of past
// lessons (newest first, both target languages), one lesson's turns and recap, and the progress.
export const RECAP = {
  vocab_new: ['sunscreen', 'to get a tan', 'crowded'],
  key_phrases_used: ['It was so relaxing', 'What about you?'],
  corrections: [
    { original: 'I go to the beach yesterday', improved: 'I went to the beach yesterday', note: 'passado' },
    { original: 'It was very crowd', improved: 'It was very crowded', note: '' },
  ],
  takeaway_tip: 'Para falar do passado, use o verbo no passado: go → went.',
  success_met: true,
  metacog_question: 'O que foi mais fácil de dizer hoje?',
  reflection: '',
};

const HOUR = 3600 * 1000;
export const LESSON_ROWS = (now) => [
  { id: 12, target_lang: 'en', mood_id: 'warm', theme_id: 'ordering_food', started_at: now - 2 * HOUR, cefr_level: 'B1', success_met: true },
  { id: 11, target_lang: 'es', mood_id: 'calm', theme_id: 'hotel', started_at: now - 20 * HOUR, cefr_level: 'A2', success_met: false },
  { id: 10, target_lang: 'en', mood_id: 'witty', theme_id: null, started_at: now - 30 * HOUR, cefr_level: 'B1', success_met: false },
  { id: 9, mood_id: 'strict', theme_id: 'job_interview', started_at: now - 80 * HOUR, cefr_level: null, success_met: true },
];

export const DETAIL = {
  recap: { ...RECAP, reflection: 'Pedir a conta foi fácil.' },
  turns: [
    { role: 'tutor', text: 'Hi! Welcome to the café. What can I get you?' },
    { role: 'learner', text: 'I want a coffee and a cake, please.' },
    { role: 'tutor', text: 'Sure! Would you like it to go, or for here?' },
    { role: 'learner', text: 'For here. How much is it?' },
  ],
};

export const PROGRESS = (now) => ({
  lessons_done: 3,
  recent_corrections: ['I go to the beach yesterday → I went to the beach yesterday', 'It was very crowd → It was very crowded', 'a sentence without its arrow'],
  recent_vocab: ['sunscreen', 'to get a tan', 'crowded', 'the bill', 'to go'],
  lesson_dates: [now - 2 * HOUR, now - 30 * HOUR, now - 80 * HOUR],
});
