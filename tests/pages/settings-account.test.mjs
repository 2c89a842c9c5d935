// The settings window's Account tab: sign-in by e-mail link, sign-out, the update card with its
// progress and install, the interface language, usage measurement, contact and links.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  settingsSuite, MARKUP, baseResponses, invoked, toasts, visible, whenInvoked, whenLoaded, whenToast,
} from './support/settings-fixtures.mjs';
import { until } from './support/harness.mjs';

const withSettings = settingsSuite();
const onAccount = { 'tavro-active-tab': 'account' };
const accountResponses = (extra = {}) => baseResponses({ get_app_version: { value: '0.5.1' }, get_medicao_uso: { value: true }, ...extra });

const UPDATE = { versao: '0.6.0', atual: '0.5.1', notas: 'pt-BR: Novidades em português\nen: What is new\nsecond English line\nes: Novedades', data: '2026-12-01T10:00:00Z' };

const updateShown = (page) => page.evaluate(() => ({
  hidden: document.getElementById('update-card').hidden,
  title: document.getElementById('upd-title').textContent,
  sub: document.getElementById('upd-sub').textContent,
  notes: document.getElementById('upd-notes').hidden ? null : document.getElementById('upd-notes').textContent,
  dot: !!document.querySelector('.tab[data-tab="account"] .new-dot'),
}));

test('sign-in: the form opens with focus, a bad address sends nothing, the link is asked once with busy and done states', async () => {
  await withSettings({ storage: onAccount, mock: { responses: accountResponses() } }, async (opened) => {
    const { page } = opened;
    await whenLoaded(opened);
    assert.equal(await page.$eval('#login-form', (f) => f.hidden), true);
    await page.click('#account-login');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'login-email');
    // "Entrar" steps aside once the form it opened is there.
    assert.equal(await visible(page, '#account-login'), false);
    // Nothing has been sent yet, so nothing says it was.
    assert.equal(await visible(page, '#login-hint'), false);
    for (const bad of ['  ana@exemplo  ', 'ana.exemplo.com']) {
      await page.fill('#login-email', bad);
      await page.press('#login-email', 'Enter');
      await whenToast(page, 'Confere o email');
    }
    assert.equal((await invoked(opened, 'request_login_link')).length, 0);
    await page.fill('#login-email', '  Ana@Exemplo.com ');
    await page.click('#login-send');
    await whenInvoked(opened, 'request_login_link');
    await until(page, () => document.getElementById('login-send').textContent === '✓ Link enviado!');
    // The done state reads in both colour schemes (WCAG AA for its text).
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      const ratio = await page.$eval('#login-send', (b) => {
        const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
        const lum = (c) => {
          const [r, g, bl] = rgb(c).map((v) => { const x = v / 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; });
          return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        };
        const style = getComputedStyle(b);
        const [a, c] = [lum(style.color), lum(style.backgroundColor)];
        return (Math.max(a, c) + 0.05) / (Math.min(a, c) + 0.05);
      });
      assert.ok(ratio >= 4.5, `${scheme}: contrast ${ratio.toFixed(2)}`);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    assert.deepEqual((await invoked(opened, 'request_login_link')).map((c) => c.args), [{ email: 'Ana@Exemplo.com' }]);
    assert.equal(await visible(page, '#login-hint'), true);
    assert.equal(await page.$eval('#login-hint', (n) => n.textContent), 'Mandamos um link pro seu email. Clique nele (no PC com o Tavro aberto) pra entrar.');
    await until(page, () => document.getElementById('login-send').textContent === 'Enviar link de acesso');
    assert.equal(await page.$eval('#login-send', (b) => b.disabled), false);
  });
  await withSettings({ storage: onAccount, mock: { responses: accountResponses({ request_login_link: { error: 'HTTP 429: muitas tentativas' } }) } }, async (opened) => {
    await whenLoaded(opened);
    await opened.page.click('#account-login');
    await opened.page.fill('#login-email', 'ana@exemplo.com');
    await opened.page.click('#login-send');
    // The failure stays on the form, where the user tries again, not in a toast that goes.
    const errorLine = () => opened.page.$eval('#login-error', (n) => (n.closest('[hidden]') ? null : n.textContent));
    await until(opened.page, () => !document.getElementById('login-error').hidden);
    assert.equal(await errorLine(), 'Não consegui enviar: HTTP 429: muitas tentativas');
    assert.deepEqual(await opened.page.$eval('#login-send', (b) => [b.textContent, b.disabled]), ['Enviar link de acesso', false]);
    assert.equal(await opened.page.$eval('#login-email', (i) => i.value), 'ana@exemplo.com');
    assert.deepEqual(await toasts(opened.page), []);
    // The next try takes the old failure away; the native side's own wording is not prefixed a second time.
    await opened.respond('request_login_link', { error: 'Não consegui enviar o link: HTTP 503' });
    await opened.page.click('#login-send');
    await until(opened.page, () => document.getElementById('login-send').disabled === false && !document.getElementById('login-error').hidden
      && document.getElementById('login-error').textContent.includes('503'));
    assert.equal(await errorLine(), 'Não consegui enviar o link: HTTP 503');
    assert.equal(await visible(opened.page, '#login-hint'), false, 'a failed send claims nothing');
    await opened.respond('request_login_link', { value: null });
    await opened.page.click('#login-send');
    await until(opened.page, () => !document.getElementById('login-hint').hidden);
    assert.equal(await errorLine(), null, 'a send that went out leaves no failure behind');
  });
  // A link sent, then a send that fails: the line no longer claims the latest one went out.
  await withSettings({ locale: 'en', storage: onAccount, mock: { responses: accountResponses() } }, async (opened) => {
    const { page } = opened;
    await whenLoaded(opened);
    await page.click('#account-login');
    await page.fill('#login-email', 'ana@exemplo.com');
    await page.click('#login-send');
    await until(page, () => !document.getElementById('login-hint').hidden);
    assert.equal(await page.$eval('#login-hint', (n) => n.textContent), 'We sent a link to your email. Click it (on the PC running Tavro) to sign in.');
    await opened.respond('request_login_link', { error: 'HTTP 503' });
    await until(page, () => !document.getElementById('login-send').disabled);
    await page.click('#login-send');
    await until(page, () => !document.getElementById('login-error').hidden);
    assert.equal(await visible(page, '#login-hint'), false);
  });
});

test('signed out the tab offers the sign-in alone, signed in the sign-out alone; an unreadable answer counts as signed out', async () => {
  const cases = [[{ value: true }, true], [{ value: false }, false], [{ error: 'keyring trancado' }, false]];
  for (const [answer, on] of cases) {
    await withSettings({ storage: onAccount, mock: { responses: accountResponses({ has_session: answer }) } }, async (opened) => {
      const { page } = opened;
      await whenLoaded(opened);
      await whenInvoked(opened, 'has_session');
      await until(page, (want) => !document.getElementById('account-signout').hidden === want, on);
      assert.deepEqual(await page.evaluate(() => ['account-signed', 'account-signout', 'account-login']
        .map((id) => !document.getElementById(id).hidden)), [on, on, !on], JSON.stringify(answer));
    });
  }
  // A session that ends elsewhere (the native side forgot an expired one) shows when the tab is opened again.
  await withSettings({ mock: { responses: accountResponses({ has_session: { value: true } }) } }, async (opened) => {
    const { page } = opened;
    await whenLoaded(opened);
    await page.click('.tab[data-tab="account"]');
    await until(page, () => !document.getElementById('account-signout').hidden);
    await opened.respond('has_session', { value: false });
    await page.click('.tab[data-tab="general"]');
    await page.click('.tab[data-tab="account"]');
    await until(page, () => document.getElementById('account-signout').hidden && !document.getElementById('account-login').hidden);
  });
});

test('the #account fragment from a sign-in link opens the tab signed in; sign-out asks first', async () => {
  await withSettings({ mock: { responses: accountResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    assert.equal(await page.$eval('#account-signed', (n) => n.hidden), true);
    // The deep-link handler stores the token before it sets the fragment.
    await opened.respond('has_session', { value: true });
    await page.evaluate(() => { window.location.hash = '#account'; });
    await until(page, () => !document.getElementById('tab-account').hidden && !document.getElementById('account-signed').hidden);
    await page.click('#account-signout');
    assert.equal(await page.$eval('#confirm-title', (n) => n.textContent), 'Sair do Tavro?');
    await page.click('#confirm-cancel');
    await page.waitForTimeout(100);
    assert.equal((await invoked(opened, 'sign_out')).length, 0);
    await page.click('#account-signout');
    await page.click('#confirm-ok');
    await whenToast(page, 'Você saiu.');
    assert.equal(await page.$eval('#account-signed', (n) => n.hidden), true);
    assert.equal(await visible(page, '#account-signout'), false, 'nothing left to sign out of');
    await page.evaluate(() => { window.location.hash = '#account'; });
    await until(page, () => !document.getElementById('account-signout').hidden);
    await opened.respond('sign_out', { error: 'keyring trancado' });
    await page.click('#account-signout');
    await page.click('#confirm-ok');
    await whenToast(page, 'Falha: keyring trancado');
  });
  // A second sign-in in the same page life is told again, and a reload (a change of interface
  // language) after a sign-out claims nothing.
  await withSettings({ mock: { responses: accountResponses() } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    const signedShown = () => page.$eval('#account-signed', (n) => !n.hidden);
    for (let i = 0; i < 2; i++) {
      await opened.respond('has_session', { value: true });
      await page.evaluate(() => { window.location.hash = '#account'; });
      await until(page, () => !document.getElementById('account-signed').hidden);
      assert.equal(await page.evaluate(() => window.location.hash), '', 'the fragment is cleared once handled');
      await opened.respond('has_session', { value: false });
      await page.click('#account-signout');
      await page.click('#confirm-ok');
      await until(page, () => document.getElementById('account-signed').hidden);
    }
    await page.reload();
    await whenLoaded(opened);
    assert.equal(await signedShown(), false);
  });
});

test('a sign-in link that came unasked or for another account is asked about on the Account tab, and stored only on yes', async () => {
  const question = (page) => page.evaluate(() => {
    const box = document.getElementById('link-confirm');
    return box.closest('[hidden]') ? null : {
      title: document.getElementById('link-confirm-title').textContent,
      ok: document.getElementById('link-confirm-ok').textContent,
      tab: document.querySelector('.tab.active').dataset.tab,
      focus: document.activeElement.id,
    };
  });
  // Not asked for: the tab comes forward with the question; yes signs in.
  await withSettings({ mock: { responses: accountResponses() } }, async (opened) => {
    const { page } = opened;
    await whenLoaded(opened);
    await whenInvoked(opened, 'get_pending_sign_in');
    assert.equal(await question(page), null);
    await opened.emit('account:sign-in-link', { replaces: false });
    assert.deepEqual(await question(page), { title: 'Entrar com o link que você abriu?', ok: 'Entrar', tab: 'account', focus: 'link-confirm-no' });
    await opened.respond('answer_sign_in_link', { error: 'keyring set: trancado' });
    await page.click('#link-confirm-ok');
    await whenToast(page, 'Falha: keyring set: trancado');
    assert.notEqual(await question(page), null, 'still waiting for a store that can take it');
    await opened.respond('answer_sign_in_link', { value: null });
    await page.click('#link-confirm-ok');
    await until(page, () => document.getElementById('link-confirm').hidden && !document.getElementById('account-signed').hidden);
    assert.deepEqual((await invoked(opened, 'answer_sign_in_link')).map((c) => c.args), [{ accept: true }, { accept: true }]);
  });
  // Replacing the signed-in account: said so; no keeps the account as it is.
  await withSettings({ locale: 'en', mock: { responses: accountResponses({ has_session: { value: true }, get_pending_sign_in: { value: { replaces: true } } }) } }, async (opened) => {
    const { page } = opened;
    await whenLoaded(opened);
    await until(page, () => !document.getElementById('link-confirm').hidden);
    assert.deepEqual(await question(page), { title: 'Switch accounts?', ok: 'Switch account', tab: 'account', focus: 'link-confirm-no' });
    await page.click('#link-confirm-no');
    await until(page, () => document.getElementById('link-confirm').hidden);
    assert.deepEqual((await invoked(opened, 'answer_sign_in_link')).map((c) => c.args), [{ accept: false }]);
    assert.equal(await visible(page, '#account-signed'), true);
    // The native side saying nothing waits any more (answered elsewhere) takes the question away.
    await opened.emit('account:sign-in-link', { replaces: true });
    await until(page, () => !document.getElementById('link-confirm').hidden);
    await opened.emit('account:sign-in-link', null);
    assert.equal(await question(page), null);
  });
});

test('the update card: from the check at load or the event, notes in the interface language, the dot until the tab is clicked', async () => {
  const notes = (notas) => ({ ...UPDATE, notas });
  const cases = [
    ['en', UPDATE, 'What is new\nsecond English line'],
    ['pt-BR', UPDATE, 'Novidades em português'],
    ['es', notes('en: Only English'), 'Only English'],
    ['pt-BR', notes(`  ${MARKUP}\n  `), MARKUP],
    ['en', notes('pt-BR: só português\nen:   \n'), 'só português'],
    ['en', notes('   '), null],
  ];
  for (const [locale, info, shownNotes] of cases) {
    await withSettings({ locale, mock: { responses: accountResponses({ update_check: { value: info } }) } }, async (opened) => {
      await whenLoaded(opened);
      await until(opened.page, () => !document.getElementById('update-card').hidden);
      assert.equal((await updateShown(opened.page)).notes, shownNotes, `${locale} ${info.notas}`);
    });
  }
  await withSettings({ mock: { responses: accountResponses({ update_check: { error: 'offline' } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    assert.equal((await updateShown(page)).hidden, true);
    await opened.emit('update:available', { ...UPDATE, data: null });
    assert.deepEqual(await updateShown(page), {
      hidden: false, title: 'Versão 0.6.0 disponível', sub: 'Você está na 0.5.1.', notes: 'Novidades em português', dot: true,
    });
    await opened.emit('update:available', UPDATE);
    assert.equal((await updateShown(page)).sub, 'Você está na 0.5.1. Publicada em 2026-12-01.');
    assert.equal(await page.$$eval('.new-dot', (d) => d.length), 1);
    await page.click('.tab[data-tab="account"]');
    assert.equal((await updateShown(page)).dot, false);
    await page.click('.tab[data-tab="general"]');
    await opened.emit('update:show', null);
    await until(page, () => !document.getElementById('tab-account').hidden);
    assert.equal((await updateShown(page)).hidden, false);
    assert.equal(await page.$eval('#app-version', (n) => n.textContent), 'v0.5.1');
  });
});

test('installing: one command for two clicks, progress over 100 % stays full, null is ignored, a failure offers a retry', async () => {
  await withSettings({ storage: onAccount, mock: { responses: accountResponses({ update_check: { value: UPDATE }, update_install: { error: 'Error:  assinatura inválida' } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    const state = () => page.evaluate(() => ({
      button: [document.getElementById('upd-install').textContent, document.getElementById('upd-install').disabled],
      bar: document.getElementById('upd-progress').hidden ? null : document.getElementById('upd-fill').style.width,
      line: document.getElementById('upd-state').textContent,
    }));
    await until(page, () => !document.getElementById('update-card').hidden);
    assert.equal((await state()).line, 'O app reinicia sozinho ao terminar.');
    await page.evaluate(() => { const b = document.getElementById('upd-install'); b.click(); b.click(); });
    await whenInvoked(opened, 'update_install');
    await until(page, () => document.getElementById('upd-install').textContent === 'Tentar de novo');
    assert.deepEqual(await state(), { button: ['Tentar de novo', false], bar: null, line: 'assinatura inválida' });
    assert.equal((await invoked(opened, 'update_install')).length, 1);
  });
  // While the install runs: the bar follows the events and never overflows.
  await withSettings({ storage: onAccount, mock: { responses: accountResponses({ update_check: { value: UPDATE } }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    await until(page, () => !document.getElementById('update-card').hidden);
    await opened.emit('update:progress', 40);
    assert.equal(await page.$eval('#upd-state', (n) => n.textContent), 'Baixando… 40%');
    await opened.emit('update:progress', null);
    assert.equal(await page.$eval('#upd-fill', (n) => n.style.width), '40%');
    await opened.emit('update:progress', 130);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('upd-fill').style.width, document.getElementById('upd-state').textContent]), ['100%', 'Baixando… 130%']);
    const card = await page.$eval('#update-card', (c) => c.getBoundingClientRect().width);
    const bar = await page.$eval('#upd-fill', (c) => c.getBoundingClientRect().width);
    assert.ok(bar <= card, 'the fill stays inside its card');
    await page.click('#upd-install');
    await until(page, () => document.getElementById('upd-state').textContent === 'Pronto — reiniciando.');
    assert.deepEqual(await page.$eval('#upd-install', (b) => [b.textContent, b.disabled]), ['Atualizando…', true]);
  });
});

test('interface language: the stored choice shows, a change stores it, tells the tray the effective language and reloads', async () => {
  const cases = [
    ['es-MX', 'en', 'device', null, 'es'],
    ['de-DE', undefined, 'pt-BR', 'pt-BR', 'pt-BR'],
  ];
  for (const [locale, stored, choose, kept, told] of cases) {
    const storage = { ...onAccount, ...(stored ? { 'tavro-ui-lang': stored } : {}) };
    await withSettings({ locale, storage, mock: { responses: accountResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const { page } = opened;
      assert.equal(await page.$eval('#ui-lang', (s) => s.value), stored || 'device');
      // The call log starts afresh with the reload, so what the page sends on the way is noted here.
      const seen = [];
      await page.exposeFunction('__noteLang', (lang, storedNow) => { seen.push([lang, storedNow]); });
      await page.evaluate(() => {
        const invoke = window.__TAVRO__.core.invoke;
        window.__TAVRO__.core.invoke = (cmd, args) => {
          if (cmd === 'set_ui_lang') window.__noteLang(args.lang, window.localStorage.getItem('tavro-ui-lang'));
          return invoke(cmd, args);
        };
      });
      const reloaded = page.waitForEvent('load');
      await page.selectOption('#ui-lang', choose);
      await reloaded;
      assert.deepEqual(seen[0], [told, kept], `${locale} → ${choose}`);
    });
  }
});

test('usage measurement: shown from the native side, a failed change goes back; contact opens mail or copies the address', async () => {
  // The site and the support address are the build's, as the native side answers them.
  const contact = { get_contact_info: { value: { site: 'https://site.exemplo.test', email: 'ajuda@exemplo.test' } } };
  await withSettings({ storage: onAccount, mock: { responses: accountResponses({ get_medicao_uso: { value: false }, set_medicao_uso: { error: 'prefs' }, get_diagnostico: { value: 'so=linux\nv=0.5.1' }, ...contact }) } }, async (opened) => {
    await whenLoaded(opened);
    const { page } = opened;
    assert.equal(await page.$eval('#medicao', (c) => c.checked), false);
    await page.click('#medicao');
    await whenToast(page, 'Não consegui salvar: prefs');
    assert.equal(await page.$eval('#medicao', (c) => c.checked), false);
    assert.deepEqual((await invoked(opened, 'set_medicao_uso')).map((c) => c.args), [{ ligada: true }]);

    await page.click('#contact');
    await whenInvoked(opened, 'open_external');
    const [{ args }] = await invoked(opened, 'open_external');
    const url = new URL(args.url);
    assert.equal(url.protocol, 'mailto:');
    assert.equal(url.pathname, 'ajuda@exemplo.test');
    assert.equal(url.searchParams.get('subject'), 'Tavro');
    assert.equal(url.searchParams.get('body'), '(conta aqui o que aconteceu, ou o que você gostaria que ele fizesse)\n\n---\nso=linux\nv=0.5.1');
    // The native refusal when no mail program can be started: the address is copied instead.
    await opened.respond('open_external', { error: 'abrir link: No such file or directory' });
    await page.click('#contact');
    await until(page, () => document.querySelectorAll('#toasts .toast').length > 1);
    const shown = (await toasts(page)).map(([, text]) => text);
    assert.ok(shown.some((s) => /^(E-mail copiado: )?ajuda@exemplo\.test$/.test(s)), shown.join(' | '));

    assert.equal(await page.$eval('#site-link', (b) => b.textContent), 'https://site.exemplo.test');
    for (const [label, path] of [['Termos', '/terms'], ['Novidades', '/changelog']]) {
      await page.click(`.foot-link:text-is("${label}")`);
      await until(page, (p) => window.__TAVRO_MOCK__.calls.some((c) => c.cmd === 'open_external' && c.args.url === `https://site.exemplo.test${p}`), path);
    }
    assert.equal((await invoked(opened, 'get_contact_info')).length, 1, 'asked once');
    assert.equal(page.url().includes('#'), false, 'a link never navigates the page');
  });
});

test('Linux wording on the Account tab, in three languages', async () => {
  for (const locale of ['pt-BR', 'en', 'es']) {
    await withSettings({ locale, storage: onAccount, mock: { responses: accountResponses() } }, async (opened) => {
      await whenLoaded(opened);
      const words = await opened.page.$eval('#tab-account', (n) => n.textContent);
      assert.doesNotMatch(words, /\bMac\b|⌥|⌘|screen share|Windows/, locale);
      assert.match(words, /\bPC\b/);
      // Recognition runs here; translation goes to the provider in force, never "everything local".
      assert.doesNotMatch(words, /tudo roda|everything runs|todo corre|tradução podem|translation can run|traducción pueden/, locale);
      assert.equal((words.match(/provedor ativo|provider active|active provider|proveedor activo/g) || []).length, 2, locale);
    });
  }
});
