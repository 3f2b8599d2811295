// How many times real time the page's Save video runs: a range of the show saved in the browser
// (DEMO_BROWSER=chromium or firefox), timed from the click to the finished file.
//   DEMO_BROWSER=chromium node bench/save_video.mjs [FROM TO]   (default: 20 s from 60 s; the tests' npm driver)
import {launch, removeDir, serve, siteDir, tempDir, browserName} from '../tests/web/harness.mjs';

const from = Number(process.argv[2] ?? 60), to = Number(process.argv[3] ?? 80);
const profile = tempDir('bench-save');
const server = await serve(siteDir);
const browser = await launch(profile);
const deadline = setTimeout(() => { console.error('gave up after 10 minutes'); process.exit(1); }, 600000);
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.demoPage && demoPage.codecsOffered, {timeout: 120000});
  const offered = await page.evaluate(() => demoPage.codecsOffered);
  // Started, then watched: a long save outlasts one call into the page.
  await page.evaluate((f, t) => {
    HTMLAnchorElement.prototype.click = () => {};
    demoPage.saveVideo(f, t);
  }, from, to);
  // (polled from here: Firefox's driver gives one call into the page 180 s at most)
  while (!await page.evaluate(() => !!demoPage.saved || /could not/.test(document.getElementById('status').textContent)))
    await new Promise((resolve) => setTimeout(resolve, 1000));
  const result = await page.evaluate(() => demoPage.saved &&
    {bytes: demoPage.saved.blob.size, seconds: demoPage.saved.seconds, speed: demoPage.saved.speed});
  if (!result) throw new Error('no file was saved');
  console.log(`${browserName}: offers ${offered.join(', ')}; saved ${to - from} s (${from}-${to}) in ${result.seconds.toFixed(1)} s: ` +
              `${result.speed.toFixed(2)}x real time, ${(result.bytes / 1e6).toFixed(2)} MB`);
} finally {
  clearTimeout(deadline);
  await browser.close();
  await server.close();
  removeDir(profile);
}
