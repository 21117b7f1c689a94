// Pictures of the page's control bar for the README: the show paused in part two with the bar
// up, at a desktop's size and a phone's. Needs a built page (scripts/build-web.sh).
//
//   node tools/pictures/page_controls.mjs [SITE_DIR]     (default: build-web/site)
// writes docs/pictures/page-controls-desktop.png and page-controls-phone.png.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, serveSite } from '../../tests/web/static_site.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const { server, index } = await serveSite(process.argv[2] || join(root, 'build-web/site'));
const browser = await launchChromium();
const sizes = {
  desktop: { viewport: { width: 1280, height: 800 } },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true,
           hasTouch: true },
};
try {
  for (const [name, pageOptions] of Object.entries(sizes)) {
    const page = await browser.newPage(pageOptions);
    await page.goto(`${index}?autostart&seed=1996&keys=enter&t=part2`);
    await page.waitForFunction(() => window.ntcarn.controls && window.ntcarn.controls.end > 0 &&
                                      !document.getElementById('controls').hidden,
                               null, { timeout: 120000, polling: 100 });
    // A moment into part two, paused, with the status line on.
    await page.evaluate(() => Module._ntcarn_web_move(window.ntcarn.controls.scenes[2].frame + 640));
    await page.waitForFunction(() => window.ntcarn.controls.pending === null, null,
                               { timeout: 30000, polling: 50 });
    await page.keyboard.press('Space');
    await page.keyboard.press('i');
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(root, `docs/pictures/page-controls-${name}.png`) });
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
