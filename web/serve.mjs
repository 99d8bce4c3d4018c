// Serves the play page's folder on 127.0.0.1, and nothing outside it: a static file server with
// no special headers, as any server would be. Prints the page's address once it listens.
//   node serve.mjs <page folder> [port]    (port 0 or none: any free one)
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.map': 'application/json', '.txt': 'text/plain; charset=utf-8',
  '.cpp': 'text/plain; charset=utf-8', '.h': 'text/plain; charset=utf-8', '.png': 'image/png',
};

export function Serve(folder, port = 0) {
  const root = fs.realpathSync(folder);
  const server = http.createServer((request, response) => {
    let file;
    try {
      const address = new URL(request.url, 'http://127.0.0.1');
      file = path.join(root, decodeURIComponent(address.pathname));
    } catch (error) {
      response.writeHead(400).end('bad address\n');
      return;
    }
    if (file.endsWith(path.sep)) file = path.join(file, 'index.html');
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, {Allow: 'GET, HEAD'}).end();
      return;
    }
    fs.realpath(file, (error, real) => {
      // Only the folder's own files: no way out of it by .. or a link.
      if (error || (real !== root && !real.startsWith(root + path.sep))) {
        response.writeHead(404, {'Content-Type': 'text/plain'}).end('not found\n');
        return;
      }
      fs.stat(real, (statError, stat) => {
        if (statError || !stat.isFile()) {
          response.writeHead(404, {'Content-Type': 'text/plain'}).end('not found\n');
          return;
        }
        response.writeHead(200, {
          'Content-Type': kTypes[path.extname(real)] || 'application/octet-stream',
          'Content-Length': stat.size,
          'Cache-Control': 'no-cache',
        });
        if (request.method === 'HEAD') response.end();
        else fs.createReadStream(real).pipe(response);
      });
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.mjs <page folder> [port]');
    process.exit(2);
  }
  try {
    const server = await Serve(folder, Number(port || 0));
    console.log(`http://127.0.0.1:${server.address().port}/`);
  } catch (error) {
    console.error(`error: cannot serve on 127.0.0.1:${port || 0}: ${error.message}`);
    process.exit(1);
  }
}
