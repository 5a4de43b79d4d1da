// A first run as an agent's client makes it: zorv-mcp started with no ZORV_* variable at all
// talks to the ZORV of the saved sign-in (readme.test.mjs starts the README's blocks that way);
// a setting that names another ZORV wins and every call says which setting to change, with
// the kind sign_in; `zorv-mcp config` prints the blocks for this machine and never a key.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { spawnSync } from 'node:child_process';
import { MCP, startSandbox, scratch } from './lib.mjs';

/** Runs zorv-mcp to its end with exactly this environment. */
const runMcp = (args, env, input = '') => spawnSync(MCP, args, { env, input, encoding: 'utf8', timeout: 20000 });

const sb = await startSandbox();
// The home folder holds the sign-in (~/.zorv) and the roots the blocks name.
const home = scratch();
const bare = { HOME: home, PATH: process.env.PATH, LC_ALL: 'C.UTF-8' };
const login = runMcp(['login', '--api-key'], { ...bare, ZORV_API_URL: sb.api }, sb.key + '\n');
assert.equal(login.status, 0, login.stderr);
for (const d of ['movie/refs', 'movie/exports']) mkdirSync(join(home, d), { recursive: true });

/** A connected SDK client on zorv-mcp as a block says to start it, with exactly `env`. */
async function start({ command, args = [], env = {} }) {
  const transport = new StdioClientTransport({ command, args, env: { ...bare, ...env }, stderr: 'pipe' });
  const client = new Client({ name: 'zorv-mcp-first-run', version: '1.0.0' });
  await client.connect(transport);
  after(() => client.close());
  return client;
}

test('no ZORV_* variable: the saved sign-in decides where zorv-mcp points', async () => {
  const client = await start({ command: MCP });
  const got = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N4' } });
  assert.equal(got.isError, false, got.content[0].text);
  const status = runMcp(['status'], bare);
  assert.equal(status.status, 0, status.stderr);
  assert.match(status.stderr, new RegExp(`ZORV\\s+${sb.api.replace(/[.]/g, '\\.')}`));
});

test('a setting naming another ZORV wins, and each call says which setting to change', async () => {
  const other = await startSandbox();
  for (const env of [{ ZORV_API_URL: other.api }, { ZORV_MODE: 'production' }]) {
    const [setting] = Object.keys(env);
    const client = await start({ command: MCP, env });
    const r = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N4' } });
    assert.equal(r.isError, true);
    assert.equal(r.structuredContent.error.kind, 'sign_in', r.content[0].text);
    assert.match(r.content[0].text, new RegExp(`saved sign-in is for ${sb.api.replace(/[.]/g, '\\.')}`));
    assert.match(r.content[0].text, new RegExp(`Remove ${setting} from your client's configuration`));
  }
});

test('zorv-mcp config prints the blocks for this machine, never a key', () => {
  const key = 'zsk_never_printed_0123456789';
  const cases = [
    { name: 'the saved sign-in', env: {}, has: [/the saved sign-in's ZORV/], lacks: [/ZORV_API_URL/] },
    { name: 'a backend named', env: { ZORV_API_URL: sb.api }, has: [/"ZORV_API_URL": "http/, /env = \{ ZORV_API_URL = "http/], lacks: [] },
    { name: 'a key in the environment', env: { ZORV_API_KEY: key }, has: [/mcpServers/], lacks: [/ZORV_API_KEY/] },
  ];
  const stored = JSON.parse(readFileSync(join(home, '.zorv', 'credentials.json'), 'utf8'));
  for (const c of cases) {
    const r = runMcp(['config', '--toolsets', 'select,change', '--upload-root', join(home, 'movie', 'refs')], { ...bare, ...c.env });
    assert.equal(r.status, 0, `${c.name}: ${r.stderr}`);
    for (const re of c.has) assert.match(r.stdout, re, c.name);
    for (const re of c.lacks) assert.doesNotMatch(r.stdout, re, c.name);
    assert.ok(!r.stdout.includes(key) && !r.stdout.includes(stored.apiKey), `${c.name}: no key`);
    assert.ok(r.stdout.includes(`"${MCP}"`) || r.stdout.includes(`"${MCP.replace(/\/[^/]+\/\.\.\//g, '/')}"`), `${c.name}: the program's full path`);
    assert.ok(r.stdout.includes(`"${join(home, 'movie', 'refs')}"`), `${c.name}: the root, absolute`);
    // The JSON blocks are what clients read.
    const blocks = [...r.stdout.matchAll(/^\{[\s\S]*?^\}$/gm)].map((m) => JSON.parse(m[0]));
    assert.equal(blocks.length, 2, c.name);
    assert.deepEqual(blocks[0].mcpServers.zorv.args, blocks[1].servers.zorv.args);
  }
});
