// Drives the payment page in headless Chromium over the DevTools protocol: loads the
// address it is given, submits the page's form, then submits the very same form
// (the same one-time nonce) a second time from a copy. Prints one JSON line with
// what the browser showed at each step. Only loopback addresses are opened.
//   node payment_page.mjs URL [SCREENSHOT.png]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(fileURLToPath(new URL('../../server/package.json', import.meta.url)));
const WebSocket = require('ws');

const [url, screenshot] = process.argv.slice(2);
const target = new URL(url);
if (!['127.0.0.1', 'localhost', '[::1]'].includes(target.hostname) || !['http:', 'https:'].includes(target.protocol)) {
  console.error('refusing an address off this machine');
  process.exit(2);
}

const profile = mkdtempSync(join(tmpdir(), 'marigold-chromium-'));
const browser = spawn('chromium', ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-extensions', '--disable-background-networking', '--window-size=720,1280',
  `--user-data-dir=${profile}`, '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0', 'about:blank'],
  { stdio: ['ignore', 'ignore', 'pipe'] });
const stop = (code) => {
  browser.kill('SIGTERM');
  setTimeout(() => { try { rmSync(profile, { recursive: true, force: true }); } catch { /* still in use */ } process.exit(code); }, 300);
};
const timer = setTimeout(() => { console.error('the browser took too long'); stop(3); }, 60_000);

const endpoint = await new Promise((resolve) => {
  let text = '';
  browser.stderr.on('data', (chunk) => {
    text += chunk;
    const m = text.match(/DevTools listening on (ws:\/\/\S+)/);
    if (m) resolve(m[1]);
  });
});
const ws = new WebSocket(endpoint, { perMessageDeflate: false });
await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
let nextId = 1;
const waiting = new Map();
const listeners = [];
ws.on('message', (raw) => {
  const msg = JSON.parse(raw);
  if (msg.id && waiting.has(msg.id)) {
    const { resolve, reject } = waiting.get(msg.id);
    waiting.delete(msg.id);
    return msg.error ? reject(new Error(msg.error.message)) : resolve(msg.result);
  }
  for (const l of listeners) l(msg);
});
const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
  const id = nextId++;
  waiting.set(id, { resolve, reject });
  ws.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
});

const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
const page = (method, params) => send(method, params, sessionId);
await page('Page.enable');
const loaded = () => new Promise((resolve) => {
  const l = (msg) => {
    if (msg.sessionId === sessionId && msg.method === 'Page.loadEventFired') {
      listeners.splice(listeners.indexOf(l), 1);
      resolve();
    }
  };
  listeners.push(l);
});
const evaluate = async (expression) => (await page('Runtime.evaluate', { expression, returnByValue: true })).result.value;
const shown = () => evaluate('({title: document.title, text: document.body ? document.body.innerText : ""})');

const steps = {};
let load = loaded();
await page('Page.navigate', { url });
await load;
steps.form = await shown();
const form = await evaluate(`(() => { const f = document.forms[0]; if (!f) return null;
  return { action: new URL(f.getAttribute('action'), location.href).href, nonce: f.elements.nonce.value }; })()`);
if (screenshot) {
  const { data } = await page('Page.captureScreenshot', { format: 'png' });
  writeFileSync(screenshot, Buffer.from(data, 'base64'));
}
if (form) {
  load = loaded();
  await evaluate('document.querySelector("form button").click()');
  await load;
  steps.first = await shown();
  // The same form again, as a second tab or a replayed request would send it.
  const copy = `<form method="post" action="${form.action}"><input type="hidden" name="nonce" value="${form.nonce}"><button>Pay</button></form>`;
  load = loaded();
  await page('Page.navigate', { url: 'data:text/html,' + encodeURIComponent(copy) });
  await load;
  load = loaded();
  await evaluate('document.querySelector("form button").click()');
  await load;
  steps.second = await shown();
}
console.log(JSON.stringify(steps));
clearTimeout(timer);
ws.close();
stop(0);
