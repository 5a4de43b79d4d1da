// Clicks a button of the sign-in page in a running headless Chromium, the way a person would:
// a real mouse press and release over the button, sent through the DevTools protocol. Then
// waits for the page the browser lands on and checks its title.
// Usage: node click.mjs PROFILE_DIR BUTTON_ID WANT_TITLE
// PROFILE_DIR is Chromium's --user-data-dir, where it writes DevToolsActivePort.
import { readFileSync, existsSync } from 'node:fs';

const [profile, buttonId, wantTitle] = process.argv.slice(2);
const deadline = Date.now() + 60_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fail = (why) => {
  console.error(`click.mjs: ${why}`);
  process.exit(1);
};
setTimeout(() => fail('gave up after 60 s'), 60_000).unref();

async function until(what, probe) {
  while (Date.now() < deadline) {
    const got = await probe().catch(() => undefined);
    if (got !== undefined && got !== null) return got;
    await sleep(100);
  }
  fail(`timed out waiting for ${what}`);
}

const portFile = `${profile}/DevToolsActivePort`;
const port = await until('DevToolsActivePort', async () =>
  existsSync(portFile) ? readFileSync(portFile, 'utf8').split('\n')[0].trim() || null : null);

const page = await until('the authorize page', async () => {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  return targets.find((t) => t.type === 'page' && t.url.includes('/oauth/cli/authorize')) ?? null;
});

const ws = new WebSocket(page.webSocketDebuggerUrl);
await new Promise((resolve, reject) => {
  ws.onopen = resolve;
  ws.onerror = () => reject(new Error('could not connect to the page'));
}).catch((e) => fail(e.message));

let nextId = 0;
const pending = new Map();
ws.onmessage = (ev) => {
  const msg = JSON.parse(ev.data);
  if (msg.id !== undefined && pending.has(msg.id)) {
    pending.get(msg.id)(msg);
    pending.delete(msg.id);
  }
};
function send(method, params = {}) {
  const id = ++nextId;
  ws.send(JSON.stringify({ id, method, params }));
  return new Promise((resolve) => pending.set(id, resolve));
}
async function evaluate(expression) {
  const r = await send('Runtime.evaluate', { expression, returnByValue: true });
  if (r.error || r.result?.exceptionDetails) return null;
  return r.result?.result?.value ?? null;
}

const at = await until(`button #${buttonId}`, () =>
  evaluate(`(() => {
    const b = document.getElementById(${JSON.stringify(buttonId)});
    if (!b || document.readyState !== 'complete') return null;
    const r = b.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`));

for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
  await send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button: 'left', clickCount: 1 });
}

const title = await until(`the title "${wantTitle}"`, async () => {
  const t = await evaluate('document.title');
  return t === wantTitle ? t : null;
});
console.log(`clicked #${buttonId}; landed on "${title}"`);
ws.close();
process.exit(0);
