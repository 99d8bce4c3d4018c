// The play page: shows the screens that the play (the program's C++, in play_page.wasm) makes
// and hands it the learner's commands. Every step, choice, outcome and schedule string comes from
// the play; this script only draws them, keeps the learner's progress and reads the address.
'use strict';

// The play names each step's source line from the browser's stack trace: it must reach from the
// stand-in's call up to the program's line.
Error.stackTraceLimit = 100;

const kProgressKey = 'mte-play-progress';
// Lines of source shown above and below the line a thread runs next.
const kContextLines = 3;
// The schedule string, as the play reads it, once the address has been decoded.
const kMostScheduleLength = 2000;

const g_page = {
  scenarios: [],
  wasm: null,
  play: null,     // the play now running: {name, resolve, replayed}
  refusedScenario: null, // the scenario a refused address named, for the key r
  screen: null,   // the last screen shown
  sources: new Map(),
  sourceLineOf: () => '',
  progress: LoadProgress(),
  // The page's language, and whether the address chose it (then the address keeps it).
  lang: 'en',
  langChosen: false,
  words: new Map(), // the play's words with their sentences (the terminal's ? prints the same)
};

function $(id) { return document.getElementById(id); }

// ---- the page's language: the address's lang=, else the browser's; texts.js holds both ----

// Only a language the page has: the address's text is never used as it stands.
function LanguageOf(value) {
  return value === 'ja' || value === 'en' ? value : null;
}

function BrowserLanguage() {
  return (navigator.languages || [navigator.language || 'en']).some((tag) => /^ja\b/i.test(tag)) ? 'ja' : 'en';
}

// A text of the page in its language (English where a text has no other), given what it names.
function T(id, ...args) {
  const text = id in kTexts[g_page.lang] ? kTexts[g_page.lang][id] : kTexts.en[id];
  return typeof text === 'function' ? text(...args) : text;
}

// The page's fixed texts, each element marked with the text it shows (data-t) or the title it has.
function ShowTexts() {
  document.documentElement.lang = g_page.lang;
  for (const element of document.querySelectorAll('[data-t]')) element.textContent = T(element.dataset.t);
  for (const element of document.querySelectorAll('[data-t-title]')) element.title = T(element.dataset.tTitle);
  $('lang').textContent = T('lang.switch');
  $('lang').title = T('lang.switch.title');
  $('goals-toggle').textContent = document.body.dataset.goals === 'open' ? T('goals.fold') : T('goals.all');
  $('goals-toggle').title = T('goals.all.title');
}

function Element(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

// The play's texts keep the program's Shift-JIS bytes one per character: shown as Windows shows
// them in code page 932.
const g_shiftJis = new TextDecoder('shift_jis');
function Shown(text) {
  if (!/[\u0080-\u00ff]/.test(text)) return text;
  const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);
  return g_shiftJis.decode(bytes);
}

// ---- the learner's progress, kept in the browser ----

function LoadProgress(saved = null) {
  try {
    saved = saved || JSON.parse(localStorage.getItem(kProgressKey) || '{}');
  } catch (error) {
    saved = {};
  }
  return {reached: saved.reached || {}, fewest: saved.fewest || {}, goals: saved.goals || {}, closes: saved.closes || {}};
}

function SaveProgress() {
  try {
    localStorage.setItem(kProgressKey, JSON.stringify(g_page.progress));
  } catch (error) {
    // A browser that keeps nothing (private mode, a full store): the goals last for this visit.
  }
}

function Reached(scenario) {
  return (g_page.progress.reached[scenario] = g_page.progress.reached[scenario] || []);
}

// ---- the goals: the ideas in the order a learner meets them (their words are in texts.js) ----

const kReportOf9 = /(^|, )\w+ 9 \(tag \d+\) tallied/;

const g_goals = [
  {
    id: 'report-9', scenario: 'A',
    met: (screen) => screen.ended && kReportOf9.test(screen.outcome),
    targets: (outcome) => kReportOf9.test(outcome),
  },
  {
    id: 'all-of-a', scenario: 'A',
    met: (screen) => screen.ended && screen.scenario === 'A' &&
      screen.outcomes.every((row) => row.reached || Reached('A').includes(row.outcome)),
    targets: (outcome) => !Reached('A').includes(outcome),
    // Of those left, the one that needs the most.
    hardest: true,
  },
  {
    id: 'b-waits', scenario: 'B',
    met: (screen) => screen.scenario === 'B' &&
      screen.steps.some((step) => /^waits for the mutex, held by/.test(step.text)),
    targets: null,
  },
  {
    id: 'stray', scenario: 'E5',
    met: (screen) => screen.ended && screen.scenario === 'E5' && /and [1-9]\d* unequal, mode 1/.test(screen.outcome),
    targets: (outcome) => /and [1-9]\d* unequal, mode 1/.test(outcome),
  },
  {
    id: 'close', scenario: 'E6',
    met: () => Object.keys(g_page.progress.closes).length >= 3,
    targets: null,
  },
];

// A goal's title, what it asks and its lesson, in the page's language.
function GoalText(goal, part) {
  return T('goal.' + goal.id + '.' + part);
}

function GoalHint(goal) {
  if (!goal.targets) return '';
  const fewest = g_page.progress.fewest[goal.scenario];
  if (!fewest) return T('hint.first', goal.scenario);
  const counts = Object.entries(fewest).filter(([outcome]) => goal.targets(outcome)).map(([, n]) => n).filter((n) => n >= 0);
  if (counts.length === 0) return '';
  const least = goal.hardest ? Math.max(...counts) : Math.min(...counts);
  return T(goal.hardest ? 'hint.hardest' : 'hint.takes', least);
}

function ShowGoals() {
  const list = $('goal-list');
  list.replaceChildren();
  const current = g_goals.find((goal) => !g_page.progress.goals[goal.id]);
  for (const goal of g_goals) {
    const item = Element('li', (g_page.progress.goals[goal.id] ? 'goal met' : 'goal') + (goal === current ? ' current' : ''));
    const link = Element('a', '', GoalText(goal, 'title'));
    link.href = '#scenario=' + goal.scenario;
    item.append(link, Element('span', 'mark', g_page.progress.goals[goal.id] ? T('goals.done') : ''));
    item.append(Element('div', 'what', GoalText(goal, 'what')));
    const hint = g_page.progress.goals[goal.id] ? '' : GoalHint(goal);
    if (hint) item.append(Element('div', 'hint', hint));
    list.append(item);
  }
}

// ---- the way to a goal, one choice at a time ----

// The goal a learner playing this scenario is on: the first not met yet of those that name
// outcomes to reach here.
function GuidedGoal(screen) {
  return g_goals.find((goal) => !g_page.progress.goals[goal.id] && goal.scenario === screen.scenario && goal.targets);
}

// "2:2,8:1" as choice -> thread.
function Picks(schedule) {
  const picks = new Map();
  for (const pair of schedule ? schedule.split(',') : []) {
    const [choice, thread] = pair.split(':').map(Number);
    picks.set(choice, thread);
  }
  return picks;
}

// Of the outcomes the goal names, the one whose schedule makes the fewest choices of its own.
function WayTo(screen, goal) {
  const ways = (screen.ways || []).filter((way) => goal.targets(way.outcome));
  ways.sort((a, b) => Picks(a.schedule).size - Picks(b.schedule).size);
  return ways[0] || null;
}

// The next step toward the goal: the thread to run at this choice, or where the run left the
// way. Never the whole schedule: the learner plays each choice.
function ShowWay() {
  const screen = g_page.screen;
  if (!screen) return;
  const way = $('way');
  way.hidden = false;
  for (const button of document.querySelectorAll('.option.guided')) button.classList.remove('guided');
  const goal = GuidedGoal(screen);
  if (!goal) {
    way.textContent = T('way.none', screen.scenario);
    return;
  }
  const found = WayTo(screen, goal);
  if (!found) {
    way.textContent = T('way.unknown', GoalText(goal, 'title'));
    return;
  }
  if (screen.ended) {
    way.textContent = T('way.ended', GoalText(goal, 'title'));
    return;
  }
  const target = Picks(found.schedule);
  const played = Picks(screen.schedule);
  const at = screen.choice;
  let left = -1;
  for (const [choice, thread] of [...played, ...target]) {
    if (choice < at && played.get(choice) !== target.get(choice) && (left < 0 || choice < left)) left = choice;
  }
  if (left >= 0) {
    way.textContent = T('way.left', GoalText(goal, 'title'), left);
    return;
  }
  const thread = target.has(at) ? target.get(at) : (screen.options.find((option) => option.goesOn) || {}).thread;
  const option = screen.options.find((candidate) => candidate.thread === thread);
  if (!option) {
    way.textContent = T('way.lost', GoalText(goal, 'title'));
    return;
  }
  way.textContent = T('way.next', GoalText(goal, 'title'), option.who, option.thread,
    T(option.goesOn ? 'way.goesOn' : option.preemption ? 'way.preempts' : 'way.other'));
  const button = $('options').querySelector(`.option[data-thread="${option.thread}"]`);
  if (button) button.classList.add('guided');
}

// What to try in this scenario, above its first choice.
function ShowTry(screen) {
  const goal = GuidedGoal(screen);
  $('try').hidden = !goal || screen.ended;
  if (goal) $('try').textContent = T('try', GoalText(goal, 'what'));
}

function CheckGoals(screen) {
  // A run replayed from a shared address is someone else's play: its outcome is seen (and kept),
  // but a goal is met only at the end of the learner's own.
  const replayed = g_page.play && g_page.play.replayed;
  for (const goal of replayed ? [] : g_goals) {
    if (g_page.progress.goals[goal.id] || goal.scenario !== screen.scenario || !goal.met(screen)) continue;
    g_page.progress.goals[goal.id] = true;
    const lesson = $('lesson');
    lesson.replaceChildren(Element('h3', '', T('goals.met', GoalText(goal, 'title'))), Element('p', '', GoalText(goal, 'lesson')));
    lesson.hidden = false;
  }
  SaveProgress();
  ShowGoals();
}

// ---- the source lines each thread runs ----

// A source's lines, or null where it could not be had (offline, with no copy kept): asked again
// the next time.
function SourceLines(path) {
  if (!g_page.sources.has(path)) {
    const lines = fetch('src/' + path).then((response) => {
      if (!response.ok) throw new Error(response.status);
      return response.text();
    }).then((text) => text.split('\n'), () => {
      g_page.sources.delete(path);
      return null;
    });
    g_page.sources.set(path, lines);
  }
  return g_page.sources.get(path);
}

async function ShowSource(box, source) {
  const match = /^(.*):(\d+)$/.exec(source || '');
  if (!match) return;
  const lines = await SourceLines(match[1]);
  const line = Number(match[2]);
  if (lines === null) {
    box.append(Element('div', 'file', source), Element('p', 'missing',
      'Its source could not be loaded: offline, it was not kept while the page was online; online, the server does not have it.'));
    return;
  }
  if (lines.length === 0 || line < 1) return;
  const code = Element('pre', 'source');
  for (let n = Math.max(1, line - kContextLines); n <= Math.min(lines.length, line + kContextLines); ++n) {
    const row = Element('span', n === line ? 'line next' : 'line', String(n).padStart(4) + '  ' + lines[n - 1] + '\n');
    code.append(row);
  }
  box.append(Element('div', 'file', source), code);
}

// ---- the play's words, each explained where it shows: a hover, a tap or the focus ----

// Inside a button a word is not focusable of its own (a tap there runs the thread): the legend
// above the buttons explains it instead.
function Word(id, text, focusable = true) {
  const element = Element('dfn', 'word', text);
  element.dataset.word = id;
  element.tabIndex = focusable ? 0 : -1;
  const sentence = WordSentence(id);
  if (sentence) element.title = sentence;
  return element;
}

// A text of the play with each "(tag N)" in it explained.
function WithTags(text) {
  const span = Element('span', '');
  for (const part of text.split(/(\(tag -?\d+\))/)) {
    if (/^\(tag /.test(part)) span.append('(', Word('tag', part.slice(1, -1)), ')');
    else if (part) span.append(part);
  }
  return span;
}

// A word's sentence: the play's own (the terminal's ? prints it), or the page's in its language.
function WordSentence(id) {
  const word = g_page.words.get(id);
  if (g_page.lang !== 'en' && kTexts[g_page.lang]['word.' + id]) return kTexts[g_page.lang]['word.' + id];
  return word ? word.sentence : '';
}

function ShowWord(element) {
  const box = $('word');
  const id = element && element.dataset && element.dataset.word;
  const sentence = id ? WordSentence(id) : '';
  box.hidden = !sentence;
  if (!sentence) return;
  const word = g_page.words.get(id);
  const label = (g_page.lang !== 'en' && kTexts[g_page.lang]['word.' + id + '.label']) || (word ? word.word : element.textContent);
  box.textContent = label + ': ' + sentence;
}

function WatchWords() {
  const at = (event) => event.target.closest && event.target.closest('.word');
  document.addEventListener('focusin', (event) => ShowWord(at(event)));
  document.addEventListener('focusout', (event) => { if (at(event)) ShowWord(null); });
  document.addEventListener('mouseover', (event) => { if (at(event)) ShowWord(at(event)); });
  document.addEventListener('mouseout', (event) => { if (at(event) && document.activeElement !== at(event)) ShowWord(null); });
  // A tap on a phone: the word's sentence, until another tap elsewhere.
  document.addEventListener('click', (event) => ShowWord(at(event)));
}

// ---- one screen of the play ----

function Threads(screen) {
  const threads = new Map();
  const add = (thread, who) => { if (!threads.has(thread)) threads.set(thread, {thread, who}); return threads.get(thread); };
  for (const step of screen.steps) {
    const thread = add(step.thread, step.who);
    thread.last = step;
    if (step.source) thread.lastWithSource = step;
  }
  for (const option of screen.options) add(option.thread, option.who).option = option;
  for (const held of screen.held) add(held.thread, held.who).held = held;
  return [...threads.values()].sort((a, b) => a.thread - b.thread);
}

function ShowThreads(screen) {
  const box = $('threads');
  box.replaceChildren();
  for (const thread of Threads(screen)) {
    const column = Element('div', 'thread');
    column.append(Element('h4', '', thread.thread + '  ' + thread.who));
    let source = '';
    if (thread.option) {
      column.append(Element('p', 'next', 'next: ' + Shown(thread.option.next)));
      source = thread.option.source;
    } else if (thread.held) {
      column.append(Element('p', 'held', 'cannot run: ' + Shown(thread.held.why)));
      source = thread.lastWithSource ? thread.lastWithSource.source : '';
    } else if (thread.last) {
      // At the end: where the thread last was in the program's code.
      const last = thread.lastWithSource || thread.last;
      column.append(Element('p', 'held', (thread.last.text === 'ends' ? 'it has ended; its last step: ' : 'last: ') +
        Shown(last.text)));
      source = last.source;
    }
    ShowSource(column, source);
    box.append(column);
  }
}

function ShowState(screen) {
  const variables = $('variables');
  variables.replaceChildren();
  const add = (name, value) => variables.append(Element('dt', '', name), Element('dd', '', value));
  add('g_counter', String(screen.counter));
  add('g_guarded', String(screen.guarded) + (screen.guarded ? ' (guarded)' : ' (unguarded)'));
  if (screen.mutex) add('mutex', screen.mutex.replace(/^the mutex: /, ''));
  if (screen.tallies) {
    const tallies = screen.tallies.replace(/^tallies /, '');
    const skip = tallies.lastIndexOf('skip ');
    const value = Element('dd', '', skip >= 0 ? tallies.slice(0, skip) : tallies);
    if (skip >= 0) value.append(Word('skip', tallies.slice(skip)));
    variables.append(Element('dt', '', 'tallies'), value);
  }
  const queues = $('queues');
  queues.replaceChildren();
  for (const queue of screen.queues) {
    const line = Element('div', 'queue', 'the ' + queue.owner + '\'s queue: ');
    line.append(queue.messages.length ? WithTags(queue.messages.map(Shown).join(', ')) : 'empty');
    queues.append(line);
  }
  $('tallies-note').textContent = screen.talliesNote;
  const window = screen.window;
  $('window').hidden = !window;
  if (window) {
    $('window-title').textContent = window.title;
    $('equal-label').textContent = Shown(window.equalLabel);
    $('unequal-label').textContent = Shown(window.unequalLabel);
    $('equal-count').textContent = String(window.equal);
    $('unequal-count').textContent = String(window.unequal);
    $('guard-button').textContent = Shown(window.button);
  }
}

function ShowTrace(screen) {
  const hidden = screen.firstShown;
  $('trace-heading').textContent = T('trace.heading', screen.stepCount, hidden > 0);
  const steps = $('steps');
  steps.replaceChildren();
  steps.start = hidden + 1;
  for (const step of screen.steps) {
    const item = Element('li', 'step');
    if (step.preemption) item.append(Element('div', 'preemption', step.preemption));
    const text = WithTags(Shown(step.text));
    text.className = 'text';
    item.append(Element('span', 'who', step.who + ': '), text);
    if (step.source) item.append(Element('span', 'where', '  [' + step.source + ']'));
    steps.append(item);
  }
  // The newest steps in view, without moving the page.
  steps.scrollTop = steps.scrollHeight;
}

// The words of the legend's parts (texts.js 'legend'), explained where they show.
const kLegendWords = new Set(['goes-on', 'preemption']);

function ShowChoice(screen) {
  $('choose-heading').replaceChildren(T('choose.before', screen.choice), Word('schedule', T('word.schedule.label')),
    T('choose.after', screen.schedule));
  // The legend's words, each explained where it shows.
  $('legend').replaceChildren(...T('legend').map((part) => (kLegendWords.has(part) ? Word(part, T('word.' + part + '.label')) : part)));
  const options = $('options');
  options.replaceChildren();
  for (const option of screen.options) {
    const button = Element('button', 'option' + (option.goesOn ? ' goes-on' : '') + (option.preemption ? ' preempts' : ''));
    button.dataset.thread = String(option.thread);
    button.append(Element('kbd', '', String(option.thread)), Element('span', 'who', ' ' + option.who),
      Element('span', 'next', T('option.next') + Shown(option.next)));
    if (option.goesOn) {
      const tag = Element('span', 'tag', ' ');
      tag.append(Word('goes-on', T('word.goes-on.label'), false), ' (Enter)');
      button.append(tag);
    }
    if (option.preemption) {
      const tag = Element('span', 'tag', ' ');
      tag.append(Word('preemption', T('word.preemption.label'), false));
      button.append(tag);
    }
    button.title = T('option.title', option.who, option.thread);
    button.addEventListener('click', () => Command(String(option.thread)));
    options.append(button);
  }
}

// After a screen, the focus stays where the learner plays: on the thread that goes on, where the
// focus was on a thread's button (now drawn anew) or fell to the page; at the end, a learner who
// was on the threads' buttons lands on Step back.
function KeepFocus(screen, hadOption) {
  const active = document.activeElement;
  if (!hadOption && active && active !== document.body && document.contains(active)) return;
  if (screen.ended && !hadOption) return;
  const target = screen.ended ? $('back') : ($('options').querySelector('.goes-on') || $('options').querySelector('button'));
  if (target) target.focus({preventScroll: true});
}

function ShowEnd(screen) {
  $('how').textContent = screen.how ? T('end.how', screen.how) : T('end.allEnded');
  const fewest = screen.fewest >= 0 ? T(screen.fewestExact ? 'end.fewestExact' : 'end.fewestSeen', screen.fewest) : '';
  // The outcome's name (A2, outcome 3) explained where it first shows.
  const named = /^([A-Z]\w*?\d+|outcome \d+)(.*)$/.exec(screen.place);
  $('outcome').replaceChildren(T('end.outcome'), WithTags(Shown(screen.outcome)), ' = ',
    ...(named ? [Word('row', named[1]), named[2]] : [screen.place]), fewest + '.');
  $('failures').hidden = !screen.failures;
  $('failures').textContent = screen.failures ? T('end.failures') + screen.failures : '';
  const line = $('schedule-line');
  line.replaceChildren(Element('span', '', T('end.schedule', screen.schedule, screen.preemptions)));
  const link = Element('a', '', T('end.link'));
  link.href = Address(screen.scenario, screen.schedule);
  line.append(link, Element('span', '', T('end.terminal', screen.scenario, screen.schedule)));
  const saved = Reached(screen.scenario);
  const reached = (row) => row.reached || saved.includes(row.outcome);
  const left = screen.outcomes.filter((row) => !reached(row)).length;
  $('outcomes-heading').textContent = T('end.outcomes', screen.allKnown, screen.outcomes.length,
    screen.outcomes.length - left, left, screen.searched);
  const list = $('outcomes');
  list.replaceChildren();
  for (const row of screen.outcomes) {
    const item = Element('li', reached(row) ? 'reached' : 'not-reached');
    const label = Element('b', '');
    label.append(Word('row', row.label), ': ');
    item.append(label, WithTags(Shown(row.outcome)));
    item.append(Element('span', 'fewest', row.fewest >= 0 ? T('end.rowFewest', row.fewest, screen.fewestExact) : ''));
    item.append(Element('span', 'mark', T(reached(row) ? 'end.reached' : 'end.notReached')));
    list.append(item);
  }
}

function Remember(screen) {
  if (!screen.ended) return;
  const reached = Reached(screen.scenario);
  if (!reached.includes(screen.outcome)) reached.push(screen.outcome);
  const fewest = (g_page.progress.fewest[screen.scenario] = g_page.progress.fewest[screen.scenario] || {});
  for (const row of screen.outcomes) fewest[row.outcome] = row.fewest;
  if (screen.scenario === 'E6' && !screen.failures) g_page.progress.closes[screen.outcome] = true;
}

function OnScreen(screen) {
  if (screen.refused !== undefined || screen.error !== undefined) {
    Refuse(screen.refused || screen.error, g_page.play ? g_page.play.name : '');
    return;
  }
  if (screen.played !== undefined) return;
  for (const word of screen.words || []) g_page.words.set(word.id, word);
  const hadOption = !!(document.activeElement && document.activeElement.closest && document.activeElement.closest('#options'));
  g_page.screen = screen;
  $('status').textContent = '';
  $('refusal').hidden = true;
  $('play').hidden = false;
  $('title').textContent = screen.title;
  $('choose').hidden = screen.ended;
  $('end').hidden = !screen.ended;
  $('message').textContent = screen.message;
  if (screen.ended) {
    Remember(screen);
    ShowEnd(screen);
    history.replaceState(null, '', Address(screen.scenario, screen.schedule));
  } else {
    ShowChoice(screen);
    history.replaceState(null, '', Address(screen.scenario, null));
  }
  $('back').disabled = screen.choice === 0 && !screen.ended;
  $('to-end').disabled = screen.ended;
  $('replayed').hidden = !(screen.ended && g_page.play && g_page.play.replayed);
  ShowThreads(screen);
  ShowState(screen);
  ShowTrace(screen);
  CheckGoals(screen);
  ShowTry(screen);
  $('way').hidden = true;
  KeepFocus(screen, hadOption);
  document.body.dataset.state = screen.ended ? 'ended' : 'choice';
}

// ---- the lines: which line of which file each place in the program's code is ----

// The build's table of source lines (web/line_table.mjs): the places of the program's and the
// scenarios' code in the WebAssembly binary, in order, each with its file and line, and where
// other code begins (no line).
function LineTable(table, wasm) {
  const code = new Uint8Array(wasm);
  const offsets = [];
  const places = [];
  let offset = 0;
  for (let i = 0; i < table.at.length; i++) {
    offset += table.at[i];
    offsets.push(offset);
    places.push(table.file[i] < 0 ? '' : table.files[table.file[i]] + ':' + table.line[i]);
  }
  return (pc) => {
    // The last place at or before the address.
    let low = 0, high = offsets.length - 1, found = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (offsets[middle] <= pc) { found = middle; low = middle + 1; } else { high = middle - 1; }
    }
    // Binaryen's asyncify wraps each call that may unwind in an `if` of its own, and the map then
    // has no place for a call that begins its line (a call with nothing to compute before it):
    // the call falls under the line before. Such a call, right after the `if` (0x04 0x40) and
    // before the next place of the table, is named by that next place: its own line.
    if (found >= 0 && found + 1 < offsets.length && offsets[found] < pc - 2 &&
        code[pc] === 0x10 && code[pc - 2] === 0x04 && code[pc - 1] === 0x40) found += 1;
    return found >= 0 ? places[found] : '';
  };
}

// ---- the play itself ----

// Hands the play a command, if it waits for one.
function Command(line) {
  const play = g_page.play;
  if (!play || !play.resolve) return;
  const resolve = play.resolve;
  play.resolve = null;
  // From the learner's first command on, the run is the learner's own; on a phone the goals fold
  // away, to leave the choice, the shared state and the window in view together.
  play.replayed = false;
  document.body.dataset.playing = '1';
  document.body.dataset.state = 'busy';
  resolve(line);
}

function Address(scenario, schedule) {
  return '#scenario=' + encodeURIComponent(scenario) + (schedule !== null ? '&schedule=' + encodeURIComponent(schedule) : '') +
    (g_page.langChosen ? '&lang=' + g_page.lang : '');
}

function Refuse(text, scenario) {
  $('play').hidden = true;
  $('status').textContent = '';
  const box = $('refusal');
  box.replaceChildren(Element('p', '', text));
  if (scenario) {
    const link = Element('a', '', 'Play ' + scenario + ' from the start');
    link.href = Address(scenario, null);
    box.append(link);
  }
  box.hidden = false;
  g_page.refusedScenario = scenario || null;
  document.body.dataset.state = 'refused';
}

function ListOfScenarios() {
  return g_page.scenarios.map((scenario) => '  ' + scenario.name + '  ' + scenario.what).join('\n');
}

async function StartPlay() {
  const address = new URLSearchParams(location.hash.slice(1));
  const name = (address.get('scenario') || g_goals.find((goal) => !g_page.progress.goals[goal.id])?.scenario || 'A').toUpperCase();
  const schedule = address.get('schedule');
  const scenario = g_page.scenarios.find((entry) => entry.name === name || entry.name === 'E' + name);
  g_page.play = null;
  $('lesson').hidden = true;
  if (!scenario) {
    Refuse('error: no scenario \'' + name + '\'; there are:\n' + ListOfScenarios(), '');
    return;
  }
  if (schedule !== null && schedule.length > kMostScheduleLength) {
    Refuse('error: the schedule in the address is ' + schedule.length + ' characters long; a run of this page ' +
      'has far fewer choices than that', scenario.name);
    return;
  }
  $('scenario').value = scenario.name;
  $('scenario-what').textContent = scenario.what;
  $('status').textContent = T(scenario.table ? 'status.starting' : 'status.working', scenario.name);
  document.body.dataset.state = 'busy';
  const play = {name: scenario.name, resolve: null, replayed: schedule !== null};
  g_page.play = play;
  const module = {
    wasmBinary: g_page.wasm,
    sourceLineOf: g_page.sourceLineOf,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    showScreen: (json) => { if (g_page.play === play) OnScreen(JSON.parse(json)); },
    nextCommand: () => new Promise((resolve) => { play.resolve = resolve; if (g_page.play === play) document.body.dataset.state = g_page.screen && g_page.screen.ended ? 'ended' : 'choice'; }),
    playEnded: () => { play.resolve = null; },
  };
  await createPlayModule(module);
  if (g_page.play !== play) return;
  // Lets the status line show before the play's first search holds the page.
  await new Promise((resolve) => setTimeout(resolve, 0));
  module.callMain(schedule !== null ? ['--schedule', schedule, scenario.name] : [scenario.name]);
}

function OnKey(event) {
  if (event.target.closest && event.target.closest('input, textarea')) return;
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  // On a refused address, r starts again as its footer says: the scenario it named, or A.
  if (document.body.dataset.state === 'refused' && event.key === 'r') {
    location.hash = Address(g_page.refusedScenario || 'A', null);
    event.preventDefault();
    return;
  }
  const screen = g_page.screen;
  if (!screen || !g_page.play || !g_page.play.resolve) return;
  const key = event.key;
  if (/^[0-9]$/.test(key) && !screen.ended) {
    // The play says whether that thread can run here.
    Command(key);
  } else if (key === 'Enter' && !screen.ended && !(event.target.closest && event.target.closest('button, a'))) {
    Command('');
  } else if (key === 'u' || key === 'Backspace') {
    Command('u');
  } else if (key === 'r') {
    Command('r');
  } else if (key === 'e' && !screen.ended) {
    Command('e');
  } else if (key === 'h') {
    ShowWay();
  } else {
    return;
  }
  event.preventDefault();
}

// Shows the page in `lang`, which the address then keeps.
function SetLanguage(lang) {
  g_page.lang = lang;
  g_page.langChosen = true;
  ShowTexts();
  ShowGoals();
  if (g_page.screen) OnScreen(g_page.screen);
  else history.replaceState(null, '', Address(new URLSearchParams(location.hash.slice(1)).get('scenario') || 'A', null));
}

async function Main() {
  const chosen = LanguageOf(new URLSearchParams(location.hash.slice(1)).get('lang'));
  g_page.lang = chosen || BrowserLanguage();
  g_page.langChosen = chosen !== null;
  ShowTexts();
  try {
    const [list, wasm, lines] = await Promise.all([
      fetch('play_scenarios.txt').then((response) => response.text()),
      fetch('play_page.wasm').then((response) => {
        if (!response.ok) throw new Error('play_page.wasm: ' + response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      }),
      // Without its table of lines the page still plays; it only names no source lines.
      fetch('play_page.lines.json').then((response) => response.json()).catch(() => ({files: [], at: [], file: [], line: []})),
    ]);
    g_page.wasm = wasm;
    g_page.sourceLineOf = LineTable(lines, wasm);
    for (const line of list.split('\n')) {
      if (!line.trim() || line.startsWith('#')) continue;
      const [name, outcomes, what] = line.split('|');
      g_page.scenarios.push({name, what, table: outcomes === 'table'});
    }
  } catch (error) {
    $('status').textContent = 'The page could not load the program: ' + error.message +
      (location.protocol === 'file:' ? ' (a page opened as a file cannot load it: serve the folder, with ' +
        'scripts/play --web or any static web server, and open the address)' : '');
    document.body.dataset.state = 'broken';
    return;
  }
  const select = $('scenario');
  for (const scenario of g_page.scenarios) select.append(new Option(scenario.name + ': ' + scenario.what, scenario.name));
  // The list starts the scenario chosen and then gives the keys back to the game: focused, it
  // would take each arrow key for another scenario, and each digit for a name.
  select.addEventListener('change', () => { location.hash = Address(select.value, null); select.blur(); });
  $('goals-over').addEventListener('click', () => {
    g_page.progress = LoadProgress({});
    SaveProgress();
    $('lesson').hidden = true;
    ShowGoals();
  });
  $('back').addEventListener('click', () => Command('u'));
  $('restart').addEventListener('click', () => Command('r'));
  $('to-end').addEventListener('click', () => Command('e'));
  $('guide').addEventListener('click', ShowWay);
  $('lang').addEventListener('click', () => SetLanguage(g_page.lang === 'ja' ? 'en' : 'ja'));
  $('goals-toggle').addEventListener('click', () => {
    const open = document.body.dataset.goals !== 'open';
    document.body.dataset.goals = open ? 'open' : '';
    $('goals-toggle').setAttribute('aria-expanded', String(open));
    $('goals-toggle').textContent = open ? T('goals.fold') : T('goals.all');
  });
  document.addEventListener('keydown', OnKey);
  WatchWords();
  window.addEventListener('hashchange', () => {
    const now = new URLSearchParams(location.hash.slice(1));
    const lang = LanguageOf(now.get('lang'));
    if (lang && lang !== g_page.lang) SetLanguage(lang);
    const screen = g_page.screen;
    // The page's own replaceState does not fire this: only a new address does.
    if (!screen || now.get('scenario') !== screen.scenario || now.get('schedule') !== screen.schedule) StartPlay();
  });
  ShowGoals();
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    // Once loaded, the page works offline: its few files are kept by a service worker.
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
  StartPlay();
}

Main();
