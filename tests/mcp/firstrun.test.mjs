// A first run as an agent's client makes it: zorv-mcp started with no ZORV_* variable at all
// talks to the ZORV of the saved sign-in; the README's configuration blocks each work that way;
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

/** The three blocks of the README, with zorv-mcp's path and this home folder put in. */
function readmeBlocks() {
  const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
  const fit = (text) => text.replaceAll('/home/you', home);
  const json = [...readme.matchAll(/```json\n([\s\S]*?)```/g)].map((m) => JSON.parse(fit(m[1])));
  const servers = json.find((j) => j.servers)?.servers.zorv;
  const mcpServers = json.find((j) => j.mcpServers)?.mcpServers.zorv;
  const tomlText = fit(readme.match(/```toml\n([\s\S]*?)```/)[1]);
  const toml = {
    command: JSON.parse(tomlText.match(/^command = (.*)$/m)[1]),
    args: JSON.parse(tomlText.match(/^args = (.*)$/m)[1]),
  };
  assert.ok(servers && mcpServers, 'the README has both JSON blocks');
  assert.equal(servers.type, 'stdio');
  return { mcpServers, servers, toml };
}

test('no ZORV_* variable: the saved sign-in decides where zorv-mcp points', async () => {
  const client = await start({ command: MCP });
  const got = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_01H8N4' } });
  assert.equal(got.isError, false, got.content[0].text);
  const status = runMcp(['status'], bare);
  assert.equal(status.status, 0, status.stderr);
  assert.match(status.stderr, new RegExp(`ZORV\\s+${sb.api.replace(/[.]/g, '\\.')}`));
});

test("each of the README's blocks starts a working zorv-mcp", async () => {
  for (const [name, block] of Object.entries(readmeBlocks())) {
    assert.equal(block.command, 'zorv-mcp', name);
    assert.equal(block.env, undefined, `${name}: no settings needed`);
    const client = await start({ ...block, command: MCP });
    const tools = (await client.listTools()).tools.map((t) => t.name);
    assert.ok(tools.includes('shot_set_posture'), `${name}: the change tools are offered`);
    const set = await client.callTool({ name: 'shot_set_posture', arguments: { shotId: 'shot_01H8N4', characterId: 'char_jane', posture: 'seated' } });
    assert.equal(set.isError, false, `${name}: ${set.content[0].text}`);
  }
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
