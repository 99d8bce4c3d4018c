// Writes a compressed copy of a file beside it (<file>.gz), for servers that send it to a browser
// that takes gzip.
//   node gzip_copy.mjs <file> <file.gz>
import fs from 'node:fs';
import zlib from 'node:zlib';

const [from, to] = process.argv.slice(2);
fs.writeFileSync(to + '.tmp', zlib.gzipSync(fs.readFileSync(from), {level: 9}));
fs.renameSync(to + '.tmp', to);
