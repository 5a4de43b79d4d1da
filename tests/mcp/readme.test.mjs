// The README's client blocks as a new user meets them: each is a template whose placeholders the
// README names; filled in with a home folder's paths, each starts zorv-mcp through the
// protocol's own client, found on PATH by its bare name, with nothing in the environment but
// PATH and HOME, and lists the tools its flags ask for without a warning.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { MCP, startSandbox, scratch } from './lib.mjs';

// The client adds a few of its own process's variables to a server's environment; without them
// here, what a block starts sees exactly PATH and HOME.
for (const k of ['LOGNAME', 'SHELL', 'TERM', 'USER']) delete process.env[k];

const sb = await startSandbox();
const home = scratch();
const PATH = `${dirname(MCP)}:${process.env.PATH}`;
const bare = { PATH, HOME: home };
// Signing in is done once, in a terminal, before any block is used.
const login = spawnSync(MCP, ['login', '--api-key'], { env: { ...bare, ZORV_API_URL: sb.api }, input: sb.key + '\n', encoding: 'utf8', timeout: 20000 });
assert.equal(login.status, 0, login.stderr);

const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8');
const section = readme.slice(readme.indexOf('## Use with an AI agent'), readme.indexOf('\n## ', readme.indexOf('## Use with an AI agent') + 1));

/** The placeholder the README says to replace, and the blocks as written. */
function templates() {
  const note = section.match(/The blocks below are \*\*templates\*\*: before you use one, replace `([^`]+)` with your home\s+folder/);
  assert.ok(note, 'the README says the blocks are templates and what to replace');
  // The client blocks stand at the margin; examples inside a list item are indented.
  const json = [...section.matchAll(/^```json\n([\s\S]*?)^```/gm)].map((m) => m[1]);
  const toml = section.match(/```toml\n([\s\S]*?)```/)?.[1];
  assert.equal(json.length, 2, 'two JSON blocks');
  assert.ok(toml, 'a TOML block');
  return { placeholder: note[1], json, toml };
}

/** The server of each block, as its client reads it: command, args and env. */
function servers(fill) {
  const { json, toml } = templates();
  const [a, b] = json.map((t) => JSON.parse(fill(t)));
  const tomlText = fill(toml);
  assert.ok(a.mcpServers?.zorv && b.servers?.zorv, 'an mcpServers and a servers block');
  assert.equal(b.servers.zorv.type, 'stdio');
  return {
    mcpServers: a.mcpServers.zorv,
    servers: b.servers.zorv,
    toml: {
      command: JSON.parse(tomlText.match(/^command = (.*)$/m)[1]),
      args: JSON.parse(tomlText.match(/^args = (.*)$/m)[1]),
    },
  };
}

async function start({ command, args = [], env = {} }) {
  const transport = new StdioClientTransport({ command, args, env: { ...bare, ...env }, stderr: 'pipe' });
  let stderr = '';
  transport.stderr?.on('data', (d) => { stderr += d; });
  const client = new Client({ name: 'zorv-mcp-readme', version: '1.0.0' });
  await client.connect(transport);
  after(() => client.close());
  return { client, stderr: () => stderr };
}

test('each README block, its placeholders filled, starts zorv-mcp with only PATH and HOME', async () => {
  const { placeholder } = templates();
  const blocks = servers((t) => t.replaceAll(placeholder, home));
  const roots = new Set();
  for (const block of Object.values(blocks)) {
    for (let i = 0; i < block.args.length; i++) {
      if (block.args[i] === '--upload-root') roots.add(block.args[i + 1]);
    }
  }
  // The README says to make the upload folder.
  for (const r of roots) mkdirSync(r, { recursive: true });
  for (const [name, block] of Object.entries(blocks)) {
    assert.equal(block.command, 'zorv-mcp', `${name}: started by its name, found on PATH`);
    assert.equal(block.env, undefined, `${name}: no settings needed`);
    const { client, stderr } = await start(block);
    const tools = (await client.listTools()).tools.map((t) => t.name);
    for (const want of ['select', 'shot_set_posture', 'asset_upload', 'export_videos']) {
      assert.ok(tools.includes(want), `${name}: ${want} is listed (${tools.join(', ')})`);
    }
    const set = await client.callTool({ name: 'shot_set_posture', arguments: { shotId: 'shot_01H8N4', characterId: 'char_jane', posture: 'seated' } });
    assert.equal(set.isError, false, `${name}: ${set.content[0].text}`);
    assert.doesNotMatch(stderr(), /⚠/, `${name}: started without a warning`);
  }
});

test('a block used without filling its placeholders is refused by zorv-mcp config too, naming the folder', () => {
  const { placeholder } = templates();
  const { mcpServers } = servers((t) => t);
  const r = spawnSync('zorv-mcp', ['config', ...mcpServers.args], { env: bare, encoding: 'utf8', timeout: 20000 });
  assert.equal(r.status, 2, r.stderr);
  assert.match(r.stderr, new RegExp(`The upload root ${placeholder}/\\S+ isn't a folder`));
  assert.equal(r.stdout, '');
});
