'use strict';
// The site kept for when its server cannot be reached (a service worker): every answer comes from
// the server while it answers, so a new deploy is seen at once; when the network fails, the kept
// copy answers. What is kept is one deploy, whole: the page (index.html) and every file it names,
// each by its name with "?v=" and its content's hash. A page that comes anew from the server has
// the files it names that are not kept yet fetched, and the files it no longer names dropped, so
// the kept copy never mixes two deploys.
const kCache = 'afterglow-site';
const kSite = new URL('./', self.location.href).href;
const kPage = `${kSite}index.html`;   // the page, whatever its address's query
const kKeepHeader = 'X-Afterglow-Keep';  // marks the fetches made only to keep the site

// The files a page names with their hash, as addresses.
const namedFiles = (html) => [...html.matchAll(/(?:src|href|data-[a-z-]+)="([\w.-]+\?v=[0-9a-f]+)"/g)]
    .map(([, name]) => new URL(name, kSite).href);

// Keeps `html` as the page, fetches what it names that is not kept, and drops what it no longer names.
async function keepSite(html) {
  const cache = await caches.open(kCache);
  const files = namedFiles(html);
  await cache.put(kPage, new Response(html, {headers: {'Content-Type': 'text/html; charset=utf-8'}}));
  for (const file of files) {
    if (await cache.match(file)) continue;
    const response = await fetch(file, {headers: {[kKeepHeader]: '1'}});
    if (response.status === 200) await cache.put(file, response);
  }
  const keep = new Set([kPage, ...files]);
  for (const request of await cache.keys()) if (!keep.has(request.url)) await cache.delete(request);
}

async function fetchPage() {
  const response = await fetch(kSite, {cache: 'no-store', headers: {[kKeepHeader]: '1'}});
  if (response.status !== 200) throw new Error(`the page: HTTP ${response.status}`);
  return response.text();
}

self.addEventListener('install', (event) => {
  self.skipWaiting();
  event.waitUntil(fetchPage().then(keepSite).catch(() => {}));
});
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

const isPage = (request) => request.mode === 'navigate' || new URL(request.url).pathname.endsWith('/index.html');

async function answer(event) {
  const request = event.request;
  try {
    const response = await fetch(request);
    if (isPage(request) && response.status === 200) event.waitUntil(response.clone().text().then(keepSite).catch(() => {}));
    return response;
  } catch (e) {
    // The network failed: the kept copy, if there is one.
    const kept = await caches.match(isPage(request) ? kPage : request.url, {cacheName: kCache});
    if (kept) return kept;
    throw e;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(kSite)) return;
  event.respondWith(answer(event));
});
