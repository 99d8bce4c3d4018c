// Figures of the play page, for docs/figures.md (never asserted): from opening the page on a
// local server to the first choice shown, the time a choice takes to answer, and what the page
// loads. Each figure is the median of several fresh loads in Debian's headless Chromium.
//   MTE_NODE_MODULES=build/tools/web-tests/node_modules node web/tests/page_bench.mjs build/web/page
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import {Serve} from '../serve.mjs';

const [pageDir] = process.argv.slice(2);
const {chromium} = createRequire(path.resolve(process.env.MTE_NODE_MODULES || '.', 'x.js'))('playwright-core');
const kLoads = 5;
const kChoices = 20;

function Median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const server = await Serve(pageDir);
const address = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: process.env.MTE_CHROMIUM || 'chromium',
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const firstChoice = {};
const perChoice = [];
let bytes = 0;
for (const scenario of ['A', 'C', 'E3']) {
  const times = [];
  for (let load = 0; load < kLoads; ++load) {
    const context = await browser.newContext({serviceWorkers: 'block'});
    const page = await context.newPage();
    let loaded = 0;
    page.on('response', async (response) => { try { loaded += (await response.body()).length; } catch (e) { /* a redirect */ } });
    const start = Date.now();
    await page.goto(address + '#scenario=' + scenario);
    await page.waitForSelector('body[data-state="choice"]', {timeout: 120000});
    times.push(Date.now() - start);
    if (scenario === 'A' && load === 0) {
      bytes = loaded;
      for (let i = 0; i < kChoices; ++i) {
        const before = Date.now();
        await page.keyboard.press(i % 3 === 2 ? '2' : 'Enter');
        await page.waitForSelector('body[data-state="choice"], body[data-state="ended"]', {timeout: 60000});
        perChoice.push(Date.now() - before);
        if (await page.$('body[data-state="ended"]')) break;
      }
    }
    await context.close();
  }
  firstChoice[scenario] = Median(times);
}
await browser.close();
server.close();
const sizes = ['play_page.wasm', 'play_page.js', 'play_page.lines.json', 'page.js', 'texts.js', 'index.html', 'page.css']
  .map((file) => [file, fs.statSync(path.join(pageDir, file)).size]);
console.log(`opening the page to the first choice (median of ${kLoads}): ` +
  Object.entries(firstChoice).map(([s, ms]) => `${s} ${ms} ms`).join(', '));
console.log(`a choice answered (median of ${perChoice.length}, scenario A): ${Median(perChoice)} ms; slowest ${Math.max(...perChoice)} ms`);
console.log(`loaded to the first choice of A: ${(bytes / 1e6).toFixed(2)} MB; files: ` +
  sizes.map(([file, size]) => `${file} ${(size / 1e3).toFixed(0)} kB`).join(', '));
