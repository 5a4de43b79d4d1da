// zorv-mcp against links and a service that hold a call up or overwhelm it, on loopback: a link
// that goes quiet or trickles ends the call with an answer naming it (the upload link, the
// download link of one file, or ZORV), a call ends at its whole-call limit, a reply past the
// per-call cap is refused unread, a request line past its cap is refused while the server goes
// on, and a download of hundreds of files is summed up instead of listed. The limits are set
// small through ZORV_TEST_CALL_LIMIT_MS (a third of it, at least 1 s, is the stall window),
// so that each case takes seconds; outcomes are checked, never durations.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { connect, rawSession, scratch } from './lib.mjs';

// Every request goes to `handle`; the open responses are ended when the file's tests end.
let handle = (req, res) => reply(res, 404, { error: { code: 'not_found', message: 'nothing here' } });
const held = new Set();
const server = createServer((req, res) => handle(req, res));
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;
after(() => {
  for (const res of held) res.destroy();
  server.close();
});

function reply(res, status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

// Never answers; the response is kept to be ended at the end.
function hold(req, res) {
  held.add(res);
  req.on('close', () => held.delete(res));
}

// Sends `size` bytes, `piece` at a time every `everyMs`, until done or the client goes.
function trickle(res, { size, piece, everyMs }) {
  held.add(res);
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': size });
  let sent = 0;
  const timer = setInterval(() => {
    const n = Math.min(piece, size - sent);
    res.write(Buffer.alloc(n, 0x61));
    sent += n;
    if (sent >= size) {
      clearInterval(timer);
      res.end();
    }
  }, everyMs);
  res.on('close', () => {
    clearInterval(timer);
    held.delete(res);
  });
}

// A listing of `n` files, each at /links/download/<i>.
const listing = (n) => ({
  assets: Array.from({ length: n }, (_, i) => ({ url: `${base}/links/download/${i + 1}`, filename: `f${i + 1}.bin`, kind: 'file' })),
});

const root = scratch();
mkdirSync(join(root, 'refs'));
// Small, so that what it sends at once does not count for the link in the window after.
writeFileSync(join(root, 'refs', 'still.png'), 'x'.repeat(100));
const envWith = (limitMs) => ({
  ZORV_API_URL: base,
  ZORV_APP_URL: 'http://127.0.0.1:9',
  ZORV_CONFIG_DIR: scratch(),
  ZORV_API_KEY: 'zk_test_stalls',
  HOME: scratch(),
  LC_ALL: 'C.UTF-8',
  ...(limitMs ? { ZORV_TEST_CALL_LIMIT_MS: String(limitMs) } : {}),
});
const args = ['--toolsets', 'all', '--upload-root', root];

test('a link that stalls or outlasts the call ends it, with an answer naming the link', async () => {
  const cases = [
    {
      name: 'an upload link that never answers',
      limitMs: 9000,
      tool: 'asset_upload',
      arguments: { path: 'refs/still.png' },
      serve: (req, res) => {
        if (req.url === '/v1/assets/uploads') {
          return reply(res, 200, { data: { assetId: 'asset_1', uploadUrl: `${base}/links/upload/1` } });
        }
        if (req.url.startsWith('/links/upload/')) return hold(req, res);
        reply(res, 500, { error: { code: 'unexpected', message: req.url } });
      },
      want: /^The upload link stalled: less than 1 KiB moved in 3 s, so zorv-mcp gave the call up\.$/,
    },
    {
      name: 'download links that trickle two bytes at a time',
      limitMs: 9000,
      tool: 'asset_download',
      arguments: { assetIds: ['asset_1'], out: 'trickle' },
      serve: (req, res) => {
        if (req.url.startsWith('/links/download/')) return trickle(res, { size: 4096, piece: 2, everyMs: 200 });
        reply(res, 200, listing(50));
      },
      want: /^The download link of f1\.bin stalled: less than 1 KiB moved in 3 s, so zorv-mcp gave the call up\.$/,
    },
    {
      name: 'download links fast enough for the floor, too slow for the call',
      limitMs: 9000,
      tool: 'asset_download',
      arguments: { assetIds: ['asset_1'], out: 'slow' },
      serve: (req, res) => {
        if (req.url.startsWith('/links/download/')) return trickle(res, { size: 1 << 20, piece: 4096, everyMs: 100 });
        reply(res, 200, listing(50));
      },
      want: /^The download link of f1\.bin was still busy when the call reached its limit of 9 s, so zorv-mcp gave the call up\.$/,
    },
    {
      name: 'a service that never answers',
      limitMs: 9000,
      tool: 'shot_get',
      arguments: { shotId: 'shot_01H8N4' },
      serve: hold,
      want: /^ZORV stalled: less than 1 KiB moved in 3 s, so zorv-mcp gave the call up\.$/,
    },
  ];
  for (const c of cases) {
    handle = c.serve;
    const client = await connect(envWith(c.limitMs), args, { cwd: root });
    const r = await client.callTool({ name: c.tool, arguments: c.arguments }, undefined, { timeout: 120000 });
    assert.equal(r.isError, true, `${c.name}: ${r.content[0].text}`);
    assert.match(r.structuredContent.error.message, c.want, c.name);
    assert.equal(r.structuredContent.error.kind, 'unreachable', c.name);
    assert.match(r.content[0].text, /Try the call again/, c.name);
    await client.close();
  }
});

test('a reply past the per-call cap is refused unread, and the server goes on', async () => {
  const huge = JSON.stringify({ data: { items: Array.from({ length: 900000 }, () => ({ id: 's' })) } });
  assert.ok(huge.length > 8 << 20);
  const client = await connect(envWith(), args, { cwd: root });
  for (const chunked of [false, true]) {
    handle = (req, res) => {
      if (!chunked) return reply(res, 200, huge);
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(huge);
    };
    const r = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N4' } }, undefined, { timeout: 120000 });
    assert.equal(r.isError, true, r.content[0].text);
    assert.match(r.structuredContent.error.message, /larger than 8 MiB/);
    assert.match(r.content[0].text, /Ask for less at once/);
  }
  handle = (req, res) => reply(res, 200, { data: { shotId: 'shot_01H8N4', title: 'fine' } });
  const ok = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N4' } });
  assert.equal(ok.isError, false, ok.content[0].text);
});

test('a request line past its cap is refused, and the server goes on', async () => {
  const session = rawSession(envWith());
  const items = Array.from({ length: 1000000 }, () => 1);
  session.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'shot_get', arguments: { shotId: 'shot_01H8N4', extra: items } } });
  const refused = await session.next();
  assert.equal(refused.id, null);
  assert.equal(refused.error.code, -32600);
  assert.match(refused.error.message, /too long/);
  session.send({ jsonrpc: '2.0', id: 2, method: 'tools/list', params: {} });
  const listed = await session.next();
  assert.equal(listed.id, 2);
  assert.ok(listed.result.tools.length > 0);
  assert.equal(await session.close(), 0);
});

test('a download of hundreds of files is summed up, not listed', async () => {
  handle = (req, res) => {
    if (req.url.startsWith('/links/download/')) return reply(res, 200, 'x');
    reply(res, 200, listing(200));
  };
  const client = await connect(envWith(), args, { cwd: root });
  const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: ['asset_1'], out: 'many' } }, undefined, { timeout: 120000 });
  assert.equal(r.isError, false, r.content[0].text);
  const links = r.content.filter((b) => b.type === 'resource_link');
  assert.deepEqual(links.map((l) => l.name), Array.from({ length: 20 }, (_, i) => `f${i + 1}.bin`));
  assert.equal(r.content.length, 21);
  assert.match(r.content[0].text, /^200 file\(s\) → .*many/);
  assert.match(r.content[0].text, /^200 file\(s\) → .*many: f1\.bin, f2\.bin, f3\.bin and 197 more\.$/m);
  assert.equal(r.structuredContent.files.length, 20);
  assert.equal(r.structuredContent.moreFiles, 180);
});
