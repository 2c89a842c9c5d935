// What every page test needs: the pages of ui/ served from a loopback address with the same
// content security policy the program sends, a headless Chromium, and a page opened with the
// shell's own bridge over a fake transport in place before any page script runs.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(here, '../../../ui');
const fakeTransportSource = readFileSync(path.join(here, 'fake-transport.js'), 'utf8');
const shellScript = (name) => readFileSync(path.resolve(here, '../../../app/shell/js', name), 'utf8');
const bridgeSource = shellScript('bridge.js');
const dragRegionSource = shellScript('drag_region.js');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
};

// The inline scripts of a page: the exact text between each opening and closing script tag.
export function inlineScripts(html) {
  const scripts = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (let m; (m = re.exec(html)) !== null;) {
    if (!/\bsrc\s*=/i.test(m[1])) scripts.push(m[2]);
  }
  return scripts;
}

export function scriptHashSource(text) {
  return `'sha256-${createHash('sha256').update(Buffer.from(text, 'utf8')).digest('base64')}'`;
}

// The program's policy with the page's script hash added to script-src. With a hash present the
// browser ignores 'unsafe-inline' for scripts, so only the page's own inline script may run. The
// bridge's origins are left out: no page connects anywhere by itself.
export function policyFor(html) {
  const hashes = inlineScripts(html).map(scriptHashSource);
  return [
    "default-src 'self'",
    ["script-src 'self' 'unsafe-inline'", ...hashes].join(' '),
    "style-src 'self' 'unsafe-inline'",
    "connect-src 'self'",
    "img-src 'self' data:",
  ].join('; ');
}

// The pictures are drawn from their sources by the build (the `tavro_pictures` target), so they
// are served from the build folder; TAVRO_PICTURES_DIR names another one.
export const picturesDir = path.resolve(process.env.TAVRO_PICTURES_DIR
  || path.resolve(here, '../../../build/dev/pictures'));

export async function startServer(root = uiDir) {
  // Resolves like the program's asset table: the path, then with ".html", then as a folder's
  // index.html, and anything else is answered with the overlay page.
  const resolveFile = async (pathname) => {
    const rel = decodeURIComponent(pathname).replace(/\/$/, '').replace(/^\/+/, '') || 'index.html';
    for (const candidate of [rel, `${rel}.html`, `${rel}/index.html`, 'index.html']) {
      const base = candidate.startsWith('assets/') ? picturesDir : root;
      const file = path.resolve(base, candidate);
      if (file !== base && !file.startsWith(base + path.sep)) continue;
      try {
        return { file, body: await readFile(file) };
      } catch {
        // try the next form
      }
    }
    return null;
  };
  const server = createServer(async (req, res) => {
    let found = null;
    try {
      found = await resolveFile(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      found = null;
    }
    if (!found) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const { file, body } = found;
    const headers = { 'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = policyFor(body.toString('utf8'));
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function chromiumPath() {
  const candidates = [process.env.TAVRO_CHROMIUM, '/usr/lib/chromium/chromium', '/usr/bin/chromium'];
  const found = candidates.find((p) => p && existsSync(p));
  if (!found) throw new Error('no Chromium found (set TAVRO_CHROMIUM)');
  return found;
}

// chromium.launch gives the browser a fresh temporary user-data-dir of its own and removes it
// on close; each test then opens its own context, so storage, clocks and listeners never leak.
export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// The loopback server and the browser a run of pages shares; close() ends both.
export async function startPages() {
  const server = await startServer();
  try {
    const browser = await launchBrowser();
    return {
      server,
      browser,
      close: async () => {
        await browser.close();
        await server.close();
      },
    };
  } catch (e) {
    await server.close();
    throw e;
  }
}

// A wait's limit, only a guard against a page that hangs: a loaded machine takes its time, and
// a wait ends as soon as its condition holds.
export const PATIENCE_MS = 60000;

// Polls from the test side, so it works while the page's own timers are frozen by a fake clock.
export async function until(page, fn, arg, { timeout = PATIENCE_MS, message } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await page.evaluate(fn, arg);
    if (last) return last;
    if (Date.now() > deadline) throw new Error(message || `condition not met in ${timeout} ms: ${fn}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Text as the user reads it: a pictograph the page draws as an image (an element marked
// data-glyph) counts as the character it stands for.
export const shownTexts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => {
  const copy = n.cloneNode(true);
  copy.querySelectorAll('[data-glyph]').forEach((g) => g.replaceWith(g.dataset.glyph));
  return copy.textContent;
}));

// What of the page would show as a box where no emoji font is installed, as on the build root
// and many Linux desktops: every text character in the pictograph planes (U+1F000 on), and
// every drawn pictograph that holds no image.
export const undrawable = (page) => page.evaluate(() => {
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement.closest('script, style')) continue;
    for (const ch of node.data.match(/[\u{1F000}-\u{1FAFF}]/gu) || []) found.push(ch);
  }
  for (const g of document.querySelectorAll('[data-glyph]')) {
    if (!g.querySelector('svg') || g.textContent !== '') found.push(`${g.dataset.glyph} not drawn`);
  }
  return found;
});

/**
 * Opens a page of ui/ with the bridge over a fake transport and a collector of problems (uncaught errors, console
 * errors, policy violations). Options: mock (the mock's config), storage (localStorage values to
 * seed), locale, clock (install a fake clock before load), reducedMotion, viewport.
 */
export async function openPage(env, file, options = {}) {
  const context = await env.browser.newContext({
    locale: options.locale || 'pt-BR',
    viewport: options.viewport || { width: 720, height: 180 },
    reducedMotion: options.reducedMotion || 'no-preference',
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (err) => problems.push(`pageerror: ${err.message}`));
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console: ${msg.text()}`);
  });
  await page.exposeFunction('__reportViolation', (v) => problems.push(`csp: ${v}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__reportViolation(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (options.clock) {
    // Paused, so page time moves only when a test moves it; installed before the mock so a
    // bridge that comes late comes on the page's clock too.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  if (options.storage) {
    await page.addInitScript((items) => {
      for (const [k, v] of Object.entries(items)) window.localStorage.setItem(k, v);
    }, options.storage);
  }
  await page.addInitScript({
    content: `window.__TAVRO_MOCK_CONFIG__ = ${JSON.stringify(options.mock || {})};\n`
      + `window.__TAVRO_MOCK_BRIDGE__ = ${bridgeSource};\n`
      + `window.__TAVRO_MOCK_DRAG_REGION__ = ${dragRegionSource};\n${fakeTransportSource}`,
  });
  await page.goto(`${env.server.origin}/${file}`);
  return {
    page,
    problems,
    emit: (name, payload) => page.evaluate(([n, p]) => window.__TAVRO_MOCK__.emit(n, p), [name, payload]),
    calls: () => page.evaluate(() => window.__TAVRO_MOCK__.calls),
    // Changes a command's answer ({value} or {error}) from the next call on.
    respond: (cmd, answer) => page.evaluate(([c, a]) => window.__TAVRO_MOCK__.respond(c, a), [cmd, answer]),
    // Answers the calls of a command given {held: true} so far.
    release: (cmd, answer) => page.evaluate(([c, a]) => window.__TAVRO_MOCK__.release(c, a), [cmd, answer]),
    close: () => context.close(),
  };
}

/**
 * Hooks for one test file: a server and a browser shared by its tests, and `withPage`, which
 * opens a page, runs the test body and then fails the test on any uncaught error, console error
 * or policy violation the page produced (unless options.allowProblems).
 */
export function pageSuite() {
  const env = {};
  before(async () => {
    Object.assign(env, await startPages());
  });
  after(async () => {
    await env.close?.();
  });
  return async function withPage(file, options, body) {
    const opened = await openPage(env, file, options);
    try {
      await body(opened);
      if (!options.allowProblems) assert.deepEqual(opened.problems, [], 'the page reported problems');
    } finally {
      await opened.close();
    }
  };
}
