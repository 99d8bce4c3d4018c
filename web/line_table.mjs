// Writes the page's table of source lines from the build's source map: for each place in the
// WebAssembly code of the program and of the scenarios (race/, monitor/, scenarios/), its file and
// line, and a mark where code of anything else begins (the stand-in, the explorer, the library),
// which names no line. The play names a step only by such lines, so the page fetches this table
// (a tenth of the map's bytes) and never the map, which stays beside it for a browser's debugger.
//   node line_table.mjs <play_page.wasm.map> <play_page.lines.json>
import fs from 'node:fs';

const kShown = /^(race|monitor|scenarios)\//;

const [from, to] = process.argv.slice(2);
const map = JSON.parse(fs.readFileSync(from, 'utf8'));
const digits = new Map([...'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'].map((c, i) => [c, i]));
const files = [];
const table = {files, at: [], file: [], line: []};
let offset = 0, source = 0, line = 1, last = 0, lastFile = -2;
for (const segment of map.mappings.split(',')) {
  if (!segment) continue;
  const fields = [];
  let value = 0, shift = 0;
  for (const c of segment) {
    const digit = digits.get(c);
    value += (digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
    } else {
      fields.push(value & 1 ? -(value >> 1) : value >> 1);
      value = shift = 0;
    }
  }
  offset += fields[0];
  if (fields.length < 3) continue;
  source += fields[1];
  line += fields[2];
  const name = map.sources[source].replace(/^(\.\.?\/)+/, '');
  let file = -1;
  if (kShown.test(name)) {
    file = files.indexOf(name);
    if (file < 0) file = files.push(name) - 1;
  } else if (lastFile === -1) {
    continue; // still code that names no line
  }
  table.at.push(offset - last);
  table.file.push(file);
  table.line.push(file < 0 ? 0 : line);
  last = offset;
  lastFile = file;
}
fs.writeFileSync(to + '.tmp', JSON.stringify(table));
fs.renameSync(to + '.tmp', to);
