// Keeps the page's files so that it works offline once loaded: the server's copy when it answers,
// else the one kept from the last visit. What the page loads before this worker is there is kept
// at its install.
'use strict';
const kCache = 'mte-play-page';
const kPageFiles = ['./', 'index.html', 'page.css', 'page.js', 'texts.js', 'play_page.js', 'play_page.wasm', 'play_page.lines.json',
  'play_scenarios.txt'];

// And every source a scenario may show (sources.txt lists them), so that a scenario first opened
// offline still shows its code.
async function Install() {
  const cache = await caches.open(kCache);
  await cache.addAll(kPageFiles);
  const listed = await fetch('sources.txt').then((response) => (response.ok ? response.text() : ''), () => '');
  const sources = listed.split('\n').filter((line) => line.trim());
  if (sources.length) await cache.addAll(sources);
}
self.addEventListener('install', (event) => {
  event.waitUntil(Install().then(() => self.skipWaiting()));
});
self.addEventListener('activate', (event) => { event.waitUntil(self.clients.claim()); });
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(kCache).then(async (cache) => {
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (offline) {
      const kept = await cache.match(request, {ignoreSearch: true});
      if (kept) return kept;
      throw offline;
    }
  }));
});
