// Keeps the page's files so that it works offline once loaded: the server's copy when it answers,
// else the one kept from the last visit. What the page loads before this worker is there is kept
// at its install.
'use strict';
const kCache = 'mte-play-page';
const kPageFiles = ['./', 'index.html', 'page.css', 'page.js', 'play_page.js', 'play_page.wasm', 'play_page.wasm.map',
  'play_scenarios.txt'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kPageFiles)).then(() => self.skipWaiting()));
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
