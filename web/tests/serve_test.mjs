// The page's server against what any page in the learner's browser could send it: every request
// gets its status, nothing outside the folder is ever served, and the server lives through it all.
// Requests go out as raw bytes, since an HTTP client would tidy the very paths under test.
//   node --test serve_test.mjs
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';
import {Serve} from '../serve.mjs';

const kServer = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'serve.mjs');

// A page folder, with a secret beside it that links inside the folder point at.
function MakeFolder() {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
  const page = path.join(top, 'page');
  fs.mkdirSync(path.join(page, 'src'), {recursive: true});
  fs.writeFileSync(path.join(page, 'index.html'), '<p>the page</p>\n');
  fs.writeFileSync(path.join(page, 'src', 'a.cpp'), 'int a;\n');
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret\n');
  fs.symlinkSync(path.join(top, 'secret.txt'), path.join(page, 'out.txt'));
  fs.symlinkSync(top, path.join(page, 'up'));
  fs.symlinkSync(path.join(page, 'index.html'), path.join(page, 'in.html'));
  return {top, page};
}

// Sends the bytes as they stand; the status line's code and the body (or 0 when the server
// closed the connection without an answer).
function Send(port, bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let got = '';
    socket.setTimeout(10000, () => reject(new Error(`no answer within 10 s to ${JSON.stringify(bytes.slice(0, 80))}`)));
    socket.on('data', (data) => { got += data.toString('latin1'); });
    socket.on('error', () => {});
    socket.on('close', () => {
      const status = /^HTTP\/1\.1 (\d{3})/.exec(got);
      resolve({status: status ? Number(status[1]) : 0, body: got.slice(got.indexOf('\r\n\r\n') + 4)});
    });
    socket.write(bytes);
  });
}
const Get = (port, target, method = 'GET') => Send(port, `${method} ${target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);

// request (what goes after the method) | method | status | why
const kRequests = [
  ['/', 'GET', 200, 'the page'],
  ['/index.html', 'HEAD', 200, 'a head of a file'],
  ['/src/a.cpp', 'GET', 200, 'a source the page shows'],
  ['/in.html', 'GET', 200, 'a link that stays inside'],
  ['/%00', 'GET', 400, 'a NUL'],
  ['/index.html%00.png', 'GET', 400, 'a NUL that would cut the name short'],
  ['/%ZZ', 'GET', 400, 'a broken escape'],
  ['/%C0%AE%C0%AE/secret.txt', 'GET', 400, 'an overlong UTF-8 dot'],
  ['/..%2f..%2fsecret.txt', 'GET', 400, 'dots with an escaped slash'],
  ['/%2e%2e%2fsecret.txt', 'GET', 400, 'escaped dots and slash'],
  ['/src/..%5c..%5csecret.txt', 'GET', 400, 'dots with an escaped backslash'],
  ['/../secret.txt', 'GET', 404, 'plain dots, folded by the URL parser to the folder\'s top'],
  ['/%2e%2e/secret.txt', 'GET', 404, 'escaped dots, folded the same way'],
  ['/..\\secret.txt', 'GET', 404, 'a backslash, taken for a slash'],
  ['/out.txt', 'GET', 404, 'a link out of the folder'],
  ['/up/secret.txt', 'GET', 404, 'a link to the folder above'],
  ['/src', 'GET', 404, 'a folder without its slash'],
  ['/missing.js', 'GET', 404, 'a file that is not there'],
  ['/' + 'a'.repeat(5000), 'GET', 414, 'a path longer than any'],
  ['/' + 'a'.repeat(20000), 'GET', 431, 'a request line past what node parses'],
  ['http://elsewhere/index.html', 'GET', 400, 'an absolute address'],
  ['/', 'POST', 405, 'a method that changes something'],
  ['/', 'DELETE', 405, 'another'],
  ['*', 'OPTIONS', 405, 'a request of the server itself'],
];

test('every request gets its status, and the server lives on', async () => {
  const {top, page} = MakeFolder();
  const server = await Serve(page);
  try {
    const port = server.address().port;
    assert.equal(server.address().address, '127.0.0.1', 'the server listens on the loopback address alone');
    for (const [target, method, status, why] of kRequests) {
      const got = await Get(port, target, method);
      assert.equal(got.status, status, `${why}: ${method} ${target.slice(0, 60)} answered ${got.status}, not ${status}`);
      assert.ok(!got.body.includes('secret'), `${why}: ${target.slice(0, 60)} served the file outside the folder`);
    }
    const garbage = await Send(port, 'HELLO\r\n\r\n');
    assert.equal(garbage.status, 400, `a request that is no HTTP answered ${garbage.status}, not 400`);
    const page1 = await Get(port, '/');
    assert.equal(page1.status, 200, 'after all of these the page is no longer served');
    assert.match(page1.body, /the page/, 'the page served is not the folder\'s index.html');
  } finally {
    server.close();
    fs.rmSync(top, {recursive: true, force: true});
  }
});

// One GET or HEAD with the given headers; the status, the headers and the body's bytes as sent.
function Fetch(port, target, headers, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request({host: '127.0.0.1', port, path: target, method, headers}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks)}));
    });
    request.on('error', reject);
    request.end();
  });
}

test('a compressed copy goes to a browser that takes gzip, the plain file to any other', async () => {
  const {top, page} = MakeFolder();
  const code = 'const page = "the page\'s code";\n'.repeat(200);
  fs.writeFileSync(path.join(page, 'play_page.js'), code);
  fs.writeFileSync(path.join(page, 'play_page.js.gz'), zlib.gzipSync(code));
  const server = await Serve(page);
  try {
    const port = server.address().port;
    const gzip = await Fetch(port, '/play_page.js', {'Accept-Encoding': 'gzip, deflate, br'});
    assert.equal(gzip.headers['content-encoding'], 'gzip', 'a browser that takes gzip got the plain file');
    assert.equal(gzip.headers['content-type'], 'text/javascript; charset=utf-8', 'the compressed copy is not typed as the file');
    assert.equal(zlib.gunzipSync(gzip.body).toString(), code, 'the compressed copy is not the file');
    assert.match(gzip.headers.vary || '', /Accept-Encoding/, 'the answer does not say it varies with Accept-Encoding');
    const plain = await Fetch(port, '/play_page.js', {});
    assert.equal(plain.headers['content-encoding'], undefined, 'a client that takes no gzip got the compressed copy');
    assert.equal(plain.body.toString(), code, 'the plain file is not the file');
    const head = await Fetch(port, '/play_page.js', {'Accept-Encoding': 'gzip'}, 'HEAD');
    assert.equal(Number(head.headers['content-length']), fs.statSync(path.join(page, 'play_page.js.gz')).size,
      'a HEAD does not give the size of what a GET sends');
    // A file with no copy beside it is sent plain whatever the client takes; so is one whose
    // "copy" is a link out of the folder.
    const index = await Fetch(port, '/', {'Accept-Encoding': 'gzip'});
    assert.equal(index.headers['content-encoding'], undefined, 'a file without a compressed copy was said to be compressed');
    fs.symlinkSync(path.join(top, 'secret.txt'), path.join(page, 'index.html.gz'));
    const linked = await Fetch(port, '/index.html', {'Accept-Encoding': 'gzip'});
    assert.ok(!linked.body.toString().includes('secret'), 'a link named .gz served the file outside the folder');
    assert.equal(linked.headers['content-encoding'], undefined, 'a link out of the folder was sent as the compressed copy');
  } finally {
    server.close();
    fs.rmSync(top, {recursive: true, force: true});
  }
});

test('the command serves on after a request that once ended it', async () => {
  const {top, page} = MakeFolder();
  const child = spawn(process.execPath, [kServer, page, '0'], {stdio: ['ignore', 'pipe', 'pipe']});
  try {
    const address = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (data) => {
        out += data;
        const line = /^http:\/\/127\.0\.0\.1:(\d+)\/$/m.exec(out);
        if (line) resolve(Number(line[1]));
      });
      child.on('exit', (code) => reject(new Error(`serve.mjs ended with ${code} before it printed its address`)));
    });
    assert.equal((await Get(address, '/%00')).status, 400, 'a NUL did not get 400 from the command');
    assert.equal(child.exitCode, null, 'serve.mjs ended after a request with a NUL');
    assert.equal((await Get(address, '/')).status, 200, 'serve.mjs no longer serves the page after a request with a NUL');
  } finally {
    child.kill();
    fs.rmSync(top, {recursive: true, force: true});
  }
});
