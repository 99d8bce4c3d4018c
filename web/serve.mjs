// Serves the play page's folder on 127.0.0.1, and nothing outside it: a static file server with
// no special headers, as any server would be. Prints the page's address once it listens.
//   node serve.mjs <page folder> [port]    (port 0 or none: any free one)
// Whatever a request holds, it gets an answer or its connection is closed, and the server goes
// on: any page open in the learner's browser can send it anything.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.map': 'application/json', '.txt': 'text/plain; charset=utf-8',
  '.cpp': 'text/plain; charset=utf-8', '.h': 'text/plain; charset=utf-8', '.png': 'image/png',
};
// Longer than any file of the page's by far, and than Linux's PATH_MAX.
const kLongestPath = 4096;

function Answer(response, status, text, headers = {}) {
  response.writeHead(status, {'Content-Type': 'text/plain; charset=utf-8', ...headers}).end(text ? text + '\n' : '');
}

// The file a request's path names inside root, or a status and why not: 400 for a path that is
// not one (not decodable, a NUL, a step up out of where it stands), 414 for one too long.
function FileOf(root, target) {
  if (!target.startsWith('/')) return {status: 400, why: 'bad path'};
  let name;
  try {
    name = decodeURIComponent(new URL(target, 'http://127.0.0.1').pathname);
  } catch {
    return {status: 400, why: 'bad path'};
  }
  if (name.length > kLongestPath) return {status: 414, why: 'path too long'};
  // A NUL ends a path for the system, so it would name another file than the one asked for.
  if (name.includes('\0')) return {status: 400, why: 'bad path'};
  // The URL parser has already folded plain and %2e dots; what is left came in another encoding
  // (%2f, a backslash) and would step out of the folder.
  if (name.split(/[/\\]/).includes('..')) return {status: 400, why: 'bad path'};
  let file = path.join(root, name);
  if (name.endsWith('/')) file = path.join(file, 'index.html');
  return {file};
}

export function Serve(folder, port = 0) {
  const root = fs.realpathSync(folder);
  const server = http.createServer((request, response) => {
    try {
      if (request.method !== 'GET' && request.method !== 'HEAD') {
        Answer(response, 405, '', {Allow: 'GET, HEAD'});
        return;
      }
      const {file, status, why} = FileOf(root, request.url);
      if (!file) {
        Answer(response, status, why);
        return;
      }
      fs.realpath(file, (error, real) => {
        // Only the folder's own files: no way out of it by a link.
        if (error || (real !== root && !real.startsWith(root + path.sep))) {
          Answer(response, 404, 'not found');
          return;
        }
        fs.stat(real, (statError, stat) => {
          if (statError || !stat.isFile()) {
            Answer(response, 404, 'not found');
            return;
          }
          const type = kTypes[path.extname(real)] || 'application/octet-stream';
          const send = (file, size, headers) => {
            response.writeHead(200, {'Content-Type': type, 'Content-Length': size, 'Cache-Control': 'no-cache',
              Vary: 'Accept-Encoding', ...headers});
            if (request.method === 'HEAD') {
              response.end();
              return;
            }
            // A file that goes between the stat and the read ends this answer, not the server.
            fs.createReadStream(file).on('error', () => response.destroy()).pipe(response);
          };
          // The build's compressed copy beside the file, to a browser that takes gzip; a plain
          // file, as any static server would send, otherwise.
          if (!/\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
            send(real, stat.size, {});
            return;
          }
          fs.realpath(real + '.gz', (linkError, copy) => {
            // The copy too only from inside the folder: a link named *.gz is no way out.
            if (linkError || !copy.startsWith(root + path.sep)) {
              send(real, stat.size, {});
              return;
            }
            fs.stat(copy, (gzError, gz) => {
              if (gzError || !gz.isFile()) send(real, stat.size, {});
              else send(copy, gz.size, {'Content-Encoding': 'gzip'});
            });
          });
        });
      });
    } catch (error) {
      console.error(`serve.mjs: ${request.method} ${JSON.stringify(request.url)}: ${error.message}`);
      if (!response.headersSent) Answer(response, 500, 'server error');
      else response.destroy();
    }
  });
  // What node cannot parse as HTTP (a header too large, a broken request line) gets its status
  // and a closed connection, never an error that ends the process.
  server.on('clientError', (error, socket) => {
    if (!socket.writable) return socket.destroy();
    const status = error.code === 'HPE_HEADER_OVERFLOW' ? '431 Request Header Fields Too Large' : '400 Bad Request';
    socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      // Past the start, a fault of one connection is that connection's, and is only said.
      server.on('error', (error) => console.error(`serve.mjs: ${error.message}`));
      resolve(server);
    });
  });
}

// Run as a command (not imported by a test): the address of this file is percent-encoded, the
// path it was started by is not, so they are compared as paths (a clone's path may hold a space).
if (process.argv[1] && fs.realpathSync(process.argv[1]) === fs.realpathSync(fileURLToPath(import.meta.url))) {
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
