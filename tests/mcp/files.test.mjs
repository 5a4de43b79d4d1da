// The fences around the user's disk: uploads read only regular files under the upload root
// (symlinks resolved), downloads write only under the download root and come back as links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync, readdirSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSandbox, envFor, connect, scratch } from './lib.mjs';

const sb = await startSandbox();
const env = envFor(sb);
const home = scratch();
const root = join(home, 'work');
const outside = join(home, 'private');
mkdirSync(join(root, 'refs'), { recursive: true });
mkdirSync(outside);
writeFileSync(join(root, 'refs', 'jane.png'), 'a picture of jane');
writeFileSync(join(outside, 'secret.txt'), 'not for ZORV');
symlinkSync(join(outside, 'secret.txt'), join(root, 'refs', 'link.txt'));
symlinkSync(outside, join(root, 'away'));

// Started in `root`, so both roots default to it and to root/zorv-downloads.
const client = await connect(env, ['--toolsets', 'upload,download'], { cwd: root });

test('uploads read regular files under the root and nothing else', async () => {
  for (const path of ['refs/jane.png', join(root, 'refs', 'jane.png')]) {
    const r = await client.callTool({ name: 'asset_upload', arguments: { path, kind: 'reference' } });
    assert.equal(r.isError, false, r.content[0].text);
    assert.equal(r.structuredContent.data.filename, 'jane.png');
    assert.equal(r.structuredContent.data.sizeBytes, 17);
  }
  const refused = [
    { path: join(outside, 'secret.txt'), message: /is outside the folder zorv-mcp may upload from/ },
    { path: '../private/secret.txt', message: /is outside the folder zorv-mcp may upload from/ },
    { path: 'refs/link.txt', message: /is outside the folder zorv-mcp may upload from/ },
    { path: 'away/secret.txt', message: /is outside the folder zorv-mcp may upload from/ },
    { path: 'refs', message: /isn't a regular file/ },
    { path: 'refs/none.png', message: /Couldn't find refs\/none.png/ },
  ];
  for (const c of refused) {
    const r = await client.callTool({ name: 'asset_upload', arguments: { path: c.path } });
    assert.equal(r.isError, true, c.path);
    assert.match(r.structuredContent.error.message, c.message, c.path);
    assert.equal(r.structuredContent.error.kind, 'usage');
  }
  const stored = await (await fetch(`${sb.api}/sandbox/assets`, { headers: { 'x-api-key': sb.key } })).json();
  assert.ok(!JSON.stringify(stored).includes('secret'), 'nothing from outside reached ZORV');
});

test('downloads write under the download root and link what they wrote', async () => {
  const up = await client.callTool({ name: 'asset_upload', arguments: { path: 'refs/jane.png' } });
  const assetId = up.structuredContent.data.assetId;
  for (const out of [undefined, 'assets', 'assets/nested/deeper']) {
    const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], ...(out ? { out } : {}) } });
    assert.equal(r.isError, false, r.content[0].text);
    const folder = join(root, 'zorv-downloads', out ?? '');
    assert.deepEqual(r.structuredContent.files, [join(folder, 'jane.png')]);
    const link = r.content.find((c) => c.type === 'resource_link');
    assert.equal(link.name, 'jane.png');
    assert.equal(link.mimeType, 'image/png');
    assert.equal(readFileSync(fileURLToPath(link.uri), 'utf8'), 'a picture of jane');
  }
  for (const out of ['../escape', '/tmp', 'assets/../../escape']) {
    const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], out } });
    assert.equal(r.isError, true, out);
    assert.match(r.structuredContent.error.message, /is outside the folder zorv-mcp may download into/);
  }
  // A link inside the download root that leads out of it is refused too.
  symlinkSync(outside, join(root, 'zorv-downloads', 'door'));
  const r = await client.callTool({ name: 'asset_download', arguments: { assetIds: [assetId], out: 'door' } });
  assert.equal(r.isError, true);
  assert.deepEqual(readdirSync(outside).sort(), ['secret.txt']);
  assert.ok(!existsSync(join(home, 'escape')));
});

test('a download with nothing to fetch says so and writes nothing', async () => {
  const r = await client.callTool({ name: 'export_storyboards', arguments: { projectId: 'proj_01H8N5', out: 'none' } });
  assert.equal(r.isError, false, r.content[0].text);
  assert.match(r.content[0].text, /^Nothing to download/);
  assert.deepEqual(r.structuredContent.files, []);
});
