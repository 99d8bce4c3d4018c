// The play page as a learner meets it: Debian's Chromium, headless, driven by playwright-core,
// against the page served by a static server of this test's own on 127.0.0.1. Also the page's
// build of the play under node, along the same paths as scripts/play's tests: the same outcome and
// the same schedule string from each.
//   node page_test.mjs <page folder> <play_node.js> <play_paths.txt>
// MTE_NODE_MODULES names the folder that holds playwright-core; MTE_CHROMIUM the browser (else
// chromium on PATH); MTE_PAGE_SCREENSHOTS a folder for the pictures of the page at two widths.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {Serve} from '../serve.mjs';

const [pageDir, playNode, pathsFile] = process.argv.slice(2);
if (!pageDir || !playNode || !pathsFile) {
  console.error('usage: node page_test.mjs <page folder> <play_node.js> <play_paths.txt>');
  process.exit(2);
}
const modules = process.env.MTE_NODE_MODULES;
if (!modules || !fs.existsSync(path.join(modules, 'playwright-core'))) {
  console.error(`playwright-core is not in MTE_NODE_MODULES (${modules || 'unset'}): scripts/test web installs it`);
  process.exit(1);
}
const {chromium} = createRequire(path.resolve(modules, 'x.js'))('playwright-core');

function FindChromium() {
  if (process.env.MTE_CHROMIUM) return process.env.MTE_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  console.error('chromium is not on PATH: scripts/test web installs Debian\'s chromium (or set MTE_CHROMIUM)');
  process.exit(1);
}

const scenarios = fs.readFileSync(path.join(pageDir, 'play_scenarios.txt'), 'utf8').split('\n')
  .filter((line) => line.trim() && !line.startsWith('#')).map((line) => line.split('|'))
  .map(([name, outcomes]) => ({name, table: outcomes === 'table'}));
const paths = fs.readFileSync(pathsFile, 'utf8').split('\n').filter((line) => line.trim() && !line.startsWith('#'))
  .map((line) => {
    const [scenario, played, place, schedule, outcomes] = line.split('|');
    return {scenario, played, place, schedule, outcomes: Number(outcomes)};
  });

// A wait on the page gives up after this long, saying what it saw.
const kWait = 60000;

// ---- the play under node ----

// Runs the node build of the play with `commands` on its stdin; its screens.
function PlayUnderNode(scenario, commands, schedule) {
  const env = {...process.env, MTE_PLAY_FORMAT: 'json'};
  const args = schedule !== null ? ['--schedule', schedule, scenario] : [scenario];
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [playNode, ...args], {env});
    let out = '';
    child.stdout.on('data', (data) => { out += data; });
    child.stderr.on('data', () => {});
    child.on('error', reject);
    child.on('close', (status) => resolve({status, screens: out.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l))}));
    child.stdin.end(commands.map((c) => c + '\n').join('') + 'q\n');
  });
}

function Commands(played) {
  return played.startsWith('schedule=') ? [] : played.split(' ').map((c) => (c === '.' ? '' : c));
}

function Expect(condition, what) {
  if (!condition) throw new Error(what);
}

// "A2, row 2 of A's table" is at A2; "outcome 1 of 2" at outcome 1.
function At(place, label) {
  return place === label || place.startsWith(label + ',') || place.startsWith(label + ' of ');
}

// ---- the page ----

let browser;
let address;

async function NewPage(width = 1280, height = 900, serviceWorkers = 'block', locale = 'en-US') {
  const context = await browser.newContext({viewport: {width, height}, serviceWorkers, locale});
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') page.errors.push(message.text()); });
  return page;
}

async function Settled(page, state) {
  try {
    await page.waitForSelector(`body[data-state="${state}"]`, {timeout: kWait});
  } catch (error) {
    const seen = await page.evaluate(() => `state ${document.body.dataset.state}; status: ${document.getElementById('status').textContent}; ` +
      `refusal: ${document.getElementById('refusal').textContent}; play: ${document.getElementById('play').innerText.slice(0, 600)}`);
    throw new Error(`the page never came to "${state}" in ${kWait / 1000} s; it shows: ${seen}; errors: ${page.errors.join(' | ')}`);
  }
}

async function Open(page, hash) {
  await page.goto(address + hash);
}

// Presses keys as a learner would ("." is Enter), each once the page waits for it.
async function Keys(page, commands) {
  for (const command of commands) {
    await Settled(page, 'choice');
    await page.keyboard.press(command === '' ? 'Enter' : command);
  }
}

async function EndOf(page) {
  await Settled(page, 'ended');
  return {
    outcome: await page.textContent('#outcome'),
    schedule: await page.textContent('#schedule-line'),
    url: page.url(),
  };
}

const cases = [
  ['each path ends at the same outcome and schedule on the page as under node, and as in scripts/play\'s tests', async () => {
    for (const entry of paths) {
      const schedule = entry.played.startsWith('schedule=') ? entry.played.slice('schedule='.length) : null;
      const node = await PlayUnderNode(entry.scenario, Commands(entry.played), schedule);
      const end = node.screens.filter((s) => s.ended).pop();
      Expect(end, `${entry.scenario} [${entry.played}] under node: no end screen (status ${node.status})`);
      Expect(At(end.place, entry.place) && end.schedule === entry.schedule && end.outcomes.length === entry.outcomes,
        `${entry.scenario} [${entry.played}] under node ended at ${end.place} of ${end.outcomes.length} '${end.schedule}', ` +
        `not ${entry.place} of ${entry.outcomes} '${entry.schedule}'`);
      const page = await NewPage();
      await Open(page, '#scenario=' + entry.scenario + (schedule !== null ? '&schedule=' + encodeURIComponent(schedule) : ''));
      await Keys(page, Commands(entry.played).filter((c) => c !== 'e'));
      if (Commands(entry.played).includes('e')) { await Settled(page, 'choice'); await page.keyboard.press('e'); }
      const shown = await EndOf(page);
      Expect(At(shown.outcome.slice(shown.outcome.indexOf(' = ') + 3), entry.place),
        `${entry.scenario} [${entry.played}] on the page: "${shown.outcome}", not ${entry.place}`);
      Expect(shown.schedule.startsWith(`Schedule: '${entry.schedule}' (`),
        `${entry.scenario} [${entry.played}] on the page: "${shown.schedule}", not '${entry.schedule}'`);
      // The same outcomes, row for row, as the play under node names them.
      const rows = await page.$$eval('#outcomes li', (items) => items.map((item) => item.querySelector('b').textContent +
        item.querySelector('span').textContent));
      const expected = end.outcomes.map((row) => row.label + ': ' + row.outcome);
      Expect(rows.length === expected.length && rows.every((row, i) => row === expected[i]),
        `${entry.scenario}: the page lists ${rows.length} outcomes, not the ${expected.length} of the play under node` +
        (rows.find((row, i) => row !== expected[i]) ? `; first apart: "${rows.find((row, i) => row !== expected[i])}"` : ''));
      Expect(page.errors.length === 0, `page errors: ${page.errors.join(' | ')}`);
      await page.context().close();
    }
  }],
  ['a tallied report of 9 by keys alone meets the first goal, and its lesson says why', async () => {
    const page = await NewPage();
    await Open(page, '#scenario=A');
    await Keys(page, ['', '', '2', '', '', '1']);
    await Settled(page, 'choice');
    // The report of 9 sits in the UI's queue: the window's counts have not moved.
    Expect((await page.textContent('#equal-count')) === '0' && (await page.textContent('#unequal-count')) === '0',
      'the window counted a report before the UI tallied it');
    Expect(!(await page.textContent('#goal-list li:first-child')).includes('done'), 'the first goal is marked done before the 9 is tallied');
    await page.keyboard.press('e');
    const end = await EndOf(page);
    Expect(end.outcome.includes('= A2, row 2 of A\'s table, which needs 1 preemption at the fewest'), `outcome: ${end.outcome}`);
    Expect((await page.textContent('#unequal-count')) === '1' && (await page.textContent('#equal-count')) === '1',
      'the window\'s counts are not the tallies of A2 (1 and 1)');
    Expect((await page.textContent('#goal-list li:first-child')).includes('done'), 'the first goal is not marked done');
    Expect((await page.textContent('#lesson')).includes('That is a race.'), 'no lesson after the goal');
    Expect(end.url.endsWith('#scenario=A&schedule=2%3A2%2C5%3A1'), `the address does not hold the run: ${end.url}`);
    // Each count in its own place: A1 tallies two equal reports and no unequal one.
    await page.keyboard.press('r');
    await Settled(page, 'choice');
    await page.keyboard.press('e');
    const first = await EndOf(page);
    Expect(first.outcome.includes('= A1,'), `the default run: ${first.outcome}`);
    const counts = [await page.textContent('#equal-count'), await page.textContent('#unequal-count')];
    Expect(counts[0] === '2' && counts[1] === '0', `A1's window counts ${counts[0]} equal and ${counts[1]} unequal, not 2 and 0`);
  }],
  ['a cold learner asks the way at each choice, keys only, and has a tallied 9 within a minute', async () => {
    const page = await NewPage();
    const opened = Date.now();
    await Open(page, '');
    await Settled(page, 'choice');
    const tried = await page.textContent('#try');
    Expect(!(await page.isHidden('#try')) && tried.includes('report 9'), `the first choice of A says no goal to try: "${tried}"`);
    const asked = [];
    for (let turn = 0; turn < 80; turn++) {
      const state = await page.evaluate(() => document.body.dataset.state);
      if (state === 'ended') break;
      await Settled(page, 'choice');
      await page.keyboard.press('h');
      const way = await page.textContent('#way');
      const key = /\(key (\d)/.exec(way);
      Expect(key, `the way at choice ${turn} names no thread: "${way}"`);
      const guided = await page.$$eval('.option.guided', (buttons) => buttons.map((b) => b.dataset.thread));
      Expect(guided.length === 1 && guided[0] === key[1], `the way names thread ${key[1]}, the buttons mark ${guided}`);
      asked.push(key[1]);
      await page.keyboard.press(key[1]);
      await page.waitForFunction(() => document.body.dataset.state !== 'busy', null, {timeout: kWait});
    }
    const end = await EndOf(page);
    const seconds = (Date.now() - opened) / 1000;
    Expect((await page.textContent('#goal-list li:first-child')).includes('done'),
      `asking the way ${asked.length} times ended at ${end.outcome}, and the first goal is not done`);
    console.log(`  a tallied 9 by asking the way: ${asked.length} choices, ${seconds.toFixed(1)} s after the page was opened`);
    // Asked once more at the end, the way says to start again for the next goal.
    await page.keyboard.press('h');
    Expect((await page.textContent('#way')).includes('start again'), `at the end the way says: ${await page.textContent('#way')}`);
    // Off the way, it says where the run left it.
    await page.keyboard.press('r');
    await Keys(page, ['1']);
    await Settled(page, 'choice');
    await page.keyboard.press('h');
    const off = await page.textContent('#way');
    Expect(/left the way .* at choice 0: step back \(u\) to choice 0/.test(off), `off the way it says: "${off}"`);
  }],
  ['a phone: nothing past the right edge, the first choice on the first screen, then the choice, the counter and the window in view together', async () => {
    for (const [width, height] of [[360, 740], [390, 844]]) {
      const page = await NewPage(width, height);
      await Open(page, '');
      await Settled(page, 'choice');
      const measured = () => page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const wide = [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > innerWidth + 1)
          .map((e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className ? '.' + e.className : ''));
        const shownGoals = [...document.querySelectorAll('#goal-list li')].filter((li) => li.offsetParent !== null).length;
        return {width: document.documentElement.scrollWidth, wide, option: box('options').top + scrollY,
          counter: box('variables').top + scrollY, threads: box('threads').top + scrollY,
          windowEnd: box('window').bottom + scrollY, shownGoals};
      });
      const first = await measured();
      const at = `at ${width} x ${height}`;
      Expect(first.width <= width, `${at} the page is ${first.width} px wide: ${first.wide.slice(0, 5).join(', ')}`);
      Expect(first.option < height, `${at} the first choice starts ${Math.round(first.option)} px down, below the first screen`);
      Expect(first.counter < first.threads, `${at} the counter comes after the threads' cards, out of sight of the choice`);
      Expect(first.shownGoals === 5, `${at} before play starts ${first.shownGoals} goals show, not all 5`);
      // Once play starts the goals fold to the one being played, and the choice, the counter and
      // the window fit on one screen.
      await Keys(page, ['']);
      await Settled(page, 'choice');
      const playing = await measured();
      Expect(playing.shownGoals === 1, `${at} once play starts ${playing.shownGoals} goals still show`);
      Expect(playing.windowEnd - playing.option <= height,
        `${at} the choice (from ${Math.round(playing.option)} px) and the window (to ${Math.round(playing.windowEnd)} px) do not fit on one screen`);
      console.log(`  ${at}: the first choice ${Math.round(first.option)} px down; playing, the choice to the window ${Math.round(playing.windowEnd - playing.option)} px`);
      await page.click('#goals-toggle');
      Expect((await measured()).shownGoals === 5, `${at} "All goals" does not show every goal again`);
      // The longest names: the whole program's steps and sources, at its end.
      await Open(page, '#scenario=E6&schedule=');
      await Settled(page, 'ended');
      const end = await measured();
      Expect(end.width <= width, `${at} E6's end is ${end.width} px wide: ${end.wide.slice(0, 5).join(', ')}`);
      await page.context().close();
    }
  }],
  ['in Japanese for a browser that reads it first, in English by the switch, and the address keeps the choice', async () => {
    const japanese = /[\u3040-\u30ff\u4e00-\u9fff]/;
    const page = await NewPage(1280, 900, 'block', 'ja-JP');
    await Open(page, '#scenario=A');
    await Settled(page, 'choice');
    const shown = () => page.evaluate(() => ({
      title: document.querySelector('h1').textContent, goal: document.querySelector('#goal-list li a').textContent,
      tried: document.getElementById('try').textContent, guide: document.getElementById('guide').textContent,
      sentence: document.querySelector('#legend [data-word="preemption"]').title, lang: document.documentElement.lang,
      images: document.querySelectorAll('img').length}));
    let texts = await shown();
    for (const part of ['title', 'goal', 'tried', 'guide', 'sentence'])
      Expect(japanese.test(texts[part]), `a browser in Japanese gets its ${part} in English: "${texts[part]}"`);
    Expect(texts.lang === 'ja' && !page.url().includes('lang='), `lang ${texts.lang}, address ${page.url()}`);
    await page.keyboard.press('h');
    Expect(japanese.test(await page.textContent('#way')), `the way is not in Japanese: ${await page.textContent('#way')}`);
    // The switch: English, kept by the address through a reload.
    await page.click('#lang');
    texts = await shown();
    Expect(texts.title === 'Be the scheduler' && !japanese.test(texts.goal) && page.url().includes('lang=en'),
      `after the switch: "${texts.title}", "${texts.goal}", ${page.url()}`);
    await page.reload();
    await Settled(page, 'choice');
    Expect((await shown()).title === 'Be the scheduler', 'a reload of an address with lang=en is not in English');
    await page.context().close();
    // An English browser: Japanese by the address; a language the page lacks, or markup, is ignored.
    const english = await NewPage();
    await Open(english, '#scenario=A&lang=ja');
    await Settled(english, 'choice');
    Expect(japanese.test((await english.textContent('h1'))), 'lang=ja in the address does not give Japanese');
    await Open(english, '#scenario=B&lang=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E');
    await Settled(english, 'choice');
    texts = await english.evaluate(() => ({lang: document.documentElement.lang, images: document.querySelectorAll('img').length}));
    Expect(texts.lang === 'ja' && texts.images === 0, `a lang= of markup: lang ${texts.lang}, ${texts.images} images`);
    Expect(english.errors.length === 0, `page errors: ${english.errors.join(' | ')}`);
    await english.context().close();
  }],
  ['manners: the focus stays with the choices, the buttons stay at the end, r on a refusal, the list gives keys back', async () => {
    const page = await NewPage();
    await Open(page, '#scenario=A');
    await Keys(page, ['']);
    await Settled(page, 'choice');
    Expect(await page.evaluate(() => !!document.activeElement.closest('#options .goes-on')),
      'after a choice the focus is not on the thread that goes on: ' + await page.evaluate(() => document.activeElement.outerHTML.slice(0, 80)));
    // Enter on the focused button runs that thread, as Enter anywhere would.
    await page.keyboard.press('Enter');
    await Settled(page, 'choice');
    Expect((await page.textContent('#choose-heading')).startsWith('Choice 2;'), 'Enter on the focused button did not run it');
    await page.keyboard.press('e');
    await Settled(page, 'ended');
    Expect(await page.isVisible('#back') && await page.isVisible('#restart'), 'Step back or Start again is gone at the end');
    Expect(await page.isDisabled('#to-end'), 'Run to the end is offered at the end');
    await page.click('#back');
    await Settled(page, 'choice');
    // A key with the scenario list focused goes to the game.
    await page.focus('#scenario');
    await page.keyboard.press('7');
    await Settled(page, 'choice');
    Expect(/^thread 7 cannot run here/.test(await page.textContent('#message')), 'a digit with the list focused did not reach the game');
    await page.selectOption('#scenario', 'B');
    await page.waitForFunction(() => document.getElementById('title').textContent.startsWith('B.'), null, {timeout: kWait});
    await Settled(page, 'choice');
    Expect(await page.evaluate(() => document.activeElement.id !== 'scenario'), 'the scenario list keeps the keys after a scenario was chosen');
    // r on a refused address starts again, as the footer says.
    await Open(page, '#scenario=A&schedule=2-2');
    await Settled(page, 'refused');
    await page.keyboard.press('r');
    await Settled(page, 'choice');
    Expect((await page.textContent('#choose-heading')).startsWith('Choice 0;') && page.url().endsWith('#scenario=A'),
      `r on a refusal did not start A again: ${page.url()}`);
    Expect(page.errors.length === 0, `page errors: ${page.errors.join(' | ')}`);
    await page.context().close();
  }],
  ['a goal is met by the learner\'s own play: a shared link replays and says so; the goals start over', async () => {
    const page = await NewPage();
    await Open(page, '#scenario=A&schedule=' + encodeURIComponent('2:2,5:1'));
    await Settled(page, 'ended');
    Expect(!(await page.textContent('#goal-list li:first-child')).includes('done'), 'a shared link met the first goal');
    Expect(await page.isVisible('#replayed'), 'the end of a replayed run does not say it was replayed');
    // Stepped back and played on by the learner, the same run is the learner's own.
    await page.keyboard.press('u');
    await Settled(page, 'choice');
    await page.keyboard.press('e');
    await Settled(page, 'ended');
    Expect(!(await page.isVisible('#replayed')), 'a run the learner played on is still called replayed');
    Expect((await page.textContent('#goal-list li:first-child')).includes('done'), 'the learner\'s own report of 9 did not meet the first goal');
    await page.click('#goals-over');
    Expect(!(await page.textContent('#goal-list li:first-child')).includes('done'), 'Start the goals over left the first goal met');
    await page.reload();
    await Settled(page, 'ended');
    Expect(!(await page.textContent('#goal-list li:first-child')).includes('done'), 'the goals met came back after a reload');
    Expect(page.errors.length === 0, `page errors: ${page.errors.join(' | ')}`);
    await page.context().close();
  }],
  ['every word of the play is explained where it shows, with the sentence the terminal\'s ? prints', async () => {
    const node = await PlayUnderNode('A', [], null);
    const words = new Map((node.screens.find((s) => s.words) || {words: []}).words.map((w) => [w.id, w]));
    Expect(words.size >= 6, `the play names ${words.size} words`);
    const page = await NewPage();
    await Open(page, '#scenario=A');
    await Settled(page, 'choice');
    const check = async (where, id) => {
      const title = await page.getAttribute(`${where} [data-word="${id}"]`, 'title').catch(() => null);
      Expect(title === words.get(id).sentence, `"${words.get(id).word}" in ${where} is not explained with the play's sentence: ${title}`);
    };
    await check('#legend', 'goes-on');
    await check('#legend', 'preemption');
    await check('#choose-heading', 'schedule');
    await check('#variables', 'skip');
    // Focused, a word shows its sentence; and so does a tap.
    await page.focus('#legend [data-word="preemption"]');
    Expect((await page.textContent('#word')) === 'a preemption: ' + words.get('preemption').sentence && await page.isVisible('#word'),
      `a focused word does not show its sentence: ${await page.textContent('#word')}`);
    await page.keyboard.press('e');
    await Settled(page, 'ended');
    await check('#outcomes', 'row');
    await check('#outcomes', 'tag');
    await page.click('#outcomes [data-word="tag"]');
    Expect((await page.textContent('#word')) === 'tag: ' + words.get('tag').sentence, `a tapped word does not show its sentence: ${await page.textContent('#word')}`);
    Expect(page.errors.length === 0, `page errors: ${page.errors.join(' | ')}`);
    await page.context().close();
  }],
  ['a step back from the end lands on the last choice, with the same options as before', async () => {
    const page = await NewPage();
    await Open(page, '#scenario=A&schedule=' + encodeURIComponent('2:2,5:1'));
    await EndOf(page);
    const options = () => page.$$eval('#options .option', (buttons) => buttons.map((b) => b.textContent + '|' + b.className));
    // The Step back button, as a phone has it: the last of the run's 14 choices (0 to 13).
    await page.click('#back');
    await Settled(page, 'choice');
    const heading = await page.textContent('#choose-heading');
    Expect(heading === 'Choice 13; the schedule so far: \'2:2,5:1\'. Who runs next?', `after a step back: ${heading}`);
    const last = await options();
    // The run's own way on (the default, which it took there) comes to the same end, and back
    // again to the same choice with the same options.
    await page.keyboard.press('e');
    await EndOf(page);
    await page.keyboard.press('u');
    await Settled(page, 'choice');
    Expect((await page.textContent('#choose-heading')) === heading, `a second step back: ${await page.textContent('#choose-heading')}`);
    Expect(JSON.stringify(await options()) === JSON.stringify(last), `the options changed: ${JSON.stringify(last)} then ${JSON.stringify(await options())}`);
    await page.keyboard.press('u');
    await Settled(page, 'choice');
    const before = await page.textContent('#choose-heading');
    Expect(before.startsWith('Choice 12;'), `a step back from choice 13: ${before}`);
    // A thread that cannot run here: the play says so, and the choice stays.
    await page.keyboard.press('7');
    await Settled(page, 'choice');
    const refused = await page.textContent('#message');
    Expect(/^thread 7 cannot run here; threads that can: \d( \d)*$/.test(refused), `the key 7: "${refused}"`);
    Expect((await page.textContent('#choose-heading')) === before, 'a refused key moved the play');
    await page.click('#restart');
    await Settled(page, 'choice');
    Expect((await page.textContent('#choose-heading')).startsWith('Choice 0; the schedule so far: \'\''), 'start again is not at choice 0');
  }],
  ['each thread that can run gets a button, marked as the play marks it: goes on, or a preemption', async () => {
    const keys = ['', '', '2', '', '', '1'];
    const node = await PlayUnderNode('A', keys, null);
    const marks = (options) => options.map((o) => o.thread + (o.goesOn ? ' goes-on' : '') + (o.preemption ? ' preempts' : '')).join(', ');
    const page = await NewPage();
    await Open(page, '#scenario=A');
    for (let i = 0; i <= keys.length; i++) {
      await Settled(page, 'choice');
      const shown = await page.$$eval('#options .option', (buttons) => buttons.map((b) =>
        b.dataset.thread + (b.classList.contains('goes-on') ? ' goes-on' : '') + (b.classList.contains('preempts') ? ' preempts' : '')).join(', '));
      const expected = marks(node.screens[i].options);
      Expect(shown === expected, `at choice ${node.screens[i].choice} the page's buttons are [${shown}], the play's options [${expected}]`);
      if (i < keys.length) await page.keyboard.press(keys[i] === '' ? 'Enter' : keys[i]);
    }
    // Among them a preemption and a choice where the thread that ran cannot go on.
    const all = node.screens.slice(0, keys.length + 1).map((screen) => marks(screen.options)).join(' | ');
    Expect(all.includes('preempts') && node.screens.some((screen) => !screen.options.some((o) => o.preemption)), `the choices: ${all}`);
    await page.context().close();
  }],
  ['every outcome of A, once reached, is listed as reached, with the fewest preemptions of each', async () => {
    const page = await NewPage();
    for (const schedule of ['', '2:2,5:1', '5:2', '2:2,5:1,10:2']) {
      await Open(page, '#scenario=A&schedule=' + encodeURIComponent(schedule));
      await page.reload();
      await EndOf(page);
    }
    const rows = await page.$$eval('#outcomes li', (items) => items.map((item) => item.textContent));
    Expect(rows.length === 4, `A lists ${rows.length} outcomes`);
    const fewest = ['(0 preemptions)', '(1 preemption)', '(1 preemption)', '(2 preemptions)'];
    rows.forEach((row, i) => {
      Expect(row.startsWith(`A${i + 1}: `) && row.includes(fewest[i]) && row.includes('reached') && !row.includes('not reached'),
        `row ${i + 1}: ${row}`);
    });
    Expect((await page.textContent('#outcomes-heading')).includes('not reached yet: 0'), 'some outcome is still not reached');
    // Replayed from addresses, they met no goal; a run of the learner's own does.
    Expect(!(await page.textContent('#goal-list li:nth-child(2)')).includes('done'), 'replayed runs met the second goal');
    await page.keyboard.press('r');
    await Settled(page, 'choice');
    await page.keyboard.press('e');
    await EndOf(page);
    Expect((await page.textContent('#goal-list li:nth-child(2)')).includes('done'), 'the second goal is not marked done');
  }],
  ['in B the other worker is seen waiting at the mutex', async () => {
    const page = await NewPage();
    await Open(page, '#scenario=B');
    // The decrement worker takes the mutex; the increment worker comes to it, and waits.
    await Keys(page, ['', '', '2', '', '', '', '', '', '1', '', '', '']);
    await Settled(page, 'choice');
    const steps = await page.$$eval('#steps li', (items) => items.map((item) => item.textContent));
    Expect(steps.some((step) => step.startsWith('increment worker: waits for the mutex, held by the decrement worker')),
      `B's steps: ${steps.join(' / ')}`);
    Expect(!steps.some((step) => /report (9|11)/.test(step)), 'a report other than 10 in B');
    Expect((await page.textContent('#goal-list li:nth-child(3)')).includes('done'), 'the third goal is not marked done');
  }],
  ['each thread shows its source with the line it runs next marked', async () => {
    const page = await NewPage();
    await Open(page, '#scenario=A');
    await Keys(page, ['', '']);
    await Settled(page, 'choice');
    const threads = await page.$$eval('#threads .thread', (columns) => columns.map((c) => ({
      name: c.querySelector('h4').textContent, file: c.querySelector('.file')?.textContent || '',
      next: c.querySelector('.line.next')?.textContent || ''})));
    const increment = threads.find((t) => t.name.includes('increment worker'));
    Expect(increment && /^race\/worker_thread\.cpp:\d+$/.test(increment.file), `the increment worker's source: ${JSON.stringify(increment)}`);
    Expect(/SharedLoad|stop/.test(increment.next), `the marked line does not read the stop flag: ${increment.next}`);
    Expect((await page.textContent('#window')).includes('ｶｳﾝﾀ == 10') && (await page.textContent('#guard-button')) === '排他制御 OFF',
      'the window\'s Japanese texts are not shown as the program has them');
  }],
  ['each step of the program is named by the line that makes it', async () => {
    // What a step does, and what its line of race/ must say.
    const kinds = [
      [/reads g_guarded/, /SharedLoad\(g_guarded\)/],
      [/reads g_counter/, /SharedLoad\(g_counter\)/],
      [/^InterlockedIncrement\(g_counter\)/, /InterlockedIncrement\(&g_counter\)/],
      [/^InterlockedDecrement\(g_counter\)/, /InterlockedDecrement\(&g_counter\)/],
      [/^posts report/, /PostMessageA\(/],
      [/^reads its stop flag/, /SharedLoad\(stopRequested\)/],
      [/^starts the (increment|decrement) worker/, /_beginthreadex\(/],
    ];
    const page = await NewPage();
    await Open(page, '#scenario=A&schedule=' + encodeURIComponent('2:2,5:1'));
    await EndOf(page);
    const steps = await page.$$eval('#steps li', (items) => items.map((item) => ({
      text: item.querySelector('.text').textContent, where: item.querySelector('.where')?.textContent || ''})));
    let checked = 0;
    for (const step of steps) {
      const at = /\[(race\/[^:\]]+):(\d+)\]/.exec(step.where);
      const kind = kinds.find(([does]) => does.test(step.text));
      if (!at || !kind) continue;
      const line = fs.readFileSync(path.join(pageDir, 'src', at[1]), 'utf8').split('\n')[Number(at[2]) - 1] || '';
      Expect(kind[1].test(line), `"${step.text}" is named by ${at[1]}:${at[2]}, which says: ${line.trim()}`);
      checked++;
    }
    Expect(checked >= 10, `only ${checked} steps of race/ were named by their line`);
  }],
  ['each step is named by the line the terminal names, in the same order (tests/explore/step_lines.txt)', async () => {
    const file = path.join(path.dirname(pathsFile), 'step_lines.txt');
    const blocks = fs.readFileSync(file, 'utf8').split(/^== /m).slice(1).map((block) => {
      const [head, ...steps] = block.split('\n').filter((line) => line.trim());
      const [scenario, schedule] = head.split('|');
      return {scenario, schedule, steps};
    });
    Expect(blocks.length >= 2, `${file} holds ${blocks.length} runs`);
    for (const block of blocks) {
      const page = await NewPage();
      await Open(page, '#scenario=' + block.scenario + '&schedule=' + encodeURIComponent(block.schedule));
      await Settled(page, 'ended');
      const named = await page.$$eval('#steps li', (items) => items.filter((li) => li.querySelector('.where')).map((li) =>
        li.querySelector('.who').textContent + li.querySelector('.text').textContent + ' ' + li.querySelector('.where').textContent.trim()));
      const apart = block.steps.findIndex((step, i) => named[i] !== step);
      Expect(named.length === block.steps.length && apart < 0, `${block.scenario} '${block.schedule}': ` +
        (apart >= 0 ? `step ${apart + 1} is "${named[apart]}" on the page, "${block.steps[apart]}" in the terminal`
          : `${named.length} steps named on the page, ${block.steps.length} in the terminal`));
      await page.context().close();
    }
  }],
  ['a bad address is refused with the reason, never a blank page', async () => {
    const refusals = [
      ['#scenario=Z', 'error: no scenario \'Z\'; there are:'],
      ['#scenario=A&schedule=2-2', 'error: the schedule \'2-2\' is refused: \'2-2\' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1'],
      ['#scenario=A&schedule=2:2,2:1', 'error: the schedule \'2:2,2:1\' is refused: the schedule names choice 2 twice (\'2:2\' and \'2:1\'), but a choice runs one thread'],
      ['#scenario=A&schedule=99:1', 'error: the schedule \'99:1\' is refused: the schedule names choice 99, but this replay ends after'],
      ['#scenario=B&schedule=0:5', 'error: the schedule \'0:5\' is refused: choice 0 names thread 5, which cannot run there; threads that can: 0 1'],
      ['#scenario=A&schedule=%3Cimg%20src%3Dx%3E', 'error: the schedule \'<img src=x>\' is refused: \'<img src=x>\' is not a schedule'],
      // A choice far past any replay's end: refused, with nothing made room for it.
      ['#scenario=A&schedule=999999999%3A1', 'error: the schedule \'999999999:1\' is refused: the schedule names choice 999999999, but this replay ends after 11 choices (0 to 10)'],
    ];
    for (const [hash, reason] of refusals) {
      const page = await NewPage();
      await Open(page, hash);
      await Settled(page, 'refused');
      const text = await page.textContent('#refusal');
      Expect(text.startsWith(reason), `${hash}: refused with "${text}", not "${reason}"`);
      Expect(await page.$('img') === null, `${hash}: the address's text became part of the page`);
      await page.context().close();
    }
  }],
  ['the page keeps working offline once loaded', async () => {
    const page = await NewPage(1280, 900, 'allow');
    await Open(page, '#scenario=A');
    await Settled(page, 'choice');
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, {timeout: kWait});
    await page.context().setOffline(true);
    await page.selectOption('#scenario', 'B');
    await Settled(page, 'choice');
    Expect((await page.textContent('#title')).startsWith('B.'), 'the page did not start B offline');
    // Loaded again offline, from what the service worker kept, with a scenario whose sources
    // were never shown online: its cards show their code.
    await Open(page, '#scenario=E6');
    await page.reload();
    await Settled(page, 'choice');
    Expect((await page.textContent('#title')).startsWith('E6.'), 'the page did not load E6 offline');
    await page.waitForFunction(() => document.querySelectorAll('#threads pre.source').length >= 2, null, {timeout: kWait})
      .catch(() => {});
    const cards = await page.$$eval('#threads .thread', (items) => items.map((item) => ({
      code: !!item.querySelector('pre.source'), missing: !!item.querySelector('.missing'), text: item.textContent.slice(0, 60)})));
    Expect(cards.filter((card) => card.code).length >= 2 && cards.every((card) => !card.missing),
      `offline, E6's cards show no code: ${JSON.stringify(cards)}`);
    await page.context().setOffline(false);
  }],
];

// A PNG's width and height, from its header.
// A PNG's pixels as RGBA bytes (8 bits a channel, not interlaced: what Chromium writes).
function PngPixels(file) {
  const bytes = fs.readFileSync(file);
  const width = bytes.readUInt32BE(16), height = bytes.readUInt32BE(20), type = bytes[25];
  const channels = {2: 3, 6: 4}[type];
  Expect(bytes[24] === 8 && channels && bytes[28] === 0, `${file} is not an 8-bit RGB or RGBA PNG`);
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at), kind = bytes.toString('latin1', at + 4, at + 8);
    if (kind === 'IDAT') chunks.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const guess = left + up - corner;
      const paeth = Math.abs(guess - left) <= Math.abs(guess - up) && Math.abs(guess - left) <= Math.abs(guess - corner)
        ? left : Math.abs(guess - up) <= Math.abs(guess - corner) ? up : corner;
      const add = [0, left, up, (left + up) >> 1, paeth][filter];
      rows[y * stride + x] = (value + add) & 0xff;
    }
  }
  const data = Buffer.alloc(width * height * 4, 0xff);
  for (let i = 0; i < width * height; i++) rows.copy(data, i * 4, i * channels, i * channels + 3);
  return {width, height, data};
}

// The share of pixels that differ between two pictures of one size, by more than rounding.
function PixelsApart(a, b) {
  let apart = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (Math.abs(a.data[i] - b.data[i]) + Math.abs(a.data[i + 1] - b.data[i + 1]) + Math.abs(a.data[i + 2] - b.data[i + 2]) > 48) apart++;
  }
  return apart / (a.width * a.height);
}

async function Pictures(folder) {
  fs.mkdirSync(folder, {recursive: true});
  const docs = path.join(path.dirname(pathsFile), '..', '..', 'docs');
  for (const [name, width, height] of [['page-desktop', 1280, 1000], ['page-phone', 390, 844]]) {
    const page = await NewPage(width, height);
    await Open(page, '#scenario=A');
    await Keys(page, ['', '', '2', '', '']);
    await Settled(page, 'choice');
    await page.$eval('#play', (play) => play.scrollIntoView());
    const drawn = path.join(folder, name + '.png');
    await page.screenshot({path: drawn, fullPage: false});
    await page.context().close();
    const committed = path.join(docs, name + '.png');
    if (process.env.MTE_DRAW_PAGE) {
      fs.copyFileSync(drawn, committed);
      console.log(`drew ${committed}`);
    } else {
      Expect(fs.existsSync(committed), `${committed} is missing: MTE_DRAW_PAGE=1 ctest --preset web -R web.page draws it`);
      // The same picture but for a little of a font's rendering: a change of the page's layout or
      // words moves far more than this.
      const [was, now] = [PngPixels(committed), PngPixels(drawn)];
      Expect(was.width === now.width && was.height === now.height,
        `${committed} is ${was.width}x${was.height}, the page draws ${now.width}x${now.height}: draw it again (MTE_DRAW_PAGE=1)`);
      const apart = PixelsApart(was, now);
      Expect(apart < 0.02, `${committed} is no longer what the page draws (${(apart * 100).toFixed(1)} % of its pixels differ; ` +
        `the page now draws ${drawn}): draw it again (MTE_DRAW_PAGE=1)`);
    }
  }
}

async function Main() {
  const server = await Serve(pageDir);
  address = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'page-test-'));
  let failed = 0;
  try {
    browser = await chromium.launch({
      executablePath: FindChromium(),
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    for (const [name, run] of cases) {
      try {
        await run();
        console.log(`ok: ${name}`);
      } catch (error) {
        failed++;
        console.log(`FAILED: ${name}\n  ${error.message}`);
      }
    }
    if (process.env.MTE_PAGE_SCREENSHOTS) {
      try {
        await Pictures(process.env.MTE_PAGE_SCREENSHOTS);
        console.log('ok: the pictures of the page in docs/');
      } catch (error) {
        failed++;
        console.log(`FAILED: the pictures of the page in docs/\n  ${error.message}`);
      }
    }
  } finally {
    if (browser) await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  console.log(failed ? `${failed} of ${cases.length} cases failed` : `all ${cases.length} cases passed`);
  process.exit(failed ? 1 : 0);
}

Main().catch((error) => {
  console.error(error);
  process.exit(1);
});
