// The page's service worker: it keeps a copy of the page's files, so that a
// card once opened opens again, music and all, with no network. Each request
// goes to the network first and refreshes the copy, so that a new version of
// the page is used as soon as it can be fetched; without a network the copy
// answers. A card's link differs only in its fragment, which never reaches
// here, so one copy serves every card.
'use strict';

const CACHE = 'tinselby-page';
// Both builds of the program are kept: the page picks one by the browser's
// support of wasm SIMD, which the worker does not learn when it installs, and
// the copy must hold whichever the page loads. A visitor with SIMD pays for
// the other one download, once, in the background.
const FILES = ['./', 'index.html', 'page.js', 'tinselby.js', 'tinselby.wasm', 'tinselby-plain.js',
               'tinselby-plain.wasm', 'music-worklet.js',
               'libopenmpt.worklet.js', 'manifest.webmanifest', 'envelope.png', 'icon.png', 'icon-192.png',
               'icon-512.png'];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith(fetch(request).then((response) => {
        if (response.ok && response.type === 'basic') {
            const copy = response.clone();
            event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
        }
        return response;
    }).catch(() => caches.match(request, { ignoreSearch: true }).then((cached) => {
        if (cached) return cached;
        if (request.mode === 'navigate') return caches.match('index.html');
        return Response.error();
    })));
});
