// What every screenshot script shares: one server and browser for the whole run, and a shot:
// a page opened like a test's (the shell's bridge over the fake transport), shown in a colour
// scheme, made ready by the script, left to settle and saved as a PNG whose path is printed.
import { openPage, startPages } from './harness.mjs';

// "WIDTHxHEIGHT" as a viewport.
export function viewportOf(size) {
  const [width, height] = size.split('x').map(Number);
  return { width, height };
}

// Opens `file` with openPage's options, then applies `scheme` ("light" or "dark"), runs
// `prepare(opened)`, waits `settle` ms for transitions and saves the PNG at `out`.
async function shoot(env, file, { out, scheme, prepare, settle = 400, ...pageOptions }) {
  const opened = await openPage(env, file, pageOptions);
  try {
    if (scheme) await opened.page.emulateMedia({ colorScheme: scheme });
    if (prepare) await prepare(opened);
    await opened.page.waitForTimeout(settle);
    await opened.page.screenshot({ path: out });
  } finally {
    await opened.close();
  }
  console.log(out);
  return out;
}

// Runs `body(shoot)`, where shoot(file, options) takes one screenshot, and closes the browser
// and the server afterwards whatever happens.
export async function withScreenshots(body) {
  const env = await startPages();
  try {
    return await body((file, options) => shoot(env, file, options));
  } finally {
    await env.close();
  }
}
