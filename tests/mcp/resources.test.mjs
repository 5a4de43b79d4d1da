// Resources: a file zorv-mcp downloaded is read back through resources/read (beneath the
// download root, as downloads are written: no "..", no link, nothing hidden, regular files
// under a size cap), and nothing else on the disk is; a shot and a scene are read by id through
// the service, and their ids completed from its lists. Declared only when offered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startSandbox, envFor, connect, scratch, rawSession, MODERN } from './lib.mjs';

const sb = await startSandbox();
const home = scratch();
const outside = join(home, 'private');
mkdirSync(outside);
writeFileSync(join(outside, 'secret.txt'), 'not for the model');
const env = envFor(sb, { home });
const downloads = join(home, 'zorv-mcp-downloads');
const api = (path, init = {}) =>
  fetch(`${sb.api}${path}`, { ...init, headers: { 'x-api-key': sb.key, 'Content-Type': 'application/json', ...init.headers } });

// An asset stored on the sandbox with the service's own calls.
async function asset(filename, content) {
  const asked = await (await api('/v1/assets/uploads', { method: 'POST', body: JSON.stringify({ filename, sizeBytes: content.length, kind: 'still' }) })).json();
  assert.ok((await fetch(asked.data.uploadUrl, { method: 'PUT', body: content, headers: { connection: 'close' } })).ok);
  assert.ok((await api(`/v1/assets/${asked.data.assetId}/finalize`, { method: 'POST', body: '{}' })).ok);
  return asked.data.assetId;
}

const client = await connect(env, ['--toolsets', 'select,download']);

// The error a refused read comes back with.
async function refused(uri) {
  const e = await client.readResource({ uri }).then(() => null, (err) => err);
  assert.ok(e, `${uri} was read`);
  assert.equal(e.code, -32002, `${uri}: ${e.message}`);
  assert.equal(e.data.uri, uri);
  return e.message;
}

test('resources and completions are declared only when offered', async () => {
  assert.deepEqual(client.getServerCapabilities().resources, { listChanged: false, subscribe: false });
  assert.deepEqual(client.getServerCapabilities().completions, {});
  // Downloads but no shot or scene reader: files only, nothing to complete.
  const files = await connect(env, ['--toolsets', 'download']);
  assert.ok(files.getServerCapabilities().resources);
  assert.equal(files.getServerCapabilities().completions, undefined);
  assert.deepEqual((await files.listResourceTemplates()).resourceTemplates, []);
  // Neither: no capability, and the methods are unknown.
  const none = await connect(env, ['--tools', 'batch_get']);
  assert.equal(none.getServerCapabilities().resources, undefined);
  const e = await none.readResource({ uri: 'zorv://shot/shot_01' }).then(() => null, (err) => err);
  assert.equal(e.code, -32601);
});

test('a downloaded file reads back with its media type, as text or base64', async () => {
  const cases = [
    { name: 'frame.png', content: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 255]), mimeType: 'image/png', want: 'blob' },
    { name: 'notes.txt', content: Buffer.from('scene 1: ünder the bridge\n'), mimeType: 'text/plain', want: 'text' },
    { name: 'odd.txt', content: Buffer.from([0xff, 0xfe, 0x41]), mimeType: 'text/plain', want: 'blob' },
  ];
  for (const c of cases) {
    await test(c.name, async () => {
      const id = await asset(c.name, c.content);
      const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [id], out: 'read' } });
      assert.equal(r.isError, false, r.content[0].text);
      const link = r.content.find((b) => b.type === 'resource_link');
      const read = await client.readResource({ uri: link.uri });
      assert.equal(read.contents.length, 1);
      const got = read.contents[0];
      assert.equal(got.uri, link.uri);
      assert.equal(got.mimeType, c.mimeType);
      if (c.want === 'text') assert.equal(got.text, c.content.toString('utf8'));
      else assert.deepEqual(Buffer.from(got.blob, 'base64'), c.content);
    });
  }
});

test('nothing outside the download root, behind a link, hidden or too big is read', async () => {
  mkdirSync(join(downloads, 'more', '.hidden'), { recursive: true });
  writeFileSync(join(downloads, 'more', '.hidden', 'x.txt'), 'hidden');
  writeFileSync(join(downloads, 'more', '.env'), 'TOKEN=1');
  symlinkSync(join(outside, 'secret.txt'), join(downloads, 'more', 'link.txt'));
  symlinkSync(outside, join(downloads, 'door'));
  writeFileSync(join(downloads, 'more', 'big.bin'), '');
  truncateSync(join(downloads, 'more', 'big.bin'), 6 * 1024 * 1024 + 1);
  writeFileSync(join(downloads, 'more', 'edge.bin'), '');
  truncateSync(join(downloads, 'more', 'edge.bin'), 6 * 1024 * 1024);
  const file = (p) => pathToFileURL(p).href;
  const cases = [
    { name: 'outside', uri: file(join(outside, 'secret.txt')), why: /not a file zorv-mcp wrote/ },
    { name: 'dot-dot', uri: `file://${downloads}/../private/secret.txt`, why: /not a file zorv-mcp wrote/ },
    { name: 'escaped dot-dot', uri: `file://${downloads}/%2E%2E/private/secret.txt`, why: /not a file zorv-mcp wrote/ },
    { name: 'a link to a file', uri: file(join(downloads, 'more', 'link.txt')), why: /symbolic link/ },
    { name: 'through a linked folder', uri: file(join(downloads, 'door', 'secret.txt')), why: /symbolic link/ },
    { name: 'hidden file', uri: file(join(downloads, 'more', '.env')), why: /hidden/ },
    { name: 'inside a hidden folder', uri: file(join(downloads, 'more', '.hidden', 'x.txt')), why: /hidden/ },
    { name: 'a folder', uri: file(join(downloads, 'more')), why: /isn't a regular file/ },
    { name: 'the root itself', uri: file(downloads), why: /not a file zorv-mcp wrote/ },
    { name: 'missing', uri: file(join(downloads, 'none.txt')), why: /Couldn't read/ },
    { name: 'over the cap', uri: file(join(downloads, 'more', 'big.bin')), why: /more than the 6 MiB/ },
    { name: 'another host', uri: `file://example.com${downloads}/read/notes.txt`, why: /not a file uri/ },
    { name: 'a query', uri: file(join(downloads, 'read', 'notes.txt')) + '?x=1', why: /not a file uri/ },
    { name: 'a NUL', uri: `file://${downloads}/read/notes.txt%00.png`, why: /not a file uri/ },
    { name: 'another scheme', uri: 'https://example.com/a.png', why: /reads only the files it downloaded/ },
    { name: 'the system', uri: 'file:///etc/passwd', why: /not a file zorv-mcp wrote/ },
  ];
  for (const c of cases) {
    await test(c.name, async () => assert.match(await refused(c.uri), c.why));
  }
  // At the cap exactly, a file is read.
  const edge = await client.readResource({ uri: file(join(downloads, 'more', 'edge.bin')) });
  assert.equal(Buffer.from(edge.contents[0].blob, 'base64').length, 6 * 1024 * 1024);
});

test('shots and scenes are read through the service by id', async () => {
  const { resourceTemplates } = await client.listResourceTemplates();
  assert.deepEqual(resourceTemplates.map((t) => t.uriTemplate), ['zorv://shot/{shotId}', 'zorv://scene/{sceneId}']);
  const shot = (await (await api('/v1/shots?limit=1')).json()).data.items[0];
  const scene = (await (await api('/v1/scenes?limit=1')).json()).data.items[0];
  for (const [uri, id] of [[`zorv://shot/${shot.id}`, shot.id], [`zorv://scene/${scene.id}`, scene.id]]) {
    const r = await client.readResource({ uri });
    assert.equal(r.contents[0].uri, uri);
    assert.equal(r.contents[0].mimeType, 'text/plain');
    assert.ok(r.contents[0].text.includes(id), r.contents[0].text);
  }
  assert.match(await refused('zorv://shot/shot_00000000NOPE'), /Resource not found/);
  assert.match(await refused('zorv://shot/../../v1/credits'), /Resource not found/);
  assert.match(await refused('zorv://character/char_01'), /reads only/);
});

test('ids complete from the service lists, at most 100 at a time', async () => {
  const shots = (await (await api('/v1/shots?limit=200')).json()).data.items.map((s) => s.id);
  const complete = (uri, name, value) =>
    client.complete({ ref: { type: 'ref/resource', uri }, argument: { name, value } });
  const all = (await complete('zorv://shot/{shotId}', 'shotId', '')).completion;
  assert.deepEqual(all.values, shots.slice(0, 100));
  assert.equal(all.total, shots.length);
  assert.equal(all.hasMore, shots.length > 100);
  const one = (await complete('zorv://shot/{shotId}', 'shotId', shots[0])).completion;
  assert.ok(one.values.includes(shots[0]));
  assert.ok(one.values.every((v) => v.startsWith(shots[0])));
  const scenes = (await complete('zorv://scene/{sceneId}', 'sceneId', 'scene_')).completion;
  assert.ok(scenes.values.length > 0 && scenes.values.every((v) => v.startsWith('scene_')));
  assert.deepEqual((await complete('zorv://shot/{shotId}', 'shotId', 'nothing_like_it')).completion.values, []);
  assert.deepEqual((await complete('zorv://shot/{shotId}', 'sceneId', '')).completion.values, []);
});

test('the 2026-07-28 era reads and completes with resultType', async () => {
  const s = rawSession(env, ['--toolsets', 'select,download']);
  s.send({ jsonrpc: '2.0', id: 1, method: 'server/discover', params: { _meta: MODERN } });
  const d = await s.next();
  assert.ok(d.result.capabilities.resources && d.result.capabilities.completions);
  s.send({ jsonrpc: '2.0', id: 2, method: 'resources/templates/list', params: { _meta: MODERN } });
  assert.equal((await s.next()).result.resultType, 'complete');
  s.send({ jsonrpc: '2.0', id: 3, method: 'resources/read', params: { uri: 'file:///etc/passwd', _meta: MODERN } });
  const e = await s.next();
  assert.equal(e.error.code, -32002);
  assert.equal(e.error.data.uri, 'file:///etc/passwd');
  s.send({ jsonrpc: '2.0', id: 4, method: 'completion/complete', params: { ref: { type: 'ref/resource', uri: 'zorv://scene/{sceneId}' }, argument: { name: 'sceneId', value: '' }, _meta: MODERN } });
  const c = await s.next();
  assert.equal(c.result.resultType, 'complete');
  assert.ok(c.result.completion.values.length > 0);
  // Requests of the wrong shape get -32602 and the server goes on.
  const bad = [
    { method: 'resources/read', params: {} },
    { method: 'resources/read', params: { uri: 42 } },
    { method: 'completion/complete', params: { ref: 'zorv://shot/{shotId}', argument: { name: 'shotId', value: '' } } },
    { method: 'completion/complete', params: { ref: { type: 'ref/resource', uri: 'zorv://shot/{shotId}' }, argument: { name: 'shotId', value: 7 } } },
    { method: 'completion/complete', params: { ref: { type: 'ref/nothing' }, argument: { name: 'x', value: '' } } },
  ];
  for (const [i, b] of bad.entries()) {
    s.send({ jsonrpc: '2.0', id: 10 + i, method: b.method, params: { ...b.params, _meta: MODERN } });
    const r = await s.next();
    assert.equal(r.error?.code, -32602, JSON.stringify(b));
    assert.equal(r.id, 10 + i);
  }
  assert.equal(await s.close(), 0);
});
