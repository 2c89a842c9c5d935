// No page offers the browser's menu (back, forward, reload) on a right-click: only a text field,
// with its own copy and paste, or selected text opens one. The bridge decides, so every page
// behaves alike.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageSuite } from './support/harness.mjs';
import { baseResponses } from './support/settings-fixtures.mjs';
import { tutorResponses } from './support/tutor-fixtures.mjs';

const withPage = pageSuite();

// Whether a right-click on the first element the selector finds would open a menu.
const opensMenu = (page, selector) => page.$eval(selector, (n) => n.dispatchEvent(new MouseEvent('contextmenu', {
  bubbles: true, cancelable: true, button: 2,
})));

test('a right-click opens a menu only over a text field or a selection, on every page', async () => {
  const pages = [
    ['index.html', {}, [['body', false], ['#status', false]]],
    ['settings.html', baseResponses(), [['body', false], ['.tab', false], ['#hist-search', true], ['#key-input', true]]],
    ['tutor.html', tutorResponses(), [['body', false], ['.lang-card', false], ['#ob-name', true], ['#pl-input', true]]],
  ];
  for (const [file, responses, cases] of pages) {
    await withPage(file, { mock: { responses } }, async ({ page }) => {
      for (const [selector, menu] of cases) assert.equal(await opensMenu(page, selector), menu, `${file} ${selector}`);
      // Selected words keep their copy.
      await page.evaluate(() => {
        const range = document.createRange();
        range.selectNodeContents(document.querySelector('body *'));
        window.getSelection().removeAllRanges();
        window.getSelection().addRange(range);
      });
      if (await page.evaluate(() => String(window.getSelection()) !== '')) assert.equal(await opensMenu(page, 'body'), true, file);
    });
  }
});
