// The fences around the user's disk. Uploads are offered only with an upload root and read only
// plain files under it: no link, nothing hidden, not zorv's settings. Downloads write only under
// the download root (by default a folder of their own in the home folder, made private), come
// back as links, are named so they cannot steer a terminal or hide, and say what they wrote when
// they stop part-way. A folder flipped to a link and back while calls run lets nothing out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { Worker } from 'node:worker_threads';
import { mkdirSync, writeFileSync, symlinkSync, readdirSync, readFileSync, existsSync, statSync, rmSync } from 'node:fs';
import { join, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSandbox, envFor, connect, scratch, allTools, MCP } from './lib.mjs';

const sb = await startSandbox();
const home = scratch();
const root = join(home, 'work');
const outside = join(home, 'private');
// The settings folder sits inside the upload root under a plain name: still never read.
const settings = join(root, 'settings');
mkdirSync(join(root, 'refs'), { recursive: true });
mkdirSync(join(root, '.ssh'));
mkdirSync(settings);
mkdirSync(outside);
writeFileSync(join(root, 'refs', 'jane.png'), 'a picture of jane');
writeFileSync(join(root, '.env'), 'TOKEN=ENVSECRET');
writeFileSync(join(root, '.ssh', 'id_ed25519'), 'KEYSECRET');
writeFileSync(join(settings, 'credentials.json'), '{"refreshToken":"RTSECRET"}');
writeFileSync(join(outside, 'secret.txt'), 'not for ZORV');
symlinkSync(join(outside, 'secret.txt'), join(root, 'refs', 'link.txt'));
symlinkSync(outside, join(root, 'away'));

const env = envFor(sb, { home, configDir: settings });
const downloads = join(home, 'zorv-mcp-downloads');
// Connections are not kept: a kept one would hold the test process open until the sandbox's
// keep-alive runs out.
const api = (path, init = {}) =>
  fetch(`${sb.api}${path}`, { ...init, headers: { 'x-api-key': sb.key, 'Content-Type': 'application/json', connection: 'close', ...init.headers } });
const knobs = (k) => api('/sandbox/knobs', { method: 'POST', body: JSON.stringify(k) });
const stored = async () => (await (await api('/sandbox/assets')).json()).assets;

// Started in `root`, which is neither root by default any more.
const client = await connect(env, ['--toolsets', 'upload,download', '--upload-root', root], { cwd: root });

async function upload(path) {
  const r = await client.callTool({ name: 'asset_upload', arguments: { path } });
  assert.equal(r.isError, false, r.content[0].text);
  return r.structuredContent.data.assetId;
}

// An asset stored under a name zorv-mcp would never send, made with the service's own calls.
async function hostileAsset(filename, content = 'hello\n') {
  const asked = await (await api('/v1/assets/uploads', { method: 'POST', body: JSON.stringify({ filename, sizeBytes: content.length, kind: 'still' }) })).json();
  assert.ok((await fetch(asked.data.uploadUrl, { method: 'PUT', body: content, headers: { connection: 'close' } })).ok);
  assert.ok((await api(`/v1/assets/${asked.data.assetId}/finalize`, { method: 'POST', body: '{}' })).ok);
  return asked.data.assetId;
}

test('uploads read plain files under the upload root and nothing else', async () => {
  for (const path of ['refs/jane.png', join(root, 'refs', 'jane.png')]) {
    const r = await client.callTool({ name: 'asset_upload', arguments: { path, kind: 'reference' } });
    assert.equal(r.isError, false, r.content[0].text);
    assert.equal(r.structuredContent.data.filename, 'jane.png');
    assert.equal(r.structuredContent.data.sizeBytes, 17);
  }
  const refused = [
    { path: join(outside, 'secret.txt'), message: /is outside the folder zorv-mcp may upload from/ },
    { path: '../private/secret.txt', message: /is outside the folder zorv-mcp may upload from/ },
    { path: 'refs/link.txt', message: /is a symbolic link or lies behind one, and uploads follow no links/ },
    { path: 'away/secret.txt', message: /is a symbolic link or lies behind one/ },
    { path: '.env', message: /^\.env is hidden/ },
    { path: '.ssh/id_ed25519', message: /^\.ssh\/id_ed25519 is hidden/ },
    { path: join(root, '.ssh', 'id_ed25519'), message: /is hidden/ },
    { path: 'settings/credentials.json', message: /is in zorv's settings folder/ },
    { path: 'refs', message: /isn't a regular file/ },
    { path: 'refs/none.png', message: /Couldn't find refs\/none.png/ },
  ];
  for (const c of refused) {
    const r = await client.callTool({ name: 'asset_upload', arguments: { path: c.path } });
    assert.equal(r.isError, true, c.path);
    assert.match(r.structuredContent.error.message, c.message, c.path);
    assert.equal(r.structuredContent.error.kind, 'usage');
    assert.doesNotMatch(r.content[0].text, /--upload-root/, 'refusals speak the model\'s terms');
  }
  const all = JSON.stringify(await stored());
  for (const secret of ['secret', 'ENVSECRET', 'KEYSECRET', 'RTSECRET', 'credentials']) {
    assert.ok(!all.includes(secret), `${secret}: nothing private reached ZORV`);
  }
});

test('without an upload root nothing is read, and search_tools says how to offer it', async () => {
  const plain = await connect(env, ['--toolsets', 'upload,download'], { cwd: root });
  const names = (await allTools(plain)).map((t) => t.name);
  assert.ok(!names.includes('asset_upload'));
  assert.ok(names.includes('asset_download') && names.includes('character_create'));
  const one = await plain.callTool({ name: 'search_tools', arguments: { name: 'asset_upload' } });
  assert.equal(one.structuredContent.tool.listed, false);
  assert.match(one.structuredContent.tool.unavailable, /offered only when zorv-mcp is started with an upload root \(--upload-root FOLDER, or a client that shares a folder\)\.$/);
  const bare = await connect(env, [], { cwd: '/' });
  const found = await bare.callTool({ name: 'search_tools', arguments: { query: 'asset upload' } });
  const hit = found.structuredContent.tools.find((t) => t.name === 'asset_upload');
  assert.match(hit.unavailable, /upload root \(--upload-root FOLDER, or a client that shares a folder\) and with --toolsets upload/);
  const called = await plain.callTool({ name: 'asset_upload', arguments: { path: '/etc/passwd' } }).catch((e) => e);
  assert.ok(called instanceof Error || called.isError, 'an unlisted tool is not run');
});

test('roots that would open too much are refused at start', () => {
  const cases = [
    { args: ['--upload-root', '/'], stderr: /The upload root can't be \/: that is every file on this computer\./ },
    { args: ['--upload-root', home], stderr: /The upload root can't be your home folder/ },
    { args: ['--upload-root', '.'], cwd: home, stderr: /The upload root can't be your home folder/ },
    { args: ['--download-root', home], stderr: /The download root can't be your home folder/ },
    { args: ['--download-root', '/'], stderr: /The download root can't be \// },
    { args: ['--upload-root', join(home, 'nothere')], stderr: /The upload root .*nothere isn't a folder\./ },
  ];
  for (const c of cases) {
    const r = spawnSync(MCP, c.args, { env, cwd: c.cwd ?? root, input: '', encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 2, `${c.args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, c.stderr, c.args.join(' '));
    assert.equal(r.stdout, '', 'nothing on the protocol stream');
  }
});

test('downloads go to a folder of their own in the home folder, made private, and stay there', async () => {
  const assetId = await upload('refs/jane.png');
  for (const out of [undefined, 'assets', 'assets/nested/deeper']) {
    const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], ...(out ? { out } : {}) } });
    assert.equal(r.isError, false, r.content[0].text);
    const folder = join(downloads, out ?? '');
    assert.deepEqual(r.structuredContent.files, [join(folder, 'jane.png')]);
    const link = r.content.find((c) => c.type === 'resource_link');
    assert.equal(link.name, 'jane.png');
    assert.equal(link.mimeType, 'image/png');
    assert.equal(readFileSync(fileURLToPath(link.uri), 'utf8'), 'a picture of jane');
  }
  assert.equal(statSync(downloads).mode & 0o777, 0o700);
  assert.ok(!existsSync(join(root, 'zorv-downloads')), 'nothing where the server started');
  assert.ok(!existsSync(join(root, 'zorv-mcp-downloads')));

  symlinkSync(outside, join(downloads, 'door'));
  const refused = [
    { out: '../escape', message: /is outside the folder zorv-mcp may download into/ },
    { out: '/tmp', message: /is outside the folder zorv-mcp may download into/ },
    { out: 'assets/../../escape', message: /is outside the folder zorv-mcp may download into/ },
    { out: '.git/hooks', message: /^\.git\/hooks is hidden/ },
    { out: 'assets/.cache', message: /is hidden/ },
    // A link planted inside the download root is found when the folder is opened.
    { out: 'door', message: /door is a symbolic link or lies behind one, and downloads follow no links/ },
    { out: 'door/deeper', message: /is a symbolic link or lies behind one/ },
  ];
  for (const c of refused) {
    const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], out: c.out } });
    assert.equal(r.isError, true, c.out);
    assert.match(r.structuredContent.error.message, c.message, c.out);
    assert.deepEqual(r.structuredContent.files ?? [], [], c.out);
  }
  assert.deepEqual(readdirSync(outside).sort(), ['secret.txt']);
  assert.ok(!existsSync(join(home, 'escape')));
});

test('a download keeps the files already there: the new one goes beside them, and the answer says so', async () => {
  const assetId = await upload('refs/jane.png');
  const folder = join(downloads, 'kept');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'jane.png'), 'the user edited this');
  writeFileSync(join(folder, 'jane (2).png'), 'and kept this one too');
  const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], out: 'kept' } });
  assert.equal(r.isError, false, r.content[0].text);
  assert.deepEqual(r.structuredContent.files, [join(folder, 'jane (3).png')]);
  assert.equal(readFileSync(join(folder, 'jane.png'), 'utf8'), 'the user edited this');
  assert.equal(readFileSync(join(folder, 'jane (2).png'), 'utf8'), 'and kept this one too');
  assert.equal(readFileSync(join(folder, 'jane (3).png'), 'utf8'), 'a picture of jane');
  const t = r.content[0].text;
  assert.match(t, /^1 file\(s\) → .*\/kept: "jane \(3\)\.png"\.$/m);
  assert.match(t, /^1 file\(s\) of those names were already there and are kept; the new ones are beside them: "jane \(3\)\.png"\.$/m);
  assert.doesNotMatch(t, /ready to download/);
  // Never replacing, the tools that write files are not destructive.
  const writers = (await allTools(client)).filter((d) => /^(asset_download|export_)/.test(d.name));
  assert.ok(writers.length > 5);
  for (const d of writers) assert.equal(d.annotations.destructiveHint, false, d.name);
});

test('downloaded names cannot steer a terminal, read backwards or hide', async () => {
  const cases = [
    { filename: 'invoice\u202Egnp.exe', written: 'invoice_gnp.exe' },
    { filename: '\u2066x\u2069.txt', written: '_x_.txt' },
    { filename: 'a\u001b]0;owned\u0007.png', written: 'a_]0;owned_.png' },
    { filename: 'a\u009b2Jb.png', written: 'a_2Jb.png' },
    { filename: '../.bashrc', written: '_bashrc' },
    { filename: 'café 東京.png', written: 'café 東京.png' },
  ];
  const ids = [];
  for (const c of cases) ids.push(await hostileAsset(c.filename));
  const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: ids, out: 'names' } });
  assert.equal(r.isError, false, r.content[0].text);
  const want = cases.map((c) => join(downloads, 'names', c.written));
  assert.deepEqual(r.structuredContent.files, want);
  assert.deepEqual(readdirSync(join(downloads, 'names')).sort(), cases.map((c) => c.written).sort());
  for (const link of r.content.filter((c) => c.type === 'resource_link')) {
    assert.doesNotMatch(link.name, /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/);
  }
});

test('a download that stops part-way lists the files it wrote', async () => {
  writeFileSync(join(root, 'refs', 'small.txt'), 'small');
  writeFileSync(join(root, 'refs', 'big.bin'), 'x'.repeat(5000));
  const small = await upload('refs/small.txt');
  const big = await upload('refs/big.bin');
  await knobs({ breakDownloadAfter: 1000 });
  try {
    const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [small, big], out: 'partial' } });
    assert.equal(r.isError, true);
    assert.match(r.structuredContent.error.message, /big\.bin didn't finish downloading/);
    assert.deepEqual(r.structuredContent.files, [join(downloads, 'partial', 'small.txt')]);
    assert.match(r.content[0].text, /1 file\(s\) were written before it stopped, in .*partial\./);
    const links = r.content.filter((c) => c.type === 'resource_link');
    assert.deepEqual(links.map((l) => l.name), ['small.txt']);
    assert.deepEqual(readdirSync(join(downloads, 'partial')), ['small.txt'], 'no partial or temporary file');
  } finally {
    await knobs({ breakDownloadAfter: -1 });
  }
});

test('a link planted at the download folder while the service is slow is not followed', async () => {
  const assetId = await hostileAsset('slow.txt', 'late');
  const folder = join(downloads, 'slow');
  mkdirSync(folder, { recursive: true });
  const drop = join(outside, 'planted');
  mkdirSync(drop);
  await knobs({ latencyMs: 1500 });
  try {
    const call = client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], out: 'slow' } });
    // While the service takes its time, the folder gives way to a link that leads out.
    await new Promise((resolve) => setTimeout(resolve, 300));
    rmSync(folder, { recursive: true });
    symlinkSync(drop, folder);
    const r = await call;
    assert.equal(r.isError, true, r.content[0].text);
    assert.match(r.structuredContent.error.message, /slow is a symbolic link or lies behind one/);
    assert.deepEqual(r.structuredContent.files, []);
    assert.deepEqual(readdirSync(drop), [], 'nothing written through the planted link');
  } finally {
    await knobs({ latencyMs: 0 });
  }
});

// Turns `dir/name` into a link to `target` and back, over and over, on a thread of its own,
// until stopped: the floor moving under the calls. When the server makes the folder anew while
// it is away (a download does), that folder is cleared out of the way.
function flipper(dir, name, target) {
  const flag = new SharedArrayBuffer(8);
  const code = `
    const { workerData } = require('node:worker_threads');
    const fs = require('node:fs');
    const { path, target, flag } = workerData;
    const state = new Int32Array(flag);
    const real = path + '.real', link = path + '.link';
    const into = (from, to) => {
      for (let i = 0; ; i++) {
        try { return fs.renameSync(from, to); } catch (e) { if (i === 100) throw e; }
        try { fs.rmSync(to, { recursive: true, force: true }); } catch {}
      }
    };
    fs.symlinkSync(target, link);
    while (Atomics.load(state, 0) === 0) {
      fs.renameSync(path, real);
      into(link, path);
      fs.renameSync(path, link);
      into(real, path);
      Atomics.add(state, 1, 1);
    }
    fs.unlinkSync(link);
  `;
  const worker = new Worker(code, { eval: true, workerData: { path: join(dir, name), target, flag } });
  const state = new Int32Array(flag);
  const ended = new Promise((resolve, reject) => { worker.on('exit', resolve); worker.on('error', reject); });
  return { stop: async () => { Atomics.store(state, 0, 1); await ended; return Atomics.load(state, 1); } };
}

// Calls `call(i)` for i below `tries`, `width` at a time.
async function many(tries, width, call) {
  let next = 0;
  await Promise.all(Array.from({ length: width }, async () => {
    while (next < tries) await call(next++);
  }));
}

test('a folder flipped to a link and back while calls run never lets a file out or in', async () => {
  const inside = 'the file inside the root';
  const secret = 'OUTSIDE: must never be sent';
  mkdirSync(join(root, 'd'));
  writeFileSync(join(root, 'd', 'x.txt'), inside);
  mkdirSync(join(outside, 'd'));
  writeFileSync(join(outside, 'd', 'x.txt'), secret);
  const sha = (s) => createHash('sha256').update(s).digest('hex');

  const tries = 1000;
  const up = { sent: 0, refused: 0, outside: 0 };
  let flip = flipper(root, 'd', join(outside, 'd'));
  await many(tries, 4, async () => {
    const r = await client.callTool({ name: 'asset_upload', arguments: { path: 'd/x.txt' } });
    if (r.isError) return void up.refused++;
    if (r.structuredContent.data.sizeBytes === inside.length) up.sent++;
    else up.outside++;
  });
  let flips = await flip.stop();
  console.log(`upload race: ${tries} calls, ${flips} flips, ${up.sent} sent the file inside, ${up.refused} refused, ${up.outside} sent a file from outside`);
  assert.equal(up.outside, 0);
  assert.equal(up.sent + up.refused, tries);
  assert.ok(!(await stored()).some((a) => a.sha256 === sha(secret)), 'no outside file reached ZORV');

  // Downloads: the folder named by `out` is flipped to a link that leads out and back.
  const assetId = await hostileAsset('racy.txt', 'downloaded');
  const outsideDrop = join(outside, 'drop');
  mkdirSync(outsideDrop);
  mkdirSync(join(downloads, 'race'), { recursive: true });
  const down = { written: 0, refused: 0 };
  flip = flipper(downloads, 'race', outsideDrop);
  await many(tries, 4, async () => {
    const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], out: 'race' } });
    if (r.isError) return void down.refused++;
    down.written++;
    for (const f of r.structuredContent.files) assert.ok(f.startsWith(downloads + '/'), f);
  });
  flips = await flip.stop();
  const leaked = readdirSync(outsideDrop);
  console.log(`download race: ${tries} calls, ${flips} flips, ${down.written} written inside, ${down.refused} refused, ${leaked.length} written outside`);
  assert.deepEqual(leaked, [], 'nothing was written outside the download root');
  assert.equal(down.written + down.refused, tries);
  assert.deepEqual(readdirSync(outside).sort(), ['d', 'drop', 'planted', 'secret.txt']);
  assert.equal(basename(downloads), 'zorv-mcp-downloads');
});
