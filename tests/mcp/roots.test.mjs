// The client's roots: with no --upload-root/--download-root, zorv-mcp asks a client that offers
// roots for them and fences uploads and downloads by the first acceptable one (downloads into
// zorv-mcp-downloads inside it), as the flags would; refused roots (/, the home folder, hidden,
// settings or system folders, no folder at all) are skipped with a note on stderr; a change is
// followed; upload tools appear only once a root exists; flags win over roots.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ListRootsRequestSchema, ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import { startSandbox, envFor, scratch, allTools, rawSession, MCP, matchTranscript } from './lib.mjs';

const sb = await startSandbox();
const home = scratch();
const settings = join(home, 'settings');
const movie = join(home, 'movie');
const other = join(home, 'other');
const flagged = join(home, 'flagged');
for (const d of [settings, join(movie, 'refs'), join(other, 'refs'), flagged, join(home, '.config', 'movie')]) {
  mkdirSync(d, { recursive: true });
}
writeFileSync(join(movie, 'refs', 'jane.png'), 'jane in movie');
writeFileSync(join(other, 'refs', 'jane.png'), 'jane in other');
writeFileSync(join(flagged, 'jane.png'), 'jane in flagged');
const env = envFor(sb, { home, configDir: settings });
const uri = (p) => pathToFileURL(p).href;

/**
 * A client offering `roots` (null: no roots capability), connected to a new zorv-mcp. `asked`
 * counts the roots/list requests; `changed` resolves on the next tools/list_changed.
 */
async function rootsClient(roots, args = ['--toolsets', 'upload,download']) {
  const state = { roots, asked: 0, stderr: '' };
  const caps = roots === null ? {} : { roots: { listChanged: true } };
  const client = new Client({ name: 'zorv-mcp-tests', version: '1.0.0' }, { capabilities: caps });
  let onAsked = [];
  let onChanged = [];
  if (roots !== null) {
    client.setRequestHandler(ListRootsRequestSchema, () => {
      state.asked++;
      const r = { roots: state.roots };
      for (const f of onAsked.splice(0)) f();
      return r;
    });
  }
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => { for (const f of onChanged.splice(0)) f(); });
  state.nextAsk = () => new Promise((resolve) => onAsked.push(resolve));
  state.changed = () => new Promise((resolve) => onChanged.push(resolve));
  const firstAsk = roots === null ? null : state.nextAsk();
  const firstChange = state.changed();
  const transport = new StdioClientTransport({ command: MCP, args, env, stderr: 'pipe' });
  const watchers = [];
  transport.stderr.on('data', (d) => {
    state.stderr += d;
    for (const w of watchers.splice(0)) if (!w()) watchers.push(w);
  });
  // Resolves once stderr says `re`: a pipe of its own, so it may come after the answers.
  state.said = (re) => new Promise((resolve) => {
    const w = () => re.test(state.stderr) && (resolve(), true);
    if (!w()) watchers.push(w);
  });
  await client.connect(transport);
  after(() => client.close());
  if (firstAsk) await firstAsk;
  return { client, state, firstChange };
}

const names = async (client) => (await allTools(client)).map((t) => t.name);

// One asset to download, stored with the service's own calls.
const api = (path, init = {}) =>
  fetch(`${sb.api}${path}`, { ...init, headers: { 'x-api-key': sb.key, 'Content-Type': 'application/json', connection: 'close', ...init.headers } });
const asked = await (await api('/v1/assets/uploads', { method: 'POST', body: JSON.stringify({ filename: 'jane.png', sizeBytes: 4, kind: 'still' }) })).json();
assert.ok((await fetch(asked.data.uploadUrl, { method: 'PUT', body: 'jane', headers: { connection: 'close' } })).ok);
assert.ok((await api(`/v1/assets/${asked.data.assetId}/finalize`, { method: 'POST', body: '{}' })).ok);
const assetId = asked.data.assetId;

async function download(client, out) {
  const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], out } });
  assert.equal(r.isError, false, r.content[0].text);
  return r;
}

const upload = (client, path) => client.callTool({ name: 'asset_upload', arguments: { path } });

test('roots given: the first acceptable one fences uploads and downloads', async () => {
  const { client, state, firstChange } = await rootsClient([{ uri: uri(movie), name: 'movie' }]);
  assert.equal(client.getServerCapabilities().tools.listChanged, true);
  await firstChange;
  assert.ok((await names(client)).includes('asset_upload'));
  const up = await upload(client, 'refs/jane.png');
  assert.equal(up.isError, false, up.content[0].text);
  assert.equal(up.structuredContent.data.sizeBytes, 'jane in movie'.length);
  const outside = await upload(client, join(other, 'refs', 'jane.png'));
  assert.equal(outside.isError, true);
  assert.match(outside.content[0].text, /outside the folder zorv-mcp may upload from/);
  const r = await download(client, 'got');
  const link = r.content.find((c) => c.type === 'resource_link');
  assert.equal(fileURLToPath(link.uri), join(movie, 'zorv-mcp-downloads', 'got', 'jane.png'));
  const read = await client.readResource({ uri: link.uri });
  assert.ok(read.contents[0].blob.length > 0);
  assert.equal(state.asked, 1);
});

test('roots changed: asked again, and the new root fences the next call', async () => {
  const { client, state, firstChange } = await rootsClient([{ uri: uri(movie) }]);
  await firstChange;
  const before = await download(client, 'before');
  state.roots = [{ uri: uri(other) }];
  const asked = state.nextAsk();
  await client.sendRootsListChanged();
  await asked;
  const up = await upload(client, 'refs/jane.png');
  assert.equal(up.isError, false, up.content[0].text);
  assert.equal(up.structuredContent.data.sizeBytes, 'jane in other'.length);
  const r = await download(client, 'after');
  assert.deepEqual(r.structuredContent.files, [join(other, 'zorv-mcp-downloads', 'after', 'jane.png')]);
  // What was written under the root before is still read back.
  const old = before.content.find((c) => c.type === 'resource_link');
  assert.ok((await client.readResource({ uri: old.uri })).contents[0].blob);
  // Roots gone: uploads go, and the list says so.
  state.roots = [];
  const changed = state.changed();
  await client.sendRootsListChanged();
  await changed;
  assert.ok(!(await names(client)).includes('asset_upload'));
});

test('no roots offered: no uploads, downloads in the home folder, nothing asked', async () => {
  const { client } = await rootsClient(null);
  assert.equal(client.getServerCapabilities().tools.listChanged, false);
  assert.ok(!(await names(client)).includes('asset_upload'));
  const r = await download(client, 'plain');
  assert.deepEqual(r.structuredContent.files, [join(home, 'zorv-mcp-downloads', 'plain', 'jane.png')]);
});

test('roots the rules refuse are skipped with a note, the first acceptable one used', async () => {
  const refused = [
    { uri: 'file:///', why: /"file:\/\/\/" .*every file on this computer/ },
    { uri: uri(home), why: /your home folder/ },
    { uri: uri(join(home, '.config', 'movie')), why: /hidden folder \(\.config\)/ },
    { uri: uri(settings), why: /zorv's settings folder/ },
    { uri: 'file:///etc', why: /a folder of the system/ },
    { uri: uri(join(home, 'none')), why: /it is not a folder/ },
    { uri: 'https://example.com/movie', why: /not a file uri of this computer/ },
  ];
  const { client, state, firstChange } = await rootsClient([...refused.map((r) => ({ uri: r.uri })), { uri: uri(other) }]);
  await firstChange;
  for (const r of refused) await state.said(r.why);
  const up = await upload(client, 'refs/jane.png');
  assert.equal(up.structuredContent.data.sizeBytes, 'jane in other'.length);

  // Nothing acceptable at all: as if no root were offered.
  const only = await rootsClient([{ uri: 'file:///' }]);
  const r = await download(only.client, 'slash');
  assert.deepEqual(r.structuredContent.files, [join(home, 'zorv-mcp-downloads', 'slash', 'jane.png')]);
  assert.ok(!(await names(only.client)).includes('asset_upload'));
  await only.state.said(/every file on this computer/);
  assert.ok(!existsSync('/zorv-mcp-downloads'));
});

test('flags win: a root given by a flag is never replaced by the client', async () => {
  const { client } = await rootsClient([{ uri: uri(movie) }], ['--toolsets', 'upload,download', '--upload-root', flagged]);
  const up = await upload(client, 'jane.png');
  assert.equal(up.structuredContent.data.sizeBytes, 'jane in flagged'.length);
  // The download root the flags leave open comes from the client's root.
  const r = await download(client, 'mixed');
  assert.deepEqual(r.structuredContent.files, [join(movie, 'zorv-mcp-downloads', 'mixed', 'jane.png')]);

  const both = join(home, 'both-downloads');
  const fixed = await rootsClient(null, ['--toolsets', 'upload,download', '--upload-root', flagged, '--download-root', both]);
  const d = await download(fixed.client, 'x');
  assert.deepEqual(d.structuredContent.files, [join(both, 'x', 'jane.png')]);
  assert.equal(readFileSync(join(both, 'x', 'jane.png'), 'utf8').length > 0, true);
});

// The stateless revision: a call that touches files asks for the roots with the call itself
// (input_required) and is repeated with them; the list follows the request's own capabilities.
// Recorded in transcripts/roots-2026-07-28.jsonl with the scratch folder, the question's key
// (made under a secret of each process) and the service's ids written as placeholders.
// Re-record with ZORV_MCP_REGEN=1 and review the diff.
test('the 2026-07-28 flow asks for roots inside the call, by a recorded transcript', async () => {
  const FILE = new URL('./transcripts/roots-2026-07-28.jsonl', import.meta.url);
  const meta = (caps) => ({
    'io.modelcontextprotocol/protocolVersion': '2026-07-28',
    'io.modelcontextprotocol/clientCapabilities': caps,
    'io.modelcontextprotocol/clientInfo': { name: 'zorv-mcp-tests', version: '1.0.0' },
  });
  const roots = { roots: [{ uri: 'file:///' }, { uri: '$ROOT_URI' }] };
  const call = (id, name, args, extra = {}) =>
    ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args, _meta: meta({ roots: {} }), ...extra } });
  const requests = [
    call(1, 'asset_upload', { path: 'refs/jane.png' }),
    call(2, 'asset_upload', { path: 'refs/jane.png' }, { inputResponses: { $KEY: roots } }),
    // An answer under a key this call never asked by is not taken: asked again.
    call(3, 'asset_upload', { path: 'refs/jane.png' }, { inputResponses: { 'roots-0000': roots } }),
    call(4, 'asset_download', { assetIds: ['$ASSET'], out: 'stateless' }, { inputResponses: { $KEY: roots } }),
    { jsonrpc: '2.0', id: 5, method: 'resources/read', params: { uri: '$ROOT_URI/zorv-mcp-downloads/stateless/jane.png', _meta: meta({}) } },
    // Without roots in its capabilities, the call is fenced as at start: no uploads at all.
    { jsonrpc: '2.0', id: 6, method: 'tools/call', params: { name: 'asset_upload', arguments: { path: 'refs/jane.png' }, _meta: meta({}) } },
  ];
  const s = rawSession(env, ['--toolsets', 'upload,download']);
  let key = '';
  const fill = (r) => JSON.parse(JSON.stringify(r)
    .replaceAll('$ROOT_URI', uri(movie)).replaceAll('$KEY', key).replaceAll('$ASSET', assetId));
  const placeholders = (a) => JSON.parse(JSON.stringify(a)
    .replaceAll(uri(movie), '$ROOT_URI').replaceAll(movie, '$ROOT').replaceAll(key || '\0', '$KEY')
    .replace(/\b(asset|req)_[0-9A-Z]+\b/g, '$$$1_ID').replace(/127\.0\.0\.1:\d+/g, '127.0.0.1:$$PORT'));
  const answers = [];
  for (const r of requests) {
    s.send(fill(r));
    const a = await s.next();
    if (!key && a.result?.inputRequests) key = Object.keys(a.result.inputRequests)[0];
    answers.push(placeholders(a));
  }
  // The list is the request's: the upload tool only for a client that shares roots.
  const names = async (id, caps) => {
    s.send({ jsonrpc: '2.0', id, method: 'tools/list', params: { _meta: meta(caps) } });
    return (await s.next()).result.tools.map((t) => t.name);
  };
  assert.ok((await names(7, { roots: {} })).includes('asset_upload'));
  assert.ok(!(await names(8, {})).includes('asset_upload'));
  assert.equal(await s.close(), 0);
  matchTranscript(FILE, requests, answers);
  // What the flow promises, whatever was recorded.
  assert.deepEqual(answers[0].result.inputRequests, { $KEY: { method: 'roots/list', params: {} } });
  assert.equal(answers[1].result.resultType, 'complete');
  assert.equal(answers[1].result.isError, false);
  assert.equal(answers[2].result.resultType, 'input_required');
  assert.equal(answers[3].result.structuredContent.files[0], '$ROOT/zorv-mcp-downloads/stateless/jane.png');
  assert.equal(answers[4].result.contents[0].blob, Buffer.from('jane').toString('base64'));
  assert.equal(answers[5].error.code, -32602);
});

test('stateless: roots asked again beside an approval, so the repeated call has both', async () => {
  const meta = {
    'io.modelcontextprotocol/protocolVersion': '2026-07-28',
    'io.modelcontextprotocol/clientCapabilities': { roots: {}, elicitation: {} },
  };
  const s = rawSession(env, ['--toolsets', 'download', '--ask', 'credits']);
  const call = (id, inputResponses) => {
    s.send({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'export_cut', arguments: { out: 'cut', confirm: true }, _meta: meta, ...(inputResponses ? { inputResponses } : {}) } });
    return s.next();
  };
  const first = (await call(1)).result;
  assert.equal(first.resultType, 'input_required');
  const [rootsKey] = Object.keys(first.inputRequests);
  assert.equal(first.inputRequests[rootsKey].method, 'roots/list');
  const given = { [rootsKey]: { roots: [{ uri: uri(other) }] } };
  // With the roots, the call asks for the approval, and for the roots again beside it.
  const second = (await call(2, given)).result;
  assert.equal(second.resultType, 'input_required');
  const approvalKey = Object.keys(second.inputRequests).find((k) => k !== rootsKey);
  assert.equal(second.inputRequests[approvalKey].method, 'elicitation/create');
  assert.deepEqual(second.inputRequests[rootsKey], { method: 'roots/list', params: {} });
  const third = (await call(3, { ...given, [approvalKey]: { action: 'accept', content: { approve: true } } })).result;
  assert.equal(third.resultType, 'complete');
  assert.equal(third.isError, false, third.content[0].text);
  assert.ok(third.structuredContent.files.length > 0, third.content[0].text);
  for (const f of third.structuredContent.files) assert.ok(f.startsWith(join(other, 'zorv-mcp-downloads', 'cut')), f);
  assert.equal(await s.close(), 0);
});
